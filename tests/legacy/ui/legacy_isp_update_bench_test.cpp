// Sixteen older-controller drives in ISP take a new identity at once, each through its own
// engine set up as the update-CID page sets it up, with the real port list behind the sink.
#include <gtest/gtest.h>

#include <QColor>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controls/color_list_ctrl.h"
#include "controls/ui_bridge_qt.h"
#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/run_globals.h"
#include "legacy/legacy_device_initial.h"
#include "legacy/legacy_engine.h"
#include "legacy/legacy_isp_update.h"
#include "legacy/ui/legacy_port_list.h"
#include "sim/firmware_pieces.h"
#include "support/bench_fixture.h"
#include "support/ui/pump.h"
#include "support/ui/screenshots.h"

namespace {

// Ports count from 1, while list rows, the engines vector and g_PortErrorCode count from 0, so
// port p is found there at p - 1. g_PortDriveId is indexed by the port number itself.
constexpr int kPorts = 16;
// The same six bytes stand as text in the bench's FLASHID key, so the two have to change together.
constexpr uint8_t kFlashId[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0xF2};

// An ATA text as the IDENTIFY page holds it: padded, pairs swapped.
std::string AtaText(const std::string& text, size_t width, char pad) {
    // The text must not be longer than width: the unsigned difference would wrap and the string
    // constructor would throw.
    std::string s = text + std::string(width - text.size(), pad);
    // Swaps neighbours, since each 16-bit IDENTIFY word holds its first character in the high
    // byte: "NEWFW1" at width 8 becomes "ENFW1W" and two blanks.
    for (size_t i = 0; i + 1 < width; i += 2) std::swap(s[i], s[i + 1]);
    return s;
}

// A range past the end of the image gives an empty string, so a short image fails the comparison
// instead of being read out of bounds.
std::string At(const std::vector<uint8_t>& image, size_t offset, size_t length) {
    if (image.size() < offset + length) return {};
    return std::string(image.begin() + offset, image.begin() + offset + length);
}

class LegacyIspUpdateBenchTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        // The column map is a global shared with other tests, so it is saved here and put back in
        // TearDown. Each entry is then set to its own index, which lets the checks pass the COL_
        // constants straight to the list.
        memcpy(columns_, g_ListColumnIndex, sizeof(columns_));
        for (int i = 0; i < 10; ++i) g_ListColumnIndex[i] = i;
        memcpy(g_SideFlashId, kFlashId, 6);
        g_AttachKind = ATTACH_TESTER_BOARD;
    }
    void TearDown() override {
        memcpy(g_ListColumnIndex, columns_, sizeof(columns_));
        memset(g_SideFlashId, 0, 6);
        g_AttachKind = 0;
        for (int p = 1; p <= kPorts; ++p) g_PortDriveId[p] = 0;
        BenchTest::TearDown();
    }
    // Port 1 gets UPD1001 and port 16 gets UPD1016, so an identity written to the wrong drive
    // shows up in the comparison.
    static std::string Serial(int port) { return "UPD" + std::to_string(1000 + port); }
    int columns_[10];
};

