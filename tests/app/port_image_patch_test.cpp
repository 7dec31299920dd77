// The job's identity in a port's ISP copy: which fields are patched, on the sample station's
// composed ISP image; and the job's serial in the port's pretest header.
#include "app/port_image_patch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/port_job.h"
#include "config/css_compose.h"
#include "config/parameter_page.h"
#include "device/switch_block.h"
#include "platform/file_io.h"
#include "support/station_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class PortImagePatchTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ResetSwitchBlock();
        CopySampleStation();
        CParameterPage page(false);
        Bytes work(kCssWorkBufferSize);
        ASSERT_EQ(1, page.CombineFWBin(kCssKindIsp, work.data(), work.size()));
        ASSERT_EQ(mp::ReadFileBytes(Home() + "/Firmware/4810/ISP4810.bin", &isp_, 16 << 20),
                  mp::ReadResult::kOk);
        job_.Reset(1, nullptr);
        strcpy(job_.serial, "AA00000000000007");
        strcpy(job_.wwn, "5001B44A1234ABCD");
        job_.wwnFromBarcode = 1;
    }
    void TearDown() override {
        ResetSwitchBlock();
        StationTest::TearDown();
    }
    Bytes Patched() {
        Bytes copy = isp_;
        PatchPortIdentity(nullptr, &job_, copy.data(), copy.size());
        return copy;
    }
    Bytes isp_;
    PortJob job_;
};

TEST_F(PortImagePatchTest, SkipWwnLeavesTheBarCodeWwnOut) {
    Bytes serialOnly = isp_;
    CParameterPage::PatchSerialNumber(serialOnly.data(), serialOnly.size(), job_.serial);
    CParameterPage::UpdateSectionDigests(serialOnly.data(), serialOnly.size());
    EXPECT_NE(serialOnly, isp_);

    g_SkipWWN = 1;
    EXPECT_EQ(Patched(), serialOnly);
    g_SkipWWN = 0;
    const Bytes withWwn = Patched();
    EXPECT_NE(withWwn, serialOnly);
    // The model only when the job gives one.
    strcpy(job_.model, "SSD MODEL X");
    EXPECT_EQ(Patched(), withWwn);
    job_.modelGiven = 1;
    EXPECT_NE(Patched(), withWwn);
}

}  // namespace

TEST(PortPretestHeader, CarriesTheJobSerialInPlaceOfThePagesFirstSerial) {
    CParameterPage page(false);
    snprintf(page.cfg.SERIALBEGIN, sizeof page.cfg.SERIALBEGIN, "%s", "AA00000000000001");
    Bytes pageHeader(kPretestHeaderBytes), own(kPretestHeaderBytes), none(kPretestHeaderBytes);
    page.BuildPretestHeader(pageHeader.data());
    ASSERT_EQ(0, memcmp(pageHeader.data() + 576, "AA00000000000001", 16));

    PortJob job;
    job.Reset(1, nullptr);
    strcpy(job.serial, "AA07");
    BuildPortPretestHeader(&page, &job, own.data());
    Bytes expected = pageHeader;
    memcpy(expected.data() + 576, "AA07\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20);
    EXPECT_EQ(own, expected);

    // A job without a serial (no serial rule) leaves the header as the page builds it.
    job.Reset(2, nullptr);
    BuildPortPretestHeader(&page, &job, none.data());
    EXPECT_EQ(none, pageHeader);
}
