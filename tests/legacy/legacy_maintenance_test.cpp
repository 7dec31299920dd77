// The older engine's maintenance jobs and the reset, readiness poll and register access they
// share, against the simulated older controller.
#include "legacy/legacy_maintenance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "device/legacy_transport.h"
#include "legacy/legacy_device_test.h"
#include "legacy/legacy_isp_update.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Jobs are called straight on engine_, and their outcome is read from the job's codes and from
// what the simulated drive recorded. Tests that call Load again rely on the record starting empty:
// a count of 0 is expected even where the run before that Load did send the sub-command.
class LegacyMaintenanceTest : public legacytest::LegacyDeviceTest {
protected:
    void SetUp() override {
        LegacyDeviceTest::SetUp();
        mpisp_ = mpsim::MakeLegacyMpispImage();
    }
    // The older controller's own lines of its log that a job's outcome shows.
    std::vector<std::string> Events() {
        std::vector<std::string> out;
        // With position 0, rfind can match only at the start of the line, so it serves as a
        // starts-with test. The log's order is kept, which lets a test compare the whole sequence
        // of erases, register changes and resets at once.
        for (const std::string& line : Drive(1)->ControllerLog())
            if (line.rfind("erase block", 0) == 0 || line.rfind("register", 0) == 0 ||
                line == "MPISP runs" || line.rfind("reset:", 0) == 0 || line.rfind("SMART", 0) == 0)
                out.push_back(line);
        return out;
    }
    // The vendor sub-commands of class F0h/F1h that reached the drive, in order.
    std::vector<int> Subs() {
        std::vector<int> out;
        // A vendor command travels as a 512-byte WRITE(10) whose data byte 0 is the class and byte
        // 1 the sub-command. The size is tested before the bytes are read, so a command recorded
        // without data is passed over.
        for (const auto& c : Drive(1)->Commands())
            if (c.cdb[0] == 0x2A && c.length == 512 && c.data.size() >= 2 &&
                (c.data[0] == 0xF0 || c.data[0] == 0xF1))
                out.push_back(c.data[1]);
        return out;
    }
    int Count(int sub) {
        const std::vector<int> s = Subs();
        return static_cast<int>(std::count(s.begin(), s.end(), sub));
    }
    int TestUnitReadies() {
        int n = 0;
        for (const auto& c : Drive(1)->Commands()) n += c.cdb[0] == 0x00;
        return n;
    }
    // The job gets a bare pointer into this buffer, so it must not be resized or replaced while
    // the engine uses it.
    Bytes mpisp_;
};

TEST_F(LegacyMaintenanceTest, ReadinessPollGivesUpAfter200Tries) {
    struct Case {
        int awayTries;
        // The poll makes at most 200 tries. After 199 failures the 200th succeeds, 4 + 199 = 203 s
        // from the start; with 200 failures it gives up after 4 + 200 = 204 s, so the last failed
        // try is followed by its wait too.
        int result;
    } cases[] = {{0, 1}, {199, 1}, {200, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.awayTries);
        Load("STAGE=ISP\nRESETTRIES=" + std::to_string(c.awayTries) + "\n");
        Drive(1)->ClearCommands();
        const uint64_t start = clock_.TickMs();
        ASSERT_EQ(1, engine_->ResetCPU());
        EXPECT_EQ(0x51, Job().ErrorCode);
        EXPECT_EQ(c.result, LegacyTestUnitReadyLoop(engine_.get()));
        // The sub code is 58h whether the drive came back or not; the return value alone tells the
        // two apart.
        EXPECT_EQ(0x58, Job().SubErrorCode);
        EXPECT_EQ(std::min(c.awayTries + 1, 200), TestUnitReadies());
        // The transport's 1 s after the jump, 3 s after the reset, 1 s after every failed try.
        EXPECT_EQ(4000u + 1000u * std::min(c.awayTries, 200), clock_.TickMs() - start);
    }
}