TEST_F(LegacyIspUpdateBenchTest, SixteenDrivesTakeTheirNewIdentityAtOnce) {
    std::string bench;
    for (int p = 1; p <= kPorts; ++p) {
        // Port 1 gets D and port 16 gets S. The letter goes into the bench section and into
        // g_PortDriveId, which must agree.
        const char letter = static_cast<char>('D' + p - 1);
        bench += "[DRIVE" + std::to_string(p) + "]\nATTACH=BOARD\nPORT=" + std::to_string(p) +
                 "\nLETTER=" + letter +
                 "\nSIGNATURE=TY6395A1\nSTAGE=ISP\nCAPACITY=1048576\n"
                 "FLASHID=98 3C 98 B3 76 F2\n";
        g_PortDriveId[p] = static_cast<uint8_t>(letter);
    }
    LoadBench(bench);

    CColorListCtrl list(10);
    legacytest::FillSixteenPortList(&list, kPorts);
    PortListBridge bridge(&list, {});

    // Declared after the list and the bridge, so the engines, which hold a pointer to the bridge,
    // are destroyed first.
    std::vector<std::unique_ptr<TY6395Test>> engines;
    for (int p = 1; p <= kPorts; ++p) {
        TY6395Job job;
        ASSERT_EQ(1, OpenPortDrive(p, &job.DeviceHandle, 0));
        job.UpdateISPJob = 1;
        job.UpdateModelName = job.UpdateFirmwareVersion = job.UpdateVendorSpecific = 1;
        job.UpdateSerialNumber = job.UpdateCID = 1;
        strcpy(job.ModelName, "TYX NEW MODEL");
        strcpy(job.FirmwareVersion, "NEWFW1");
        strcpy(job.VendorSpecific, "LINE 7 VENDOR");
        strcpy(job.SerialNumber, Serial(p).c_str());
        // The first byte equals the port number and is looked up again at 0x180 below. The highest
        // value is 16 + 127 = 143, so no byte wraps.
        for (int i = 0; i < 128; ++i) job.CIDBytes[i] = static_cast<uint8_t>(p + i);
        auto t = std::make_unique<TY6395Test>();
        ASSERT_EQ(1, t->BuildInitial(job, p));
        // The port number and the sink are set on the engine's own Job, after BuildInitial and
        // before Begin starts the work.
        t->Job.PortNumber = p;
        t->Job.PortList = &bridge;
        engines.push_back(std::move(t));
    }
    // The engines start in a loop of their own, after the last one is built, so that their runs
    // overlap.
    for (auto& t : engines) ASSERT_EQ(1, t->Begin());
    ASSERT_TRUE(mptest::PumpUntil(
        [&] {
            for (auto& t : engines)
                if (!t->Job.Done) return false;
            return true;
        },
        120000))
        << "not every engine set Done";
    // Brings the cells up to date before they are read: Done may be set while list updates are
    // still waiting.
    list.FlushPending();

    for (int p = 1; p <= kPorts; ++p) {
        SCOPED_TRACE(p);
        const TY6395Test& t = *engines[p - 1];
        const int row = p - 1;
        EXPECT_EQ(0, t.Job.ErrorCode);
        // A non-zero value here is no failure: ErrorCode is 0 at the same time.
        EXPECT_EQ(0xB9, g_PortErrorCode[row]) << "the job's stage, published at its end";
        EXPECT_EQ(0, g_PortErrorSubCode[row]);
        const std::vector<uint8_t> image = Drive(p)->LegacyBootedImage();
        // The offsets added below are byte positions in the IDENTIFY page, twice the word number:
        // serial at word 10, firmware at 23, model at 27, vendor text at 129.
        const size_t id = mpsim::kLegacyIdentifyOffset;
        EXPECT_EQ(AtaText(Serial(p), 20, ' '), At(image, id + 20, 20));
        EXPECT_EQ(AtaText("TYX NEW MODEL", 40, ' '), At(image, id + 54, 40));
        EXPECT_EQ(AtaText("NEWFW1", 8, ' '), At(image, id + 46, 8));
        // The vendor text is filled up with zero bytes, where the other three fields use blanks.
        EXPECT_EQ(AtaText("LINE 7 VENDOR", 62, '\0'), At(image, id + 258, 62));
        EXPECT_EQ(static_cast<uint8_t>(p), image[0x180]);
        // The list shows the text in reading order, not pair-swapped, but keeps the padding:
        // UPD1001 is followed by 13 blanks.
        EXPECT_EQ(QString::fromStdString(Serial(p) + std::string(20 - Serial(p).size(), ' ')),
                  list.item(row, COL_SERIAL)->text());
        // In this job the VIDPID column carries the model name and the INQUIRY column the firmware
        // version.
        EXPECT_EQ(QString("TYX NEW MODEL").leftJustified(40), list.item(row, COL_VIDPID)->text());
        EXPECT_EQ(QStringLiteral("NEWFW1  "), list.item(row, COL_INQUIRY)->text());
        EXPECT_EQ(QStringLiteral("Update Success!"), list.item(row, COL_STATUS)->text());
        EXPECT_EQ(QColor(0, 0, 255), list.GetCellTextColor(row, COL_STATUS));
    }
    mptest::SaveScreenshot(list, "legacy_isp_update_sixteen_ports");

    // The drives keep their new identity: a new bench run boots it again.
    for (auto& t : engines) CloseDriveHandle(t->Job.DeviceHandle);
    // The handles live in the engines' Jobs, so they are closed before the engines go, and both
    // happen before the bench is loaded again.
    engines.clear();
    ReloadBench();
    for (int p = 1; p <= kPorts; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(2, Drive(p)->Stage());
        EXPECT_EQ(AtaText(Serial(p), 20, ' '),
                  At(Drive(p)->LegacyBootedImage(), mpsim::kLegacyIdentifyOffset + 20, 20));
    }
}

}  // namespace
