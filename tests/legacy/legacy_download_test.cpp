// The older engine's MPISP and ISP downloads against the simulated older controller.
#include "legacy/legacy_download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/legacy_transport.h"
#include "legacy/legacy_device_test.h"
#include "legacy/legacy_long_write.h"
#include "legacy/legacy_test_steps.h"
#include "platform/paths.h"
#include "platform/ui_bridge.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Adds what the download tests share: handing over the images, starting the MPISP, restarting the
// drive, and looking into its command record and its flash. The job holds bare pointers into
// mpisp_ and isp_, so a test that replaces one of these vectors has to call Images() again before
// it downloads.
class LegacyDownloadTest : public legacytest::LegacyImagesTest {
protected:
    // Has to follow every Load, because Load builds a new engine object whose job knows nothing of
    // the images.
    void Images() {
        Job().MPISPImage = mpisp_.data();
        Job().MPISPImageSize = static_cast<int>(mpisp_.size());
        Job().ISPImage = isp_.data();
        Job().ISPImageSize = static_cast<int>(isp_.size());
    }
    // Loads the drive, gives the engine the images and starts the MPISP.
    void LoadInMpisp(const std::string& keys) {
        // Stage 0 is the ROM code, 1 the running MPISP and 2 the booted ISP. The ISP download
        // needs stage 1, so its tests start here. A failed ASSERT leaves only this helper; the
        // calling test goes on.
        Load(keys);
        Images();
        ASSERT_EQ(1, engine_->DownloadMPISP());
        ASSERT_EQ(1, Drive(1)->Stage());
    }
    // F0h 2Ch (restart the CPU) and the wait until the drive answers again.
    bool ResetAndWait() {
        // The result of the restart read is not looked at; what counts is that one of the next 20
        // polls is answered. With RESETTRIES=3, for example, three polls fail and the fourth
        // returns true. A true result says only that the drive is back, not which firmware it
        // runs, so callers check Stage() as well.
        const uint8_t block[16] = {0xF0, 0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        uint8_t scratch[512];
        SCSICommandRead(engine_.get(), block, scratch, 512);
        for (int i = 0; i < 20; ++i)
            if (LegacyTestUnitReady(engine_.get())) return true;
        return false;
    }
    // The data phases of the vendor sub-command sub that reached the drive, by length.
    std::vector<uint32_t> DataPhases(uint8_t sub) {
        // A vendor command is a pair: a 512-byte command sector written with 2Ah, then a second
        // 2Ah or 28h that moves the data. The pending test comes first so that a 512-byte data
        // phase which happens to begin like a command sector is still counted as data. Commands
        // with other opcodes, such as unit-ready polls, do not break the pair.
        std::vector<uint32_t> out;
        bool pending = false;
        for (const auto& c : Drive(1)->Commands()) {
            if (c.cdb[0] != 0x2A && c.cdb[0] != 0x28) continue;
            if (pending && c.length) {
                out.push_back(c.length);
                pending = false;
                continue;
            }
            pending = c.cdb[0] == 0x2A && c.length == 512 && c.data.size() >= 2 &&
                      c.data[1] == sub && (c.data[0] == 0xF0 || c.data[0] == 0xF1);
        }
        return out;
    }
    // An empty result means that the drive holds no such page, which lets the tests tell a page
    // left out from one programmed with filler.
    Bytes FlashPage(uint32_t block, uint32_t page, uint32_t unit = 0) {
        sim::SimFlash::Page p;
        return Drive(1)->LegacyFlashPage({block, page, unit}, &p) ? p.data : Bytes();
    }

};

// Each row sets the few reply bytes that matter and leaves the rest zero. Byte 45 shows the
// planes: 00h, 20h, 60h and E0h give 1, 2, 4 and 8. Byte 42 with 40h asks for the page table; C0h
// there, or 10h in byte 44, also turns the filler off. The second page mode overrides that 40h, as
// the last two rows show.
TEST(LegacyIspGeometry, ReplyBytesDecode) {
    struct Case {
        uint8_t b10, b11, b42, b43, b44, b45, b47, info62;
        int spp, planes, ppb, a, b;
        bool second, table, noFiller;
    } cases[] = {
        {0, 0x00, 0x00, 0x06, 0, 0x00, 0x00, 0, 32, 1, 64, 1, 1, false, false, false},
        {0, 0x00, 0x00, 0x30, 0, 0x20, 0x00, 0, 8, 2, 128, 1, 1, false, false, false},
        {0, 0x00, 0x00, 0x00, 0, 0x60, 0x80, 0, 8, 4, 512, 1, 1, false, false, false},
        {0, 0x00, 0x00, 0xC9, 0, 0xE0, 0x00, 0, 64, 8, 192, 1, 1, false, false, false},
        {0, 0x0A, 0x40, 0x82, 0, 0x00, 0x00, 0, 16, 1, 258, 3, 2, false, true, false},
        {1, 0x01, 0x40, 0x22, 0, 0x20, 0x00, 2, 16, 2, 256, 8, 1, false, true, false},
        {0, 0x00, 0xC0, 0x22, 0, 0x00, 0x00, 0, 16, 1, 256, 1, 1, false, true, true},
        {0, 0x00, 0x40, 0x22, 0x10, 0x00, 0x00, 0, 16, 1, 256, 1, 1, false, true, true},
        // Second page mode (byte 44 bit 0, or byte 47 bits 1, 2, 5): no page table, no filler.
        {0, 0x00, 0x40, 0x22, 0x01, 0x00, 0x00, 0, 16, 1, 256, 1, 1, true, false, true},
        {0, 0x00, 0x40, 0x22, 0, 0x00, 0x20, 0, 16, 1, 256, 1, 1, true, false, true},
    };
    for (const Case& c : cases) {
        uint8_t r[1024] = {}, info[512] = {};
        r[10] = c.b10, r[11] = c.b11, r[42] = c.b42, r[43] = c.b43, r[44] = c.b44;
        r[45] = c.b45, r[47] = c.b47, info[62] = c.info62;
        const LegacyIspGeometry g = LegacyIspGeometryOf(r, info);
        SCOPED_TRACE(static_cast<int>(c.b43));
        EXPECT_EQ(c.spp, g.spp);
        EXPECT_EQ(c.planes, g.planes);
        EXPECT_EQ(c.spp * c.planes, g.sp);
        EXPECT_EQ(c.ppb, g.ppb);
        EXPECT_EQ(c.a, g.a);
        EXPECT_EQ(c.b, g.b);
        EXPECT_EQ(c.a * c.b, g.u);
        EXPECT_EQ(c.second, g.secondPageMode);
        EXPECT_EQ(c.table, g.pageTable);
        EXPECT_EQ(c.noFiller, g.noFiller);
        // SP is the sectors of one page over all planes. Only the fourth row, 64 x 8 = 512,
        // reaches the limit of 128; the others stay at 32 or below.
        EXPECT_EQ(g.sp >= 128, g.halfPage);
    }
}

// Traced for SP 32: page 1 takes slot 0 and page 8 slot 7, then the count starts again at page 9,
// so page 11 gets 11 - 9 = 2 and page 128 gets 119. A page number at or past the page count gets
// 0, as 12 of 12 does. SP 128 has only 256 / 128 = 2 slots of its own, so page 3 is already back
// at slot 0.
TEST(LegacyIspGeometry, BufferSlots) {
    // SP 32: 256 / SP = 8 slots of their own, then the pages from slot 0 up to pages - 2.
    const int cases[][4] = {{0, 32, 12, 0},      {1, 32, 12, 0},    {8, 32, 12, 7},
                            {9, 32, 12, 0},      {11, 32, 12, 2},   {12, 32, 12, 0},
                            {128, 32, 129, 119}, {129, 32, 129, 0}, {130, 32, 129, 0},
                            {3, 128, 40, 0}};
    for (const auto& c : cases) EXPECT_EQ(c[3], LegacyIspSlot(c[0], c[1], c[2])) << c[0];
}

// Takes one image through page sizes, plane counts, unit counts, page tables and fillers. Each
// round checks the flash first and then restarts the drive, because only a boot shows that the
// layout can be read back as a whole image.
TEST_F(LegacyDownloadTest, IspOverGeometriesProgramsBothBlocksAndBoots) {
    const char* geometries[] = {
        "LEGACYSPP=8\nLEGACYPLANES=1\nLEGACYUNITS=1 1\nLEGACYPPB=64\n",
        "LEGACYSPP=8\nLEGACYPLANES=2\nLEGACYUNITS=2 3\nLEGACYPPB=128\n",
        "LEGACYSPP=16\nLEGACYPLANES=1\nLEGACYUNITS=3 1\nLEGACYPAGETABLE=1\nLEGACYMISSINGPAGES=1 "
        "4\n",
        "LEGACYSPP=16\nLEGACYPLANES=2\nLEGACYUNITS=2 2\nLEGACYSECONDPAGE=1\n",
        "LEGACYSPP=16\nLEGACYPLANES=4\nLEGACYUNITS=1 2\nLEGACYPAGETABLE=1\nLEGACYMISSINGPAGES=2\n"
        "LEGACYNOFILLER=1\n",
        "LEGACYSPP=32\nLEGACYPLANES=1\nLEGACYUNITS=4 1\nLEGACYPPB=192\n",
        "LEGACYSPP=32\nLEGACYPLANES=2\nLEGACYUNITS=1 1\nLEGACYSECONDPAGE=1\nLEGACYPPB=512\n",
        "LEGACYSPP=64\nLEGACYPLANES=1\nLEGACYUNITS=2 1\nLEGACYPAGETABLE=1\nLEGACYMISSINGPAGES=1 "
        "3\n",
        // SP of 128: the half-page read-back.
        "LEGACYSPP=64\nLEGACYPLANES=2\nLEGACYUNITS=1 2\nLEGACYPPB=258\n",
        "LEGACYSPP=32\nLEGACYPLANES=4\nLEGACYUNITS=3 1\nLEGACYPAGETABLE=1\nLEGACYMISSINGPAGES=1\n",
        "LEGACYSPP=8\nLEGACYPLANES=1\nLEGACYUNITS=2 1\nLEGACYUNITSHIFT=1\n",
    };
    for (const char* keys : geometries) {
        SCOPED_TRACE(keys);
        LoadInMpisp(keys);
        EXPECT_EQ(1, engine_->DownloadISP());
        // 41h is the code of the step and stays after a success too. The return value and the item
        // code 0 are what tell a pass from a failure.
        EXPECT_EQ(0x41, Job().ErrorCode);
        EXPECT_EQ(0, Job().ItemCode);
        // Both blocks begin with the CID page.
        for (uint32_t block : {2u, 3u}) {
            const Bytes first = FlashPage(block, 0);
            ASSERT_GE(first.size(), 1024u);
            EXPECT_EQ(0, memcmp(first.data(), isp_.data(), 1024)) << block;
        }
        EXPECT_EQ(1, Drive(1)->Stage()) << "the download leaves the firmware mode alone";
        ASSERT_TRUE(ResetAndWait());
        EXPECT_EQ(2, Drive(1)->Stage());
        // The flash check above sees just the first 1024 bytes of unit 0. Comparing the booted
        // image covers the remaining pages, so a wrong unit order or a misplaced skipped page
        // would show here.
        EXPECT_EQ(isp_, Drive(1)->LegacyBootedImage());
        uint8_t identify[512];
        ASSERT_EQ(1, engine_->ReadIdentifyPage(identify));
        // The running ISP answers with the IDENTIFY page carried inside its own image, so the
        // bytes must match the image at that offset.
        EXPECT_EQ(0, memcmp(identify, isp_.data() + mpsim::kLegacyIdentifyOffset, 512));
    }
}

TEST_F(LegacyDownloadTest, DeviceInitialOnTheBootedIsp) {
    LoadInMpisp("BADBLOCKS=9\n");
    ASSERT_EQ(1, engine_->DownloadISP());
    ASSERT_TRUE(ResetAndWait());
    // The drive's state is kept: a new bench run finds the ISP stored.
    Load("BADBLOCKS=9\n", "DIRECT", true);
    // The engine object is new after Load, so the ISP image is handed over again. DeviceInitial on
    // a drive in ROM code leaves the firmware text empty when it has no image, and the text is
    // checked below.
    Job().ISPImage = isp_.data();
    Job().ISPImageSize = static_cast<int>(isp_.size());
    EXPECT_EQ(1, engine_->DeviceInitial());
    EXPECT_EQ(1, Job().ISPRunning);
    EXPECT_EQ(9, Job().BadBlockCount);
    EXPECT_EQ(0, memcmp(Job().FirmwareRevisionText, "6395FW01L6395A1 ", 16));
    // The capacity the running ISP's IDENTIFY page gives.
    EXPECT_EQ(250069680, Job().CapacitySectors);
}

TEST_F(LegacyDownloadTest, HalfWrittenIspDoesNotBoot) {
    // LEGACYFAILSUB takes a sub-command in hex, the occurrence that fails first and, optionally,
    // how many fail in a row. Here the sixth page program (0Bh) fails once. The result is sub
    // error 8, where a failure in the first block gives 7.
    LoadInMpisp("LEGACYFAILSUB=0B 6\n");
    EXPECT_EQ(0, engine_->DownloadISP());
    EXPECT_EQ(0x42, Job().ErrorCode);
    EXPECT_EQ(0xB4, Job().ItemCode);
    EXPECT_EQ(8, Job().SubErrorCode);
    ASSERT_TRUE(ResetAndWait());
    // The restart ends the MPISP, and with no complete ISP to boot the drive is back in its ROM
    // code. It still answers the polls, which is why ResetAndWait succeeds.
    EXPECT_EQ(0, Drive(1)->Stage());
}

TEST_F(LegacyDownloadTest, ResetTakesTheDriveAwayForItsTries) {
    for (int never : {0, 1}) {
        SCOPED_TRACE(never);
        LoadInMpisp("RESETTRIES=3\nLEGACYNEVERREADY=" + std::to_string(never) + "\n");
        ASSERT_EQ(1, engine_->DownloadISP());
        const uint8_t block[16] = {0xF0, 0x2C};
        uint8_t scratch[512];
        SCSICommandRead(engine_.get(), block, scratch, 512);
        // The polls are counted here instead of using ResetAndWait, which gives up after 20 and
        // reports no count. The limit of 50 ends the loop for the drive that never becomes ready.
        int failed = 0;
        while (failed < 50 && !LegacyTestUnitReady(engine_.get())) ++failed;
        EXPECT_EQ(never ? 50 : 3, failed);
        EXPECT_EQ(2, Drive(1)->Stage()) << "the ISP boots either way";
    }
}

// The body goes out with sub-command 27h and the start with 28h. A body of 65537 bytes gives one
// full 64 KiB write and one byte rounded up to a 512-byte sector; in the last case the 700 bytes
// left over become 1024.
TEST_F(LegacyDownloadTest, MpispBodiesGoOutInWholeSectorsOf64KiB) {
    struct Case {
        size_t body;
        std::vector<uint32_t> phases;
    } cases[] = {
        {65536, {65536}},
        {65537, {65536, 512}},
        {1000, {1024}},
        {131072 + 700, {65536, 65536, 1024}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        Load();
        // Assigning a new image can move the vector's storage, so Images() follows to renew the
        // pointer and the size.
        mpisp_ = mpsim::MakeLegacyMpispImage(c.body);
        Images();
        // Drops what Load and earlier steps sent, so that the phases counted below belong to this
        // download alone.
        Drive(1)->ClearCommands();
        EXPECT_EQ(1, engine_->DownloadMPISP());
        EXPECT_EQ(0, Job().ItemCode);
        EXPECT_EQ(c.phases, DataPhases(0x27));
        EXPECT_EQ(std::vector<uint32_t>{512}, DataPhases(0x28));
        EXPECT_EQ(1, Drive(1)->Stage());
    }
}

// The sub error tells where the download stopped: 3 when the first body write fails, 2 when the
// second does, 4 when the body fits in a single write, and 5 when the start is refused. The item
// code separates a failed write (B4h) from a failed start (B5h).
TEST_F(LegacyDownloadTest, MpispFailures) {
    struct Case {
        std::string keys;
        int ok, sub, item;
    } cases[] = {
        {"LEGACYREFUSESTART=1\n", 0, 5, 0xB5},
        // The start's data phase is cut by the restart: the closing read decides, and it passes.
        {"LEGACYCUTSTART=1\n", 1, 0, 0},
        {"LEGACYFAILSUB=27 2\n", 0, 2, 0xB4},
        {"LEGACYFAILSUB=27 1\n", 0, 3, 0xB4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Load(c.keys);
        Images();
        EXPECT_EQ(c.ok, engine_->DownloadMPISP());
        EXPECT_EQ(0x36, Job().ErrorCode);
        EXPECT_EQ(c.sub, Job().SubErrorCode);
        EXPECT_EQ(c.item, Job().ItemCode);
        // One number serves for both: a download that passes returns 1 and leaves stage 1, a
        // failed one returns 0 and leaves the drive in stage 0.
        EXPECT_EQ(c.ok, Drive(1)->Stage());
    }
    // A body under 64 KiB that fails goes out as the single write.
    Load("LEGACYFAILSUB=27 1\n");
    mpisp_ = mpsim::MakeLegacyMpispImage(4096);
    Images();
    EXPECT_EQ(0, engine_->DownloadMPISP());
    EXPECT_EQ(4, Job().SubErrorCode);
}

TEST_F(LegacyDownloadTest, IspEdgeCases) {
    MakeOutputFolders();
    // 1024 + 128 data pages of 4 KiB and one byte: 130 pages.
    const Bytes tooLong = mpsim::MakeLegacyIspImage(128 * 4096 + 1);
    // A page list of a 64-page block that holds page 0 alone.
    std::string pagesAfter0;
    // With pages 1 to 63 listed as missing and the filler off, the image has nowhere to go after
    // its first page, and the download fails only once the blocks are erased.
    for (int page = 1; page < 64; ++page) pagesAfter0 += std::to_string(page) + " ";
    pagesAfter0 += "\n";
    // The two odd sizes sit just past the limits: 1023 is one byte short of the CID page, and
    // 1049601 is 1048576 + 1024 + 1. The last member says whether an erase (0Ch) was sent.
    // Failures found while reading the reply, the information page or the page table, or while
    // checking sizes, must come before it, so that the ISP already in flash survives them.
    struct Case {
        const char* name;
        std::string keys;
        const Bytes* image;
        int imageSize;  // -1: the image's own
        int result, errorCode, sub, item;
        bool erased;
    } cases[] = {
        {"byte 43 06h: 32 sectors per page",
         "LEGACYSPP=32\nLEGACYPLANES=1\nLEGACYPPB=64\nLEGACYBYTE43=06\n", &isp_, -1, 1, 0x41, 0, 0,
         true},
        {"byte 43 30h: 128 pages per block",
         "LEGACYSPP=8\nLEGACYPLANES=1\nLEGACYPPB=128\nLEGACYBYTE43=30\n", &isp_, -1, 1, 0x41, 0, 0,
         true},
        {"sectors per unit differ from byte 3", "LEGACYSPP=8\nLEGACYPLANES=1\nLEGACYBYTE43=02\n",
         &isp_, -1, 0, 0x41, 3, 0x24, false},
        {"130 pages", "LEGACYSPP=8\nLEGACYPLANES=1\nLEGACYUNITS=1 1\n", &tooLong, -1, 0, 0x41, 5,
         0x25, false},
        {"image shorter than its CID page", "", &isp_, 1023, 0, 0x41, 5, 0x25, false},
        {"image past 1 MiB and its CID page", "", &isp_, 1049601, 0, 0x41, 5, 0x25, false},
        {"block numbers with different high bytes", "LEGACYISPBLOCKS=0102 0203\n", &isp_, -1, 1,
         0x41, 0, 0, true},
        {"page table unreadable", "LEGACYPAGETABLE=1\nLEGACYFAILSUB=1B 1 10\n", &isp_, -1, 0, 0x41,
         2, 0xB9, false},
        {"reply unreadable", "FAULT1=check at=1 count=1000 sub=20\n", &isp_, -1, 0, 0x41, 1, 0xB0,
         false},
        {"information page unreadable", "LEGACYFAILSUB=0A 1 10\n", &isp_, -1, 0, 0x41, 0x0B, 0xB2,
         false},
        {"erase refused", "LEGACYFAILSUB=0C 2 10\n", &isp_, -1, 0, 0x41, 4, 0x0F, true},
        {"filler write fails",
         "LEGACYPAGETABLE=1\nLEGACYMISSINGPAGES=2\nLEGACYUNITS=1 1\nLEGACYFAILSUB=0B 3\n", &isp_,
         -1, 0, 0x41, 6, 0xB4, true},
        {"read-back fails", "LEGACYFAILSUB=0A 5\n", &isp_, -1, 0, 0x41, 9, 0xB6, true},
        {"page list leaves the block too few pages, no filler",
         "LEGACYPPB=64\nLEGACYPAGETABLE=1\nLEGACYNOFILLER=1\nLEGACYMISSINGPAGES=" + pagesAfter0,
         &isp_, -1, 0, 0x41, 6, 0xB4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadInMpisp(c.keys);
        Bytes image = *c.image;
        // The copy is really cut or grown, with zeros added, so the pointer and the size given to
        // the engine agree. It lives until the end of the loop body, past the download that reads
        // it.
        if (c.imageSize >= 0) image.resize(c.imageSize);
        Job().ISPImage = image.data();
        Job().ISPImageSize = static_cast<int>(image.size());
        Drive(1)->ClearCommands();
        EXPECT_EQ(c.result, engine_->DownloadISP());
        EXPECT_EQ(c.errorCode, Job().ErrorCode);
        EXPECT_EQ(c.sub, Job().SubErrorCode);
        EXPECT_EQ(c.item, Job().ItemCode);
        // A refused erase counts as sent too, because its data phase reached the drive.
        EXPECT_EQ(c.erased, !DataPhases(0x0C).empty());
    }
    // Both blocks were programmed by their whole numbers.
    LoadInMpisp("LEGACYISPBLOCKS=0102 0203\n");
    ASSERT_EQ(1, engine_->DownloadISP());
    EXPECT_EQ(0, memcmp(FlashPage(0x102, 0).data(), isp_.data(), 1024));
    EXPECT_EQ(0, memcmp(FlashPage(0x203, 0).data(), isp_.data(), 1024));
    // Block 0103h is what the second block's low byte would give with the first block's high byte.
    // It must stay empty.
    EXPECT_TRUE(FlashPage(0x103, 0).empty());
}

// Page 3 is listed as missing in a layout with one unit. Either way the image skips it; the reply
// decides whether the page is still programmed with filler or left alone.
TEST_F(LegacyDownloadTest, SkippedPagesGetTheFillerUnlessTheReplySaysNone) {
    for (int noFiller : {0, 1}) {
        SCOPED_TRACE(noFiller);
        LoadInMpisp("LEGACYUNITS=1 1\nLEGACYPAGETABLE=1\nLEGACYMISSINGPAGES=3\nLEGACYNOFILLER=" +
                    std::to_string(noFiller) + "\n");
        Drive(1)->ClearCommands();
        ASSERT_EQ(1, engine_->DownloadISP());
        const Bytes page3 = FlashPage(2, 3);
        if (noFiller) {
            EXPECT_TRUE(page3.empty());
        } else {
            ASSERT_FALSE(page3.empty());
            // The fixture replaces the filler generator with a constant 5Ah, so the whole page can
            // be compared.
            EXPECT_EQ(Bytes(page3.size(), 0x5A), page3);
        }
        // The read-back leaves page 3 out and reads one page more.
        const int pages = (static_cast<int>(isp_.size()) - 1024 + 16383) / 16384 + 1;
        // The default page is 32 sectors, or 16384 bytes, and the CID page takes one of its own. A
        // body of 16385 bytes would need two data pages, so three in all and six reads over both
        // blocks. The one subtracted is the information page, which is read with the same
        // sub-command 0Ah before the blocks are touched.
        EXPECT_EQ(static_cast<size_t>(2 * pages), DataPhases(0x0A).size() - 1);
    }
}

TEST_F(LegacyDownloadTest, FirstBlockMismatchWritesItsFileAndFails) {
    MakeOutputFolders();
    // The second program of the first block stores one byte changed.
    LoadInMpisp("LEGACYFLIP=2\n");
    Job().DumpForLinuxTool = 1;
    EXPECT_EQ(0, engine_->DownloadISP());
    EXPECT_EQ(0x41, Job().ErrorCode);
    EXPECT_EQ(0x0A, Job().SubErrorCode);
    EXPECT_EQ(0x26, Job().ItemCode);
    // The file is named after the block number and holds what was read back from flash, not what
    // was sent. That is why its length equals the image's while its bytes differ.
    const std::string fail = Read("Fail_ISPBlock02.bin");
    ASSERT_EQ(isp_.size(), fail.size());
    EXPECT_NE(0, memcmp(fail.data(), isp_.data(), isp_.size()));
    // The download ends at the first block that differs, so no file appears for the second.
    EXPECT_FALSE(mp::FileExists(Home() + "/Fail_ISPBlock03.bin"));
    // Both files may hold a drive's PSID: owner only.
    for (const char* f : {"/Fail_ISPBlock02.bin", "/File For Linux Tool/ISP.bin"}) {
        struct stat st {};
        ASSERT_EQ(0, stat((Home() + f).c_str(), &st)) << f;
        // The mask drops the file type bits that stat returns along with the permissions.
        EXPECT_EQ(0600u, st.st_mode & 0777) << f;
    }
    // This dump holds the image as it was given to the download, without the changed byte.
    EXPECT_EQ(std::string(isp_.begin(), isp_.end()), Read("File For Linux Tool/ISP.bin"));
}

TEST_F(LegacyDownloadTest, FailedPageProgramDataPhaseFailsTheCommand) {
    LoadInMpisp("LEGACYFAILSUB=0B 1\n");
    // A page program built by hand: byte 1 is the sub-command, byte 3 the block and byte 11 the
    // number of sectors, which has to match the 32 x 512 bytes of data.
    uint8_t sector[512] = {0xF1, 0x0B, 0, 2, 0};
    sector[8] = 0x01;
    sector[11] = 32;
    memset(sector + 256, 0xE4, 64);
    sector[257] = 0;
    const Bytes data(32 * 512, 0x11);
    // The failed data phase must come back as 0. If it were reported as a success, DownloadISP
    // would go on as though the page had been stored.
    EXPECT_EQ(0, SCSICommandWrite(engine_.get(), sector, data.data(), data.size()));
    // The same command whose data phase arrives is stored.
    EXPECT_EQ(1, SCSICommandWrite(engine_.get(), sector, data.data(), data.size()));
    EXPECT_EQ(data, FlashPage(2, 0));
    // In the download the first page's failed write is the first block's failure.
    LoadInMpisp("LEGACYFAILSUB=0B 1\n");
    EXPECT_EQ(0, engine_->DownloadISP());
    EXPECT_EQ(0x42, Job().ErrorCode);
    EXPECT_EQ(7, Job().SubErrorCode);
}

// Elsewhere in these tests reads carry the class byte F0h and writes F1h. Here the two are swapped
// on purpose: the data has to move the way the sub-command needs, whatever the class byte is.
TEST_F(LegacyDownloadTest, DirectionComesFromTheCommand) {
    LoadInMpisp("");
    // A page program in the read class still goes out, and reads back what it stored.
    uint8_t sector[512] = {0xF0, 0x0B, 0, 2, 0};
    sector[8] = 0x01;
    sector[11] = 32;
    memset(sector + 256, 0xE4, 64);
    sector[257] = 0;
    const Bytes data(32 * 512, 0x6D);
    ASSERT_EQ(1, SCSICommandWrite(engine_.get(), sector, data.data(), data.size()));
    // The read asks for 33 sectors, one more than was programmed, so only the first 32 are
    // compared.
    const uint8_t read[16] = {0xF0, 0x0A, 0, 2, 0, 0, 0, 0, 0x05, 0, 0, 33};
    Bytes back(33 * 512);
    ASSERT_EQ(1, SCSICommandRead(engine_.get(), read, back.data(), back.size()));
    EXPECT_EQ(data, Bytes(back.begin(), back.begin() + data.size()));
    // The self-test reads come in whatever their class byte says.
    for (uint8_t sub : {0xBC, 0xBD, 0xBE}) {
        const uint8_t block[16] = {0xF1, sub, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        uint8_t reply[512];
        EXPECT_EQ(1, SCSICommandRead(engine_.get(), block, reply, 512)) << int(sub);
    }
}

// Without the long-write scope the start keeps its 60 seconds even though the setting is 5000.
// Inside the scope the larger of 3000 and the setting counts: 600 gives 3000, and 5000 stays 5000.
TEST_F(LegacyDownloadTest, LongStartWaitsTheLongerOfItsTimeouts) {
    const int saved = g_InitCardTimeoutSec;
    struct Case {
        bool longWrite;
        int initCard;
        uint32_t timeout;
    } cases[] = {{false, 5000, 60}, {true, 600, 3000}, {true, 5000, 5000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initCard);
        Load();
        Images();
        g_InitCardTimeoutSec = c.initCard;
        Drive(1)->ClearCommands();
        {
            // The pointer makes the scope optional. The inner block ends it before the check that
            // follows, which expects the global flag to be 0 again.
            std::unique_ptr<LegacyLongWriteScope> scope;
            if (c.longWrite) scope = std::make_unique<LegacyLongWriteScope>();
            ASSERT_EQ(1, engine_->DownloadMPISP());
        }
        EXPECT_EQ(0, g_LongVendorWrite);
        // The start's command sector, its data phase and its check read.
        std::vector<uint32_t> timeouts;
        const auto cmds = Drive(1)->Commands();
        // Finds the start's command sector by its first two bytes and takes its time-out with
        // those of the next two commands. All three must agree; if fewer were sent, the vector is
        // shorter and the compare fails.
        for (size_t i = 0; i < cmds.size(); ++i)
            if (cmds[i].cdb[0] == 0x2A && cmds[i].data.size() >= 2 && cmds[i].data[0] == 0xF1 &&
                cmds[i].data[1] == 0x28)
                for (size_t k = i; k < i + 3 && k < cmds.size(); ++k)
                    timeouts.push_back(cmds[k].timeoutSeconds);
        EXPECT_EQ(std::vector<uint32_t>(3, c.timeout), timeouts);
    }
    // The setting is global and would otherwise carry over into later tests.
    g_InitCardTimeoutSec = saved;
}

// Goes through Begin like a real run instead of calling a step directly. The stage is read only
// after WaitDone, when the run is over. Stage 1 at the end shows that the MPISP is started even
// with no step switched on, and that no ISP is booted.
TEST_F(LegacyDownloadTest, MpRunWithEverySwitchOffLeavesTheDriveInMpisp) {
    Load();
    Images();
    mp::RecordingPortListSink list;
    Job().PortList = &list;
    Job().RowIndex = 0;
    ASSERT_EQ(1, engine_->Begin());
    ASSERT_TRUE(legacytest::WaitDone(*engine_)) << "the engine never set Done";
    EXPECT_EQ(0, Job().ErrorCode);
    EXPECT_EQ(0xF0, Job().StageCode);
    EXPECT_EQ(1, Drive(1)->Stage());
}

}  // namespace
