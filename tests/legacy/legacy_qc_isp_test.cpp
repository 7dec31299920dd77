// The QC's ISP read-back against the simulated older controller: both copies read back over the
// page layouts the download writes, the read failures and content differences the bench
// injects into either copy, and the set-up failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/legacy_transport.h"
#include "legacy/legacy_device_test.h"
#include "legacy/legacy_download.h"
#include "legacy/legacy_qc_checks.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One flash-page read the check sent.
struct PageRead {
    int block, page, mode, position, sectors;
};

class LegacyQcIspTest : public legacytest::LegacyImagesTest {
protected:
    // A drive whose ISP the download wrote and which now runs it.
    void Produce(const std::string& keys) {
        Load(keys);
        Job().MPISPImage = mpisp_.data();
        Job().MPISPImageSize = static_cast<int>(mpisp_.size());
        Job().ISPImage = isp_.data();
        Job().ISPImageSize = static_cast<int>(isp_.size());
        ASSERT_EQ(1, engine_->DownloadMPISP());
        ASSERT_EQ(1, engine_->DownloadISP()) << std::hex << Job().ErrorCode;
        ASSERT_TRUE(RestartAndWait()) << "the drive did not come back after the reset";
        ASSERT_EQ(2, Drive(1)->Stage()) << "the ISP written does not run";
        // What the check finds is its own reading: nothing kept from the download.
        memset(Job().SystemBlockAddr, 0, 4);
        Job().ErrorCode = 0;
        Job().SubErrorCode = 0;
        Drive(1)->ClearCommands();
    }
    int Check() {
        memset(cid_, 0xEE, sizeof(cid_));
        flag_ = 0;
        return LegacyQcIspReadback(engine_.get(), cid_, &flag_);
    }
    // The flash-page reads (F0h 0Ah) sent since the last ClearCommands.
    std::vector<PageRead> PageReads() {
        std::vector<PageRead> out;
        for (const auto& c : Drive(1)->Commands()) {
            const auto& d = c.data;
            if (c.cdb[0] != 0x2A || c.length != 512 || d.size() < 16) continue;
            if (d[0] != 0xF0 || d[1] != 0x0A) continue;
            out.push_back({d[2] << 8 | d[3], d[7] << 8 | d[4], d[8], d[10], d[11]});
        }
        return out;
    }

    uint8_t cid_[256];
    int flag_ = 0;
};

