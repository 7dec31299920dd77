// The RDT settings a drive's own CID block holds, copied into the MP image, against drives of
// the simulated bench.
#include <gtest/gtest.h>

#include <vector>

#include "config/css_image.h"
#include "config/parameter_page.h"
#include "device/drive_handle.h"
#include "support/bench_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kBench[] =
    "[DRIVE1]\nATTACH=DIRECT\nSTAGE=ISP2\n"
    "[DRIVE2]\nATTACH=DIRECT\nSTAGE=ISP\n"
    "[DRIVE3]\nATTACH=DIRECT\nSTAGE=ISP2\nNEVERARMS=1\n";

class MpispFromDeviceTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        LoadBench(kBench);
        Bytes cid(1024, 0);
        uint8_t* option = cid.data() + 384;
        option[56] = 12;     // RDT hours
        option[66] = 3;      // RDT loops
        option[107] = 0x21;  // SLC error bits + 1
        option[67] = 0x0A;   // error count + 1
        option[99] = 0xFF;   // only the retry bit is taken
        for (int i = 1; i <= 3; ++i) Drive(i)->MutableConfig().cidBlock = cid;
        // An MP image with two MPISP sections; their parameter areas start full of 0xEE.
        image_.assign(1024 + 2 * 256, 0);
        CSSImage::InitHead(image_.data());
        CSSImage::SetEntry(image_.data(), 0, kCssMpIsp, 1024);
        CSSImage::SetEntry(image_.data(), 1, kCssMpIsp, 1024 + 256);
        std::fill(image_.begin() + 1024, image_.end(), 0xEE);
    }
    Bytes Area(size_t section) const {
        const size_t at = 1024 + 256 * section + 32 + 32;
        return Bytes(image_.begin() + at, image_.begin() + at + 5);
    }

    CParameterPage page_{false};
    Bytes image_;
};

TEST_F(MpispFromDeviceTest, SettingsOfTheDriveOrZeros) {
    const struct {
        int drive;
        Bytes area;
    } cases[] = {
        {1, {12, 3, 0x21, 0x0A, 0x20}},  // the second ISP variant tells
        {2, Bytes(5, 0)},                // firmware mode 2: nothing read
        {3, Bytes(5, 0)},                // no answer at all
    };
    for (const auto& c : cases) {
        const DriveHandle h = OpenDriveById(static_cast<uint8_t>(c.drive));
        ASSERT_NE(kInvalidDriveHandle, h);
        page_.PatchMPISPFromDevice(h, image_.data(), image_.size());
        CloseDriveHandle(h);
        EXPECT_EQ(c.area, Area(0)) << "drive " << c.drive;
        EXPECT_EQ(c.area, Area(1)) << "drive " << c.drive;
        EXPECT_EQ(0xEE, image_[1024 + 64 + 5]);  // the rest of the area stays
    }
    // A table that names a section past the end of the image is left alone.
    CSSImage::SetEntry(image_.data(), 0, kCssMpIsp, static_cast<uint32_t>(image_.size() - 40));
    const Bytes before = image_;
    const DriveHandle h = OpenDriveById(1);
    page_.PatchMPISPFromDevice(h, image_.data(), image_.size());
    CloseDriveHandle(h);
    EXPECT_EQ(Bytes(before.end() - 40, before.end()), Bytes(image_.end() - 40, image_.end()));
}

}  // namespace