TEST_F(LegacyMaintenanceTest, ForceROMCodeFromEveryStage) {
    for (const char* stage : {"ISP", "ROM"}) {
        SCOPED_TRACE(stage);
        Load(std::string("STAGE=") + stage + "\n");
        Job().MPISPImage = mpisp_.data();
        Job().MPISPImageSize = static_cast<int>(mpisp_.size());
        EXPECT_EQ(1, engine_->ForceROMCode());
        EXPECT_EQ(0x19, Job().ErrorCode);
        EXPECT_EQ(0, Drive(1)->Stage()) << "back in ROM code";
        std::vector<std::string> expected;
        if (std::string(stage) == "ISP")
            expected = {"register 5000000C bit 6 set", "reset: ROM code"};
        expected.push_back("MPISP runs");
        for (int b = 0; b <= 8; ++b) expected.push_back("erase block 000" + std::to_string(b));
        // From ROM code the bit was never set, so no log line is expected for clearing it,
        // although the register command still goes out, as the count of 1 below shows.
        if (std::string(stage) == "ISP") expected.push_back("register 5000000C bit 6 cleared");
        expected.push_back("reset: ROM code");
        EXPECT_EQ(expected, Events());
        // Already in ROM code: the register is touched only to clear the bit at the end.
        EXPECT_EQ(std::string(stage) == "ISP" ? 2 : 1, Count(0x2A));
    }
}

TEST_F(LegacyMaintenanceTest, ForceROMCodeFailures) {
    // The number after the sub-command picks the occurrence that fails, and the sub code names the
    // step it belongs to: the first 2Ah gives 2, the second 10; the first 2Bh gives 3, the second
    // 11.
    struct Case {
        std::string keys;
        int sub;
    } cases[] = {
        {"LEGACYFAILSUB=2A 1 10\n", 2}, {"LEGACYFAILSUB=2B 1\n", 3},
        {"LEGACYFAILSUB=0C 3 10\n", 9}, {"LEGACYFAILSUB=2A 2 10\n", 10},
        {"LEGACYFAILSUB=2B 2\n", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // The start must be in ISP: from ROM code the job sends a single 2Ah, so the case that
        // fails the second one would never take effect.
        Load(c.keys + "STAGE=ISP\n");
        Job().MPISPImage = mpisp_.data();
        Job().MPISPImageSize = static_cast<int>(mpisp_.size());
        EXPECT_EQ(0, engine_->ForceROMCode());
        EXPECT_EQ(0x19, Job().ErrorCode);
        EXPECT_EQ(c.sub, Job().SubErrorCode);
    }
}

TEST_F(LegacyMaintenanceTest, ClearSmartNeedsTheIspFlag) {
    // In ISP the reply's byte 9 has bit 7 set; the MPISP leaves it clear.
    Load("STAGE=ISP\n");
    EXPECT_EQ(1, engine_->ClearSMARTAndUnformat());
    EXPECT_EQ(0, Job().SubErrorCode);
    EXPECT_EQ(1, Count(0x0D));
    bool longWait = false;
    for (const auto& c : Drive(1)->Commands()) longWait |= c.timeoutSeconds >= kLegacyDumpTimeout;
    EXPECT_TRUE(longWait) << "the clear goes out under its long time-out";
    EXPECT_NE(Events().end(), std::find(Events().begin(), Events().end(),
                                        std::string("SMART cleared, unformatted")));

    Load("STAGE=MPISP\n");
    EXPECT_EQ(0, engine_->ClearSMARTAndUnformat());
    EXPECT_EQ(0x15, Job().ErrorCode);
    // The flag is checked before anything is changed, so a refusal leaves the drive without a
    // clear and without a reset.
    EXPECT_EQ(0, Count(0x0D)) << "no clear sent";
    EXPECT_EQ(0, Count(0x2C)) << "no reset sent";
}

TEST_F(LegacyMaintenanceTest, EraseSystemBlockErasesIspThenInformationBlocks) {
    Load("STAGE=ISP\nLEGACYINFOBLOCK=10\nLEGACYISPBLOCKS=2 103\n");
    EXPECT_EQ(1, engine_->EraseSystemBlock());
    EXPECT_EQ(0, Job().SubErrorCode);
    // The information block 10 is erased together with the block after it, and the reset comes
    // last, once all four erases are done.
    const std::vector<std::string> expected = {"erase block 0002", "erase block 0103",
                                               "erase block 0010", "erase block 0011",
                                               "reset: ROM code"};
    EXPECT_EQ(expected, Events());
    EXPECT_EQ(0, Drive(1)->Stage()) << "nothing left to boot";

    Load("STAGE=ISP\nLEGACYFAILSUB=0C 2 10\n");
    EXPECT_EQ(0, engine_->EraseSystemBlock());
    EXPECT_EQ(0x17, Job().ErrorCode);
    // The second erase fails, so the log ends with the first block: the job goes on neither to the
    // remaining blocks nor to the reset.
    EXPECT_EQ(std::vector<std::string>{"erase block 0002"}, Events());
    EXPECT_EQ(0, Count(0x2C));
}

// The serial rewrite reads the stored ISP back by way and group, whatever the page unit.
TEST_F(LegacyMaintenanceTest, SerialRewriteSurvivesTheReset) {
    struct Case {
        // The products of the two values run from 8 to 64, and 64 is reached in three ways (32x2,
        // 64x1, 16x4), so a mix-up of the two factors shows.
        int spp, planes;
    } cases[] = {{8, 1}, {16, 2}, {32, 2}, {64, 1}, {16, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.spp) + "x" + std::to_string(c.planes));
        Load("STAGE=ISP\nLEGACYSPP=" + std::to_string(c.spp) +
             "\nLEGACYPLANES=" + std::to_string(c.planes) + "\n");
        Bytes original = Drive(1)->LegacyBootedImage();
        ASSERT_FALSE(original.empty());
        // The buffer starts as zeros and only its size is taken from the original, so the
        // comparison below passes only if the job filled it from the drive.
        Bytes image(original.size(), 0);
        Job().ISPImage = image.data();
        Job().ISPImageSize = static_cast<int>(image.size());
        strcpy(Job().SerialNumber, "SN123456789");
        ASSERT_EQ(1, engine_->UpdateISPSerialnumber())
            << std::hex << Job().ErrorCode << " " << Job().SubErrorCode;
        EXPECT_EQ(0x48, Job().ErrorCode);
        const char swapped[] = "NS21436587 9        ";
        // Apart from the serial at both offsets (and the sum that covers them) the image is the
        // one the drive held.
        Bytes expected = original;
        LegacyPatchIdentityText(expected.data(), 0x10C, 20, "SN123456789", 20, ' ');
        // The expected image comes from the patch helper itself, so its result is first held
        // against a text swapped by hand: "SN", "12", "9 " become "NS", "21", " 9".
        EXPECT_EQ(0, memcmp(expected.data() + 0x10C, swapped, 20));
        EXPECT_EQ(expected, image);
        ASSERT_EQ(1, engine_->CardReset());
        // After the reset the drive reports the image it booted, which proves that the rewrite was
        // stored and not just made in the job's buffer.
        EXPECT_EQ(expected, Drive(1)->LegacyBootedImage());
        uint8_t identify[512];
        ASSERT_EQ(1, engine_->ReadIdentifyPage(identify));
        // ATA places the serial number in IDENTIFY words 10 to 19, which are bytes 20 to 39.
        EXPECT_EQ(0, memcmp(identify + 20, swapped, 20));
    }
}