TEST_F(LegacyQcIspTest, BothCopiesReadBackOverTheDownloadsLayouts) {
    const uint32_t firmware = static_cast<uint32_t>(isp_.size()) - 1024;
    const struct {
        const char* keys;
        int sectors;               // per transfer
        bool half;                 // half-page mode
        int mode;                  // byte 8 without the second-half bit
        std::vector<int> missing;  // pages the page list leaves out
    } cases[] = {
        // 8-sector pages on two planes: N = 16, one transfer per page and unit.
        {"LEGACYSPP=8\nLEGACYPLANES=2\nLEGACYUNITS=2 3\nLEGACYPPB=128\n", 16, false, 0x05, {}},
        {"LEGACYSPP=16\nLEGACYPLANES=1\nLEGACYUNITS=3 1\nLEGACYPAGETABLE=1\n"
         "LEGACYMISSINGPAGES=1 4\n",
         16,
         false,
         0x05,
         {1, 4}},
        {"LEGACYSPP=16\nLEGACYPLANES=2\nLEGACYUNITS=2 2\nLEGACYSECONDPAGE=1\n",
         32,
         false,
         0x15,
         {}},
        {"LEGACYSPP=16\nLEGACYPLANES=2\nLEGACYUNITS=1 2\nLEGACYUNITSHIFT=1\n", 32, false, 0x05, {}},
        // 64-sector pages on two planes: N = 128, half pages. The firmware fills an odd number
        // of halves here, so the last one is only read when the count covers every half.
        {"LEGACYSPP=64\nLEGACYPLANES=2\nLEGACYUNITS=1 1\n", 64, true, 0x05, {}},
        {"LEGACYSPP=32\nLEGACYPLANES=4\nLEGACYUNITS=2 1\nLEGACYPAGETABLE=1\n"
         "LEGACYMISSINGPAGES=2\n",
         64,
         true,
         0x05,
         {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Produce(c.keys);
        Job().QCCheckISPContent = 1;
        ASSERT_EQ(1, Check()) << std::hex << Job().ErrorCode << " " << Job().SubErrorCode;
        EXPECT_EQ(0, memcmp(cid_, isp_.data() + 384, 256));
        EXPECT_EQ(0, flag_);

        const uint32_t bytes = c.sectors * 512u;
        const int data = static_cast<int>((firmware + bytes - 1) / bytes);
        // Per copy: the CID page's transfer and the firmware's.
        const int expected = 1 + data;
        int perBlock[2] = {0, 0};
        int secondHalves = 0;
        for (const PageRead& r : PageReads()) {
            if (r.block == 4) continue;  // the parameter page
            ASSERT_TRUE(r.block == 2 || r.block == 3) << r.block;
            ++perBlock[r.block - 2];
            EXPECT_EQ(c.mode, r.mode & 0x7F);
            EXPECT_EQ(c.sectors + 1, r.sectors);
            if (r.mode & 0x80) ++secondHalves;
            for (int page : c.missing) EXPECT_NE(page, r.page);
        }
        EXPECT_EQ(expected, perBlock[0]);
        EXPECT_EQ(expected, perBlock[1]);
        // Halves 2 .. data + 1 of each copy: the odd ones are second halves.
        if (c.half) {
            EXPECT_EQ(2 * (data / 2), secondHalves);
        }
    }
}

TEST_F(LegacyQcIspTest, BlocksComeFromTheReplyTheCheckReads) {
    Produce("LEGACYISPBLOCKS=0102 0203\n");
    ASSERT_EQ(1, Check());
    int blocks[2] = {0, 0};
    for (const PageRead& r : PageReads()) {
        if (r.block == 0x0102) ++blocks[0];
        if (r.block == 0x0203) ++blocks[1];
    }
    EXPECT_GT(blocks[0], 1);
    EXPECT_EQ(blocks[0], blocks[1]);
}

TEST_F(LegacyQcIspTest, InjectedFaultsOfEitherCopy) {
    // Offsets of the image: inside the firmware, inside its IDENTIFY page, inside the CID page.
    const std::string firmware = "70000", identify = std::to_string(0x20400 + 20);
    const struct {
        std::string keys;
        int content, eqa;  // QCCheckISPContent, DoQCAfterMP
        int result, errorCode, flag;
    } cases[] = {
        {"CHANGE1=ISP1 " + firmware + " FAIL\n", 1, 0, 0, 0xD1, 0},
        {"CHANGE1=ISP2 " + firmware + " FAIL\n", 1, 0, 0, 0xD2, 0},
        {"CHANGE1=ISP1 2000 FAIL\nCHANGE2=ISP2 " + firmware + " FAIL\n", 0, 0, 0, 0xD2, 0},
        // A read failure wins over a content difference of the other copy.
        {"CHANGE1=ISP1 " + firmware + " ^01\nCHANGE2=ISP2 2000 FAIL\n", 1, 0, 0, 0xD2, 0},
        // Either copy's content counts.
        {"CHANGE1=ISP1 " + firmware + " ^01\n", 1, 0, 0, 0x52, 0},
        {"CHANGE1=ISP2 " + firmware + " ^01\n", 1, 0, 0, 0x52, 0},
        {"CHANGE1=ISP2 " + firmware + " ^01\n", 0, 1, 1, 0xD0, 1},
        {"CHANGE1=ISP2 " + firmware + " ^01\n", 0, 0, 1, 0xD0, 0},
        {"CHANGE1=ISP1 " + identify + " ^01\nCHANGE2=ISP2 " + identify + " 00\n", 1, 0, 1, 0xD0, 0},
        {"CHANGE1=CID 400 ^FF\n", 1, 0, 1, 0xD0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Produce(c.keys);
        Job().QCCheckISPContent = c.content;
        Job().DoQCAfterMP = c.eqa;
        EXPECT_EQ(c.result, Check());
        EXPECT_EQ(c.errorCode, Job().ErrorCode);
        EXPECT_EQ(0, Job().SubErrorCode);
        EXPECT_EQ(c.flag, flag_);
        if (c.result) {
            // The CID settings block comes from the drive, changes included.
            Bytes expected(isp_.begin() + 384, isp_.begin() + 640);
            if (c.keys.find("CID 400") != std::string::npos) expected[16] ^= 0xFF;
            EXPECT_EQ(expected, Bytes(cid_, cid_ + 256));
        }
    }
}

TEST_F(LegacyQcIspTest, SetUpFailuresComeBeforeThePageReads) {
    const struct {
        std::string keys;
        int size;  // the job's image size (0: the image's own)
        int sub;
    } cases[] = {
        {"", 1023, 9},
        {"", 1049601, 9},
        {"LEGACYFAILSUB=20 1 10\n", 0, 7},
        {"LEGACYFAILSUB=0A 1 10\n", 0, 6},
        {"LEGACYPAGETABLE=1\nLEGACYFAILSUB=1B 1 10\n", 0, 8},
        // Byte 43 names 32-sector pages (64 sectors on two planes); byte 3 counts 16 x 2.
        {"LEGACYBYTE43=24\n", 0, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys + std::to_string(c.size));
        Load("STAGE=ISP\n" + c.keys);
        Job().ISPImage = isp_.data();
        Job().ISPImageSize = c.size ? c.size : static_cast<int>(isp_.size());
        Job().QCCheckISPContent = 1;
        Drive(1)->ClearCommands();
        EXPECT_EQ(0, Check());
        EXPECT_EQ(0xD0, Job().ErrorCode);
        EXPECT_EQ(c.sub, Job().SubErrorCode);
        for (const PageRead& r : PageReads())
            EXPECT_TRUE(r.block != 2 && r.block != 3) << "an ISP page was read";
        if (c.size) {
            EXPECT_TRUE(Drive(1)->Commands().empty());
        }
    }
}

TEST_F(LegacyQcIspTest, APageListTooShortForTheImageFailsBothCopies) {
    // 64 pages of which the list holds only page 0: the image needs far more transfers.
    std::string missing;
    for (int page = 1; page < 64; ++page) missing += " " + std::to_string(page);
    Load("STAGE=ISP\nLEGACYPPB=64\nLEGACYPAGETABLE=1\nLEGACYMISSINGPAGES=" + missing + "\n");
    Job().ISPImage = isp_.data();
    Job().ISPImageSize = static_cast<int>(isp_.size());
    Job().QCCheckISPContent = 1;
    Drive(1)->ClearCommands();
    EXPECT_EQ(0, Check());
    EXPECT_EQ(0xD2, Job().ErrorCode);
    for (const PageRead& r : PageReads()) EXPECT_TRUE(r.block == 4 || r.page == 0) << r.page;
}

}  // namespace
