// The simulated controller's register commands: the register page F0 26 reads and the
// write-protect registers F1 10 writes, one sector each; any other shape is refused cleanly and
// leaves the registers as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/vendor_tunnel.h"
#include "support/bench_fixture.h"

namespace {

// Each Send opens and closes the drive for itself, so whatever one command leaves for the next
// must be held by the simulated drive, not by the handle.
class SimRegistersTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        LoadBench("[DRIVE1]\nATTACH=DIRECT\nSTAGE=ISP\n");
        g_PortDriveId[1] = 1;
    }
    // Sends one block on physical drive 1; 1 when the drive took it.
    int Send(uint8_t cls, uint8_t sub, uint8_t count, std::vector<uint8_t>* data, int dir) {
        DriveHandle h = kInvalidDriveHandle;
        // -1 keeps a drive that did not open apart from a refused command, which gives 0; the
        // refused cases expect exactly 0.
        if (!OpenPortDrive(1, &h, 1)) return -1;
        uint8_t block[512] = {cls, sub};
        // Byte 11 carries the sector count, while the transfer length comes from data, so a caller
        // can make the two disagree: count 0 with 512 bytes is one of the refused cases.
        block[11] = count;
        TransportStatus status{};
        const int ok = TYX_VDR_CMD(&status, h, block, 16, data->data(),
                                   static_cast<uint32_t>(data->size()), 30, dir, 0);
        ClosePortDrive(1, h, 1);
        return ok;
    }
};

TEST_F(SimRegistersTest, OneSectorInAndOutOtherShapesRefused) {
    std::vector<uint8_t> page(512, 0xEE);
    ASSERT_EQ(1, Send(0xF0, 0x26, 1, &page, kDirDataIn));
    EXPECT_EQ(Drive(1)->SfrPage(), page);
    // The page must not be one repeated byte, or the comparison with it would say little about the
    // order of the bytes.
    EXPECT_NE(std::vector<uint8_t>(512, page[0]), page);

    std::vector<uint8_t> wpro(512);
    // Neighbouring bytes differ (3Ch, 3Dh, 3Eh and so on), so a shifted sector would show; the
    // cast keeps the low eight bits, so the pattern starts again at byte 256.
    for (size_t i = 0; i < wpro.size(); ++i) wpro[i] = static_cast<uint8_t>(i ^ 0x3C);
    ASSERT_EQ(1, Send(0xF1, 0x10, 1, &wpro, kDirDataOut));
    EXPECT_EQ(wpro, Drive(1)->WproRegisters());

    struct Case {
        const char* name;
        uint8_t cls, sub, count;
        size_t bytes;
        int dir;
    } refused[] = {
        {"SFR of two sectors", 0xF0, 0x26, 2, 1024, kDirDataIn},
        {"SFR without a count", 0xF0, 0x26, 0, 512, kDirDataIn},
        {"WPRO of two sectors", 0xF1, 0x10, 2, 1024, kDirDataOut},
        {"WPRO sent as a read", 0xF0, 0x10, 1, 512, kDirDataIn},
    };
    for (const Case& c : refused) {
        // The filler differs from the stored pattern, so a refused write that was stored all the
        // same would fail the comparison after the loop.
        std::vector<uint8_t> data(c.bytes, 0x77);
        EXPECT_EQ(0, Send(c.cls, c.sub, c.count, &data, c.dir)) << c.name;
    }
    EXPECT_EQ(wpro, Drive(1)->WproRegisters()) << "a refused write keeps the registers";
    std::vector<uint8_t> again(512);
    ASSERT_EQ(1, Send(0xF0, 0x26, 1, &again, kDirDataIn)) << "the drive still answers";
    EXPECT_EQ(page, again);
}

}  // namespace