TEST_F(LegacyMaintenanceTest, SerialRewriteRefusesSizesBeforeReading) {
    for (int size : {1023, 1049601}) {
        SCOPED_TRACE(size);
        Load("STAGE=ISP\n");
        // The buffer has the larger of the two sizes, so even a job that went ahead would stay
        // inside it.
        Bytes image(1049601, 0);
        Job().ISPImage = image.data();
        Job().ISPImageSize = size;
        EXPECT_EQ(0, engine_->UpdateISPSerialnumber());
        EXPECT_EQ(0x48, Job().ErrorCode);
        EXPECT_EQ(3, Job().SubErrorCode);
        EXPECT_TRUE(Subs().empty());
    }
    // A failed read back and a failed download.
    Load("STAGE=ISP\nLEGACYFAILSUB=33 2 10\n");
    Bytes image = Drive(1)->LegacyBootedImage();
    Job().ISPImage = image.data();
    Job().ISPImageSize = static_cast<int>(image.size());
    EXPECT_EQ(0, engine_->UpdateISPSerialnumber());
    EXPECT_EQ(9, Job().SubErrorCode);
    Load("STAGE=ISP\nLEGACYFAILSUB=0B 1\n");
    Job().ISPImage = image.data();
    Job().ISPImageSize = static_cast<int>(image.size());
    EXPECT_EQ(0, engine_->UpdateISPSerialnumber());
    EXPECT_EQ(0x48, Job().ErrorCode);
    EXPECT_EQ(10, Job().SubErrorCode);
}

}  // namespace
