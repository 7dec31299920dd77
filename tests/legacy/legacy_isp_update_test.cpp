// The ISP update job against the simulated older controller: the dump over the flash layouts,
// the patched identity after the reset, the edge cases and the failure codes.
#include "legacy/legacy_isp_update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "device/legacy_transport.h"
#include "device/run_globals.h"
#include "legacy/legacy_device_test.h"
#include "legacy/legacy_download.h"
#include "legacy/legacy_result.h"
#include "platform/ui_bridge.h"

namespace {

using Bytes = std::vector<uint8_t>;

void FixedFiller(uint8_t* buffer, size_t length) { memset(buffer, 0x5A, length); }

// The bench keys of a flash layout.
std::string Geometry(int spp, int planes, bool strong, bool modeA) {
    std::string keys =
        "LEGACYSPP=" + std::to_string(spp) + "\nLEGACYPLANES=" + std::to_string(planes) + "\n";
    if (strong) keys += "LEGACYPAGETABLE=1\nLEGACYMISSINGPAGES=1 3 7\n";
    if (modeA) keys += "LEGACYSECONDPAGE=1\n";
    return keys;
}

class LegacyIspUpdateTest : public legacytest::LegacyDeviceTest {
protected:
    void SetUp() override {
        LegacyDeviceTest::SetUp();
        SetLegacyFillerGenerator(FixedFiller);
        memcpy(columns_, g_ListColumnIndex, sizeof(columns_));
        for (int i = 0; i < 10; ++i) g_ListColumnIndex[i] = i;
    }
    void TearDown() override {
        memcpy(g_ListColumnIndex, columns_, sizeof(columns_));
        SetLegacyFillerGenerator(nullptr);
        LegacyDeviceTest::TearDown();
    }
    // A drive in ISP with the engine set up as the update-CID page sets it up.
    void LoadIsp(const std::string& keys = "") {
        Load(keys + "STAGE=ISP\n");
        Job().PortList = &list_;
        Job().UpdateISPJob = 1;
        original_ = Drive(1)->LegacyBootedImage();
        ASSERT_FALSE(original_.empty());
    }
    void AllOptions() {
        Job().UpdateModelName = Job().UpdateFirmwareVersion = Job().UpdateVendorSpecific = 1;
        Job().UpdateSerialNumber = Job().UpdateCID = 1;
        strcpy(Job().ModelName, "NEW MODEL 7");
        strcpy(Job().FirmwareVersion, "FW2");
        strcpy(Job().VendorSpecific, "VENDOR TEXT");
        strcpy(Job().SerialNumber, "SERIAL0042");
        for (int i = 0; i < 128; ++i) Job().CIDBytes[i] = static_cast<uint8_t>(0xC0 ^ i);
    }
    // The three steps of the job as the thread runs them.
    int RunJob() {
        return engine_->UpdateISP() && engine_->CardReset() && engine_->ShowIdentifyFields();
    }
    int Count(int sub) {
        int n = 0;
        for (const auto& c : Drive(1)->Commands())
            n += c.cdb[0] == 0x2A && c.length == 512 && c.data.size() >= 2 &&
                 (c.data[0] == 0xF0 || c.data[0] == 0xF1) && c.data[1] == sub;
        return n;
    }
    std::string Cell(int column) { return list_.CellAt(0, column).text; }

    int columns_[10];
    mp::RecordingPortListSink list_;
    Bytes original_;
};

TEST(LegacyUpdateGeometry, DecodesTheReply) {
    struct Case {
        uint8_t b10, b11, b42, b43, b44, b45, b47, info62;
        int u, L, a, e, pl;
        bool S, A, N;
    } cases[] = {
        {0, 0x00, 0x00, 0x00, 0, 0x00, 0x00, 0, 8, 64, 1, 1, 1, false, false, false},
        {0, 0x00, 0x00, 0x03, 0, 0x20, 0x80, 0, 8, 512, 1, 1, 2, false, false, false},
        {0, 0x00, 0x00, 0x1C, 0, 0x60, 0x00, 0, 32, 128, 1, 1, 4, false, false, false},
        {0, 0x0A, 0x40, 0x48, 0, 0x00, 0x00, 0, 64, 192, 3, 2, 1, true, false, false},
        {1, 0x01, 0xC0, 0xA2, 0, 0x20, 0x00, 2, 16, 256, 8, 1, 2, true, false, true},
        {0, 0x00, 0x40, 0x82, 0x01, 0x00, 0x00, 0, 16, 258, 1, 1, 1, false, true, true},
        {0, 0x00, 0x40, 0x82, 0x10, 0x00, 0x04, 0, 16, 258, 1, 1, 1, false, true, true},
    };
    for (const Case& c : cases) {
        uint8_t r[1024] = {}, info[512] = {};
        r[10] = c.b10, r[11] = c.b11, r[42] = c.b42, r[43] = c.b43, r[44] = c.b44;
        r[45] = c.b45, r[47] = c.b47, info[62] = c.info62;
        const LegacyUpdateGeometry g = LegacyUpdateGeometryOf(r, info);
        SCOPED_TRACE(static_cast<int>(c.b43));
        EXPECT_EQ(c.u, g.u);
        EXPECT_EQ(c.L, g.L);
        EXPECT_EQ(c.a, g.a);
        EXPECT_EQ(c.e, g.e);
        EXPECT_EQ(c.pl, g.pl);
        EXPECT_EQ(c.S, g.S);
        EXPECT_EQ(c.A, g.A);
        EXPECT_EQ(c.N, g.N);
    }
}

// Page unit x planes x strong-page mode, and the alternate page mode: the dump gathers exactly
// the image the drive holds (plane by plane where a unit is read in parts).
TEST_F(LegacyIspUpdateTest, DumpRoundTripOverGeometries) {
    std::vector<std::string> layouts;
    for (int spp : {8, 16, 32, 64})
        for (int planes : {1, 2, 4})
            for (bool strong : {false, true})
                layouts.push_back(Geometry(spp, planes, strong, false));
    layouts.push_back(Geometry(16, 2, true, true));
    layouts.push_back(Geometry(32, 4, false, true));
    layouts.push_back(Geometry(16, 2, false, false) + "LEGACYUNITS=3 2\n");
    layouts.push_back(Geometry(64, 2, true, false) + "LEGACYUNITS=1 2\n");
    for (const std::string& keys : layouts) {
        SCOPED_TRACE(keys);
        LoadIsp(keys);
        uint8_t reply[1024], info[512];
        ASSERT_EQ(1, engine_->ReadFlashID(reply, 1));
        ASSERT_EQ(1, engine_->ReadInfoPage(info));
        Bytes dump(1049600, 0);
        uint16_t table[512] = {};
        ASSERT_EQ(1, engine_->DumpOriginalISP(reply, info, table, dump.data()));
        ASSERT_GE(Job().ISPImageSize, static_cast<int>(original_.size()));
        EXPECT_EQ(0, memcmp(dump.data(), original_.data(), original_.size()));
    }
}

// The whole job over layouts the write takes: the drive boots the patched image.
TEST_F(LegacyIspUpdateTest, UpdateBootsThePatchedImage) {
    const std::string layouts[] = {
        Geometry(16, 2, false, false), Geometry(8, 1, true, false),
        Geometry(32, 4, false, false), Geometry(64, 2, true, false),
        Geometry(16, 2, true, true),   Geometry(16, 1, true, false) + "LEGACYNOFILLER=1\n",
    };
    for (const std::string& keys : layouts) {
        SCOPED_TRACE(keys);
        LoadIsp(keys);
        AllOptions();
        ASSERT_EQ(1, RunJob()) << std::hex << Job().ErrorCode << "/" << Job().ErrorReason;
        Bytes expected = original_;
        uint8_t* e = expected.data();
        LegacyPatchIdentityText(e, 0x128, 54, "NEW MODEL 7", 40, ' ');
        LegacyPatchIdentityText(e, 0x158, 46, "FW2", 8, ' ');
        LegacyPatchIdentityText(e, 0xC0, 258, "VENDOR TEXT", 62, 0);
        LegacyPatchIdentityText(e, 0x10C, 20, "SERIAL0042", 20, ' ');
        for (int i = 0; i < 128; ++i) e[0x180 + i] = static_cast<uint8_t>(0xC0 ^ i);
        EXPECT_EQ(expected, Drive(1)->LegacyBootedImage());
        EXPECT_EQ("SERIAL0042          ", Cell(COL_SERIAL));
        EXPECT_EQ("NEW MODEL 7" + std::string(29, ' '), Cell(COL_VIDPID));
        EXPECT_EQ("FW2     ", Cell(COL_INQUIRY));
    }
}

TEST_F(LegacyIspUpdateTest, EdgeCases) {
    // All options off: the unchanged image is rewritten and no identity column is shown.
    LoadIsp();
    Drive(1)->ClearCommands();
    ASSERT_EQ(1, RunJob());
    EXPECT_EQ(2, Count(0x0C));
    EXPECT_LT(0, Count(0x0B));
    EXPECT_EQ(original_, Drive(1)->LegacyBootedImage());
    for (int column : {COL_SERIAL, COL_VIDPID, COL_INQUIRY}) EXPECT_EQ("", Cell(column));

    // The keep-serial method: not patched, yet the drive's serial is shown.
    LoadIsp();
    Job().UpdateSerialNumber = 1;
    Job().SerialMode = 1;
    strcpy(Job().SerialNumber, "IGNORED");
    ASSERT_EQ(1, RunJob());
    EXPECT_EQ(original_, Drive(1)->LegacyBootedImage());
    EXPECT_EQ("LEGACY0000000001    ", Cell(COL_SERIAL));

    // A 7-character model: 33 blanks, pairs swapped; the vendor text is padded with zeros.
    LoadIsp();
    Job().UpdateModelName = Job().UpdateVendorSpecific = 1;
    strcpy(Job().ModelName, "ABCDEFG");
    strcpy(Job().VendorSpecific, "VEND");
    ASSERT_EQ(1, RunJob());
    const Bytes booted = Drive(1)->LegacyBootedImage();
    ASSERT_FALSE(booted.empty());
    const std::string model = "BADCFE G" + std::string(32, ' ');
    std::string vendor = "EVDN" + std::string(58, '\0');
    for (size_t at : {size_t(0x128), size_t(0x20400 + 54)})
        EXPECT_EQ(model, std::string(booted.begin() + at, booted.begin() + at + 40)) << at;
    for (size_t at : {size_t(0xC0), size_t(0x20400 + 258)})
        EXPECT_EQ(vendor, std::string(booted.begin() + at, booted.begin() + at + 62)) << at;

    // A drive not in ISP is not touched.
    Load("STAGE=MPISP\n");
    Job().UpdateISPJob = 1;
    EXPECT_EQ(0, engine_->UpdateISP());
    EXPECT_EQ(0x9B, Job().ErrorCode);
    EXPECT_EQ(0, Count(0x0C));
    EXPECT_EQ(0, Count(0x0B));
    EXPECT_EQ("Not ISP Code Fail(9B)", LegacyResultText(&Job(), Job().ErrorCode));
}

// An image that needs 130 writes per block is refused before anything is erased or written.
TEST_F(LegacyIspUpdateTest, TooManyPagesAreRefusedBeforeTheErase) {
    LoadIsp("LEGACYSPP=8\nLEGACYPLANES=1\n");
    uint8_t reply[1024], info[512];
    ASSERT_EQ(1, engine_->ReadFlashID(reply, 1));
    ASSERT_EQ(1, engine_->ReadInfoPage(info));
    Bytes image(1049600, 0);
    uint16_t table[512] = {};
    Job().ISPImageSize = 1024 + 128 * 4096 + 1;
    Drive(1)->ClearCommands();
    EXPECT_EQ(0, engine_->WriteISPBlocks(reply, info, table, image.data()));
    EXPECT_EQ(0x9F, Job().ErrorCode);
    EXPECT_EQ(0x25, Job().ErrorReason);
    EXPECT_EQ(0, Count(0x0B));
    EXPECT_EQ("Update ISP fail(9F) / PageNum exceed 129", LegacyResultText(&Job(), 0x9F));
    // 129 writes still go.
    ASSERT_EQ(1, engine_->EraseISPBlocks(reply));
    Job().ISPImageSize = 1024 + 128 * 4096;
    Job().ErrorReason = 0;
    EXPECT_EQ(1, engine_->WriteISPBlocks(reply, info, table, image.data()));
    EXPECT_EQ(129, LegacyUpdateWriteCount(1024 + 128 * 4096, 4096));
    EXPECT_EQ(130, LegacyUpdateWriteCount(1024 + 128 * 4096 + 1, 4096));
}

// A strong-page table that leaves a 64-page block too few pages for the rewrite (the dump reads
// 63 units, the write needs them and 16 more) fails before the erase: both ISP copies stay.
// The table form does not matter: filler writes, none, or unused entries of zero in place of
// FFFFh (which page 0 matches, so that no page past the block ever is a data page). A table
// one page longer just fits and the update goes through.
TEST_F(LegacyIspUpdateTest, AStrongPageTableTooShortFailsBeforeTheErase) {
    const auto missingFrom = [](int first) {
        std::string keys = "LEGACYPPB=64\nLEGACYPAGETABLE=1\nLEGACYMISSINGPAGES=";
        for (int page = first; page < 64; ++page) keys += std::to_string(page) + " ";
        return keys + "\n";
    };
    struct Case {
        std::string keys;
        bool fits;
    } cases[] = {
        {missingFrom(32), false},
        {missingFrom(32) + "LEGACYNOFILLER=1\n", false},
        {missingFrom(32) + "LEGACYTABLEFILL=0\nLEGACYNOFILLER=1\n", false},
        {missingFrom(39) + "LEGACYTABLEFILL=0\n", false},
        {missingFrom(40) + "LEGACYTABLEFILL=0\n", true},
        {missingFrom(40) + "LEGACYNOFILLER=1\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        LoadIsp(c.keys);
        AllOptions();
        Drive(1)->ClearCommands();
        // On its own thread with a bound: a job that never ends cannot be stopped, so the
        // program ends with the failure.
        std::packaged_task<int()> job([this] { return engine_->UpdateISP(); });
        std::future<int> result = job.get_future();
        std::thread worker(std::move(job));
        if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the ISP update did not end";
            std::fflush(nullptr);
            std::_Exit(1);
        }
        worker.join();
        if (c.fits) {
            EXPECT_EQ(1, result.get()) << std::hex << Job().ErrorCode << "/" << Job().ErrorReason;
            EXPECT_EQ(1, engine_->CardReset());
            EXPECT_NE(original_, Drive(1)->LegacyBootedImage());
            continue;
        }
        EXPECT_EQ(0, result.get());
        EXPECT_EQ(0x9F, Job().ErrorCode);
        EXPECT_EQ("Update ISP fail(9F) / Strong pages too few", LegacyResultText(&Job(), 0x9F));
        EXPECT_EQ(0, Count(0x0C));
        EXPECT_EQ(0, Count(0x0B));
        EXPECT_EQ(1, engine_->CardReset());
        EXPECT_EQ(original_, Drive(1)->LegacyBootedImage());
    }
}

TEST_F(LegacyIspUpdateTest, InjectedFaultsGiveTheirCodes) {
    struct Case {
        std::string keys;
        int code, reason, sub;
        const char* text;
    } cases[] = {
        {"LEGACYPAGETABLE=1\nLEGACYFAILSUB=1B 1 10\n", 0x9D, 0x0C, -1,
         "Dump ISP fail(9D) / Read strong table fail"},
        {"LEGACYFAILSUB=0A 3 10\n", 0x9D, 0, -1, "Dump ISP fail(9D)"},
        {"LEGACYFAILSUB=0C 2 10\n", 0x9E, 0, -1, "Erase ISP fail(9E)"},
        {"LEGACYFAILSUB=0B 5\n", 0x9F, 0, -1, "Update ISP fail(9F)"},
        // The second program is the firmware's first unit: a flipped byte breaks its sum.
        {"LEGACYFLIP=2\n", 0x50, 0, 0x58, "Run ISP Fail(50)"},
        {"LEGACYFAILSUB=3F 1 10\n", 0x09, 0, -1, "Read ID Table Fail(09)"},
        {"LEGACYNEVERREADY=1\n", 0x51, 0, 0x58, nullptr},
        {"RESETTRIES=199\n", 0, 0, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        LoadIsp(c.keys);
        EXPECT_EQ(c.code == 0 ? 1 : 0, RunJob());
        if (c.code == 0) continue;
        EXPECT_EQ(c.code, Job().ErrorCode);
        EXPECT_EQ(c.reason, Job().ErrorReason);
        if (c.sub >= 0) {
            EXPECT_EQ(c.sub, Job().SubErrorCode);
        }
        if (c.text) {
            EXPECT_EQ(c.text, LegacyResultText(&Job(), Job().ErrorCode));
        }
    }
}

}  // namespace
