/*
 * Checks how a configuration, its switches and a flash record become bytes in the firmware images.
 * The simpler tests set fields of one ImagePatcher, run a single fill on a plain buffer and
 * compare bytes at fixed offsets. The image tests first compose real images on a copied station,
 * load its configuration over the defaults and patch in-memory copies, so that two results can be
 * compared byte by byte. The patcher keeps state between calls, since fills update its capacity
 * and flash record, so the order of calls within a test matters.
 */
#include "config/image_patch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "config/css_compose.h"
#include "config/css_image.h"
#include "platform/file_io.h"
#include "support/station_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Googletest builds a new fixture for each test, so the patcher starts afresh there, but within
// one test it carries its state from fill to fill.
class ImagePatchTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        p_.cfg = DefaultConfigValues();
        // Byte 64 of the record is the maker byte. 0x2C is a maker the fill knows, so a test that
        // counts messages starts from none.
        p_.flash.bytes[64] = 0x2C;
    }
    std::string Text(const uint8_t* p, size_t n) { return std::string(p, p + n); }

    ImagePatcher p_;
};

TEST_F(ImagePatchTest, CapacityFromTheConfiguration) {
    // The larger sizes follow 97696368 + 1953504 * (GB - 50) sectors: 240 GB gives 97696368 +
    // 1953504 * 190 = 468862128, and 32 GB uses the same rule with -18. Type 2 takes the manual
    // text as a sector count, while type 3 takes it as GB. TCG adds 565248 sectors to the 240 GB
    // case but nothing to a capacity of zero. The last row needs the 64-bit suffix because its
    // product exceeds 32 bits.
    const struct {
        int type, size;
        const char* manual;
        int tcg;
        uint64_t sectors;
    } cases[] = {
        {1, 4, "", 0, 468862128},  {1, 4, "", 1, 469427376},
        {3, 0, "32", 0, 62533296}, {3, 0, "240", 0, 468862128},
        {4, 0, "", 0, 62522712},   {4, 1, "", 0, 97696368},
        {0, 0, "", 1, 0},          {0, 3, "", 0, 989855744},
        {2, 0, "1000", 0, 1000},   {1, 17, "", 0, 97696368ull + 1953504ull * 4046},
    };
    for (const auto& c : cases) {
        p_.cfg.CAPACITYTYPE = c.type;
        p_.cfg.DISKSIZE = c.size;
        strcpy(p_.cfg.MANUALCAP, c.manual);
        p_.cfg.TCG = c.tcg;
        // A value that no row expects is planted first, so the row expecting 0 proves that the
        // capacity was written and not merely left alone.
        p_.capacity = 12345;
        p_.ComputeCapacity();
        EXPECT_EQ(c.sectors, p_.capacity) << c.type << "/" << c.size << "/" << c.manual;
    }
    // A choice outside the lists keeps the capacity of the last fill.
    p_.cfg.TCG = 0;
    p_.cfg.CAPACITYTYPE = 1;
    p_.cfg.DISKSIZE = 28;
    p_.capacity = 12345;
    p_.ComputeCapacity();
    EXPECT_EQ(12345u, p_.capacity);
}

// One area buffer is reused for several fills, so the later checks also prove that bits and bytes
// of an earlier fill are cleared.
TEST_F(ImagePatchTest, ParameterAreaFill) {
    Bytes area(kMpAreaMinBytes, 0);
    p_.cfg.CAPACITYTYPE = 1;
    p_.cfg.DISKSIZE = 4;
    strcpy(p_.cfg.MODELSTRING, "AB");
    p_.cfg.FormFactor = 2;
    area[4] = 0xA0;  // the high half is kept
    p_.cfg.SpareRatio = 9;
    p_.cfg.DRAMCLOCK = 1;
    p_.cfg.DRAMSetting = 1;
    p_.cfg.DUALDRAM = 1;
    p_.cfg.DRAMVENDOR = 3;
    p_.cfg.DRAMSize = 5;
    // The text is decimal: 4194304 is 0x400000, stored low byte first as 00 00 40 00 at bytes
    // 26..29.
    strcpy(p_.cfg.SLCCACHESIZE, "4194304");
    p_.FillMPISPParamBlock(area.data());
    // 240 GB is 468862128 sectors, or 0x1BF244B0, stored low byte first in five bytes.
    EXPECT_EQ((Bytes{0xB0, 0x44, 0xF2, 0x1B, 0x00}), Bytes(area.begin() + 8, area.begin() + 13));
    EXPECT_EQ(0x02, area[1] & 0x02);
    // Model text is padded with spaces to 40 characters and then swapped in pairs, so "AB" is
    // stored as "BA".
    EXPECT_EQ("BA" + std::string(38, ' '), Text(area.data() + 96, 40));
    // Only the low half takes the form factor: 0xA0 with 2 gives 0xA2.
    EXPECT_EQ(0xA2, area[4]);
    // The spare ratio is stored one higher than its setting, 9 as 10.
    EXPECT_EQ(10, area[53]);
    EXPECT_EQ(0x01 | 1 << 3 | 0x20, area[24]);
    // The DRAM size 5 goes into the high half and the vendor 3 into the low half.
    EXPECT_EQ(0x53, area[25]);
    EXPECT_EQ((Bytes{0x00, 0x00, 0x40, 0x00}), Bytes(area.begin() + 26, area.begin() + 30));
    EXPECT_EQ(Bytes(8, 0xFF), Bytes(area.begin() + 16, area.begin() + 24));  // no CE masks

    // Pretest option bits with the UFD conversion switch.
    p_.sw.ENABLECONVERTUFDINFO = 1;
    // The options run in this order on one buffer, so 0x04 has to disappear when 0x81 is written,
    // and bit 0 has to disappear again for 0x90.
    for (auto [option, byte2] : {std::pair{2, 0x04}, std::pair{0, 0x81}, std::pair{3, 0x90}}) {
        p_.cfg.PRETEST_OPTION = option;
        p_.FillMPISPParamBlock(area.data());
        EXPECT_EQ(byte2, area[2]) << option;
    }

    // No capacity: bit 1 clear and nothing added for TCG.
    p_.cfg.CAPACITYTYPE = 0;
    p_.cfg.DISKSIZE = 0;
    p_.cfg.TCG = 1;
    // The area still holds the 240 GB capacity and its flag, so the fill must actively write zeros
    // here.
    p_.FillMPISPParamBlock(area.data());
    EXPECT_EQ(0, area[1] & 0x02);
    EXPECT_EQ(Bytes(5, 0), Bytes(area.begin() + 8, area.begin() + 13));
}

// The fill first changes the patcher's own flash record and then copies it into the area, where
// record byte n lands at n + 112: 179 at 291, 189 at 301 and 194 at 306. Both places are checked
// because later users of the record depend on the change as well.
TEST_F(ImagePatchTest, ParameterAreaUpdatesTheFlashRecord) {
    Bytes area(kMpAreaMinBytes, 0);
    p_.sw.ShowManualFlashDriving = 1;
    p_.cfg.ManualFlashDriving = 1;
    p_.cfg.ManualFlashDrivingValue = 2;
    p_.sw.ShowFLASHODT_RW = 1;
    // The two ODT values differ so that a mix-up shows: the read value 1 takes the high half and
    // the other value 2 the low half, giving 0x12.
    p_.cfg.FLASHODT = 2;
    p_.cfg.FLASHODT_R = 1;
    p_.sw.ShowOutputDriveStrength = 1;
    p_.cfg.ODS_VALUE = 4;
    // Both low bits are set beforehand, so the fill must clear bit 1 as well as keep bit 0: 4 << 4
    // | 1 = 0x41.
    p_.flash.bytes[194] = 0x03;
    p_.FillMPISPParamBlock(area.data());
    EXPECT_EQ(Bytes(8, 0x88), Bytes(p_.flash.bytes + 179, p_.flash.bytes + 187));
    EXPECT_EQ(Bytes(8, 0x88), Bytes(area.begin() + 291, area.begin() + 299));
    EXPECT_EQ(0x12, p_.flash.bytes[189]);
    EXPECT_EQ(0x12, area[301]);
    EXPECT_EQ(0x41, p_.flash.bytes[194]);  // maker 0x2C: bit 0; strength code 4 on top
    EXPECT_EQ(0x41, area[306]);
    EXPECT_TRUE(messages_.Entries().empty());

    // An unknown maker is reported and gets neither bit.
    p_.flash.bytes[64] = 0x9B;
    p_.flash.bytes[194] = 0x03;
    // The maker is checked even with the drive-strength switch off, so the message still appears
    // and both low bits are cleared.
    p_.sw.ShowOutputDriveStrength = 0;
    p_.FillMPISPParamBlock(area.data());
    EXPECT_EQ(0, p_.flash.bytes[194] & 0x03);
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("New Flash Vendor 9B, Please Contact Rivten team to check OutputDriveStength",
              messages_.Entries()[0].text);
}

TEST_F(ImagePatchTest, CidBlockTextsAndOptions) {
    // The CID block starts as 0xAB so that a byte the fill clears can be told from one it never
    // touches.
    Bytes cid(kCidBlockBytes, 0xAB), idf(kIdentifyBytes, 0);
    strcpy(p_.cfg.VENDORSPECIFIC, "ABC");
    // The serial is read from the patcher's own field, which this test sets directly.
    strcpy(p_.serial, "AB12");
    p_.sw.SNALIGNRIGHT = 1;
    p_.cfg.AdjustTemperatureValue = -5;
    p_.cfg.ENEARLYMOVERETIRE = 1;
    p_.cfg.EarlyMoveTH = 1;
    p_.cfg.EarlyRetireTH = 5;
    p_.cfg.RDTMT1SystemClock = 29;
    p_.cfg.MaxSATAspeed = 2;
    p_.PatchCIDBlock(cid.data());
    p_.FillIdentifyBlock(idf.data());
    // This points into the CID buffer, so it also sees the bytes written by the later refill of
    // the option block.
    const uint8_t* o = cid.data() + kCidOptionOffset;

    // A text of odd length gets one space before the pair swap, so "ABC" becomes "BA" and " C";
    // the bytes after it are zero.
    EXPECT_EQ((Bytes{'B', 'A', ' ', 'C', 0, 0}), Bytes(cid.begin() + 192, cid.begin() + 198));
    EXPECT_EQ((Bytes{'B', 'A', ' ', 'C', 0, 0}), Bytes(idf.begin() + 258, idf.begin() + 264));
    // Right alignment puts the 16 spaces in front, and the pair swap then turns "AB12" into
    // "BA21".
    const std::string serial = std::string(16, ' ') + "BA21";
    EXPECT_EQ(serial, Text(cid.data() + 268, 20));
    EXPECT_EQ(serial, Text(idf.data() + 20, 20));
    // A negative temperature is stored as sign and magnitude, not two's complement: -5 becomes
    // 0x80 | 5. The next check makes sure the conversion leaves the configuration value unchanged.
    EXPECT_EQ(0x85, o[106]);
    EXPECT_EQ(-5, p_.cfg.AdjustTemperatureValue);
    EXPECT_EQ(0xFF, o[42]);
    EXPECT_EQ(4, o[43]);
    EXPECT_EQ(0x20, o[30]);
    EXPECT_EQ(0x00, o[31]);
    // The buffer's 0xAB has bit 3 set, so speed 2 must clear it here while setting the three speed
    // bits in IDENTIFY.
    EXPECT_EQ(0, o[2] & 0x0C);
    EXPECT_EQ(0x0E, idf[152] & 0x0E);
    EXPECT_EQ(Bytes(32, 0), Bytes(cid.begin() + 53, cid.begin() + 85));  // empty PSID
    EXPECT_EQ(0x40, cid[352]);

    // Speeds 0 and 1 set their bit and the IDENTIFY speed bits.
    p_.cfg.MaxSATAspeed = 0;
    p_.FillCIDOptionBlock(cid.data() + kCidOptionOffset);
    p_.FillIdentifyBlock(idf.data());
    EXPECT_EQ(0x04, o[2] & 0x0C);
    EXPECT_EQ(0x02, idf[152] & 0x0E);
}

// The SMART bits of option byte 111 as the fill writes them: under either switch each key
// gives its bit, except that the SMART dialog's switch always writes 0x5 as 0 (its dialog never
// sets it); with neither switch the bits keep what the image had.
TEST_F(ImagePatchTest, SmartBitsOfTheOptionBlock) {
    // The rows show which key owns which bit: Smart5Be0 bit 0, SmartC4Be0 bit 1 and SmartC3Be0 bit
    // 2. With both switches on, keys 1, 1, 0 give 0x02, so the SMART dialog's rule wins for bit 0.
    // Starting values of 0x07 prove that a key of 0 clears its bit.
    const struct {
        int marwick, smartOption;
        int smart5, c4, c3;
        uint8_t before, bits;  // byte 111's bits 0..2 before and after the fill
    } cases[] = {
        {1, 0, 1, 1, 1, 0x00, 0x07}, {1, 0, 1, 0, 0, 0x07, 0x01}, {0, 1, 1, 1, 1, 0x00, 0x06},
        {0, 1, 1, 0, 0, 0x07, 0x00}, {1, 1, 1, 1, 0, 0x00, 0x02}, {0, 0, 1, 1, 1, 0x02, 0x02},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "MarwickLog " << c.marwick << " ShowSmartOption "
                                        << c.smartOption << " keys " << c.smart5 << c.c4 << c.c3);
        p_.sw.MarwickLog = c.marwick;
        p_.sw.ShowSmartOption = c.smartOption;
        p_.cfg.Smart5Be0 = c.smart5;
        p_.cfg.SmartC4Be0 = c.c4;
        p_.cfg.SmartC3Be0 = c.c3;
        Bytes o(256, 0);
        o[111] = c.before;
        p_.FillCIDOptionBlock(o.data());
        EXPECT_EQ(c.bits, o[111] & 0x07);
    }
}

TEST_F(ImagePatchTest, SignedModeKeepsDeliveredRdtBytesUnlessAsked) {
    // Bytes the delivered image may already carry for RDT. With Fennix set they must keep the
    // filler 0xAB although the configuration holds other values.
    const size_t rdtBytes[] = {56, 57, 58, 59, 61, 62, 63, 66, 67, 75, 107};
    p_.cfg.RDTHours = 3;
    p_.cfg.RDTLoops = 2;
    p_.cfg.RDTSLCErrBitsTH = 4;
    p_.cfg.DoRDT = 1;
    strcpy(p_.cfg.TLCSamplingDWellTime, "00000500");
    p_.sw.Fennix = 1;
    Bytes o(256, 0xAB);
    p_.FillCIDOptionBlock(o.data());
    for (size_t b : rdtBytes) EXPECT_EQ(0xAB, o[b]) << b;
    // Only bits 1..3 of this byte are covered by the rule, so its other bits are left out of the
    // check.
    EXPECT_EQ(0xAB & 0x0E, o[74] & 0x0E);
    EXPECT_EQ(0xAB, o[202]);

    // The second fill runs on the same buffer, so the new values must replace the 0xAB filler
    // completely, including the old bits of byte 74.
    p_.sw.WriteFennixNewRDTOption = 1;
    p_.FillCIDOptionBlock(o.data());
    EXPECT_EQ(3, o[56]);
    EXPECT_EQ(2, o[66]);
    // The SLC error-bit threshold is stored one higher than its setting, 4 as 5.
    EXPECT_EQ(5, o[107]);
    EXPECT_EQ(0x04, o[74] & 0x0E);
    // The eight characters are read as hex pairs in text order, so "00000500" gives 00 00 05 00; a
    // little-endian number would have given 00 05 00 00.
    EXPECT_EQ((Bytes{0x00, 0x00, 0x05, 0x00}), Bytes(o.begin() + 202, o.begin() + 206));
    EXPECT_EQ((Bytes{0x00, 0x01}), Bytes(o.begin() + 130, o.begin() + 132));
}

TEST_F(ImagePatchTest, CidPageAndClockCodes) {
    Bytes page(kCidPageBytes, 0);
    // Signal n lands at page byte n + 1, so entries 0 and 6 show up at bytes 1 and 7.
    p_.sataSignal[0] = 0x15;
    p_.sataSignal[6] = 0x03;
    p_.sw.ShowGUID = 1;
    strcpy(p_.cfg.GUIDSTR, "0123456789ABCDEF0011223344556677");
    strcpy(p_.cfg.SmartVendorID, "7");
    p_.FillCIDPage(page.data());
    EXPECT_EQ(0x15, page[1]);  // remembered values without the SATA switch
    EXPECT_EQ(0x03, page[7]);
    // The GUID text is read as hex and its bytes are swapped in pairs: 01 23 45 67 becomes 23 01
    // 67 45.
    EXPECT_EQ((Bytes{0x23, 0x01, 0x67, 0x45}), Bytes(page.begin() + 16, page.begin() + 20));
    EXPECT_EQ(7, page[998]);
    EXPECT_EQ("TY4810AA CIDPAGE", Text(page.data() + 1008, 16));

    // With the switch on, the configuration replaces the remembered signals, so byte 7 goes from 3
    // to 5. The amplitude text is read as decimal.
    p_.sw.ShowSataSignalAdjustment = 1;
    strcpy(p_.cfg.SataTxAmplitudeGen3, "100");
    p_.cfg.SataRxEqualizer = 5;
    p_.FillCIDPage(page.data());
    EXPECT_EQ(100, page[6]);
    EXPECT_EQ(5, page[7]);

    // Code 0x192 does not fit in one byte. The indexes 36 and -1 both fall back to 0x20, so a bad
    // index still yields a code.
    EXPECT_EQ(0x192, ImagePatcher::ClockCode(0));
    EXPECT_EQ(0x2C, ImagePatcher::ClockCode(35));
    EXPECT_EQ(0x20, ImagePatcher::ClockCode(36));
    EXPECT_EQ(0x20, ImagePatcher::ClockCode(-1));
}

// Composed images of the sample station, patched in memory with the sample configuration and
// with one key changed: only that key's bytes and the digests differ.
class ImageDiffTest : public ImagePatchTest {
protected:
    // The order matters: the base class fills in the defaults, the composer needs the copied
    // station files, and the sample configuration is then loaded over the defaults.
    void SetUp() override {
        ImagePatchTest::SetUp();
        CopySampleStation();
        CssComposer composer;
        ASSERT_EQ(1, composer.CombineAllFWBin());
        LoadConfigValues(Home() + "/Config/SSD256_25inch.ini", ConfigSwitches{}, 20, &p_.cfg);
    }
    Bytes Patched(int kind, const ImagePatcher& patcher) {
        Bytes img;
        EXPECT_EQ(mp::ReadResult::kOk,
                  mp::ReadFileBytes(Home() + "/Firmware/4810/" + CssImageFileName(kind), &img,
                                    kCssWorkBufferSize));
        // Patching changes the patcher's own record and capacity, so it runs on a copy. The
        // baseline and the changed run then start from the same state and differ only in the key
        // under test.
        ImagePatcher copy = patcher;
        EXPECT_EQ(1, copy.PatchImage(kind, img.data(), img.size()));
        return img;
    }
    // Offsets that differ, outside the head (the digests live there).
    std::set<size_t> Diff(const Bytes& a, const Bytes& b) {
        // The head is skipped because its digests change with any patched byte and would hide the
        // result. Both images come from the same composed file, so looping over the size of the
        // first is enough.
        std::set<size_t> d;
        for (size_t i = kCssHeadSize; i < a.size(); ++i)
            if (a[i] != b[i]) d.insert(i);
        return d;
    }
};

TEST_F(ImageDiffTest, OneKeyChangesExactlyItsBytes) {
    // Despite its name this holds the whole patched ISP image. The offsets are worked out from its
    // section table and header lengths, so the test follows the layout rather than fixed numbers.
    const Bytes ispHead = Patched(kCssKindIsp, p_);
    const SectionLayout cidLayout = GetSectionLayout(ispHead.data() + 1024);
    const size_t cid = 1024 + cidLayout.headerLen;
    const size_t ispSection = CSSImage::EntryOffset(ispHead.data(), 1);
    const size_t identify =
        ispSection + GetSectionLayout(ispHead.data() + ispSection).headerLen + kIdentifyIspOffset;

    ImagePatcher changed = p_;
    strcpy(changed.cfg.MODELSTRING, "SATA SSD 256GB X");
    // Characters 14 and 15 become " X"; pair-swapped, only byte 14 of each model field moves.
    EXPECT_EQ((std::set<size_t>{cid + 296 + 14, identify + 54 + 14}),
              Diff(ispHead, Patched(kCssKindIsp, changed)));

    changed = p_;
    changed.cfg.DIPMSetupTime = 51;
    EXPECT_EQ((std::set<size_t>{cid + kCidOptionOffset + 52}),
              Diff(ispHead, Patched(kCssKindIsp, changed)));

    const Bytes mp = Patched(kCssKindMp, p_);
    const size_t mpisp = CSSImage::EntryOffset(mp.data(), 1);
    changed = p_;
    changed.cfg.SpareRatio = 19;
    EXPECT_EQ((std::set<size_t>{mpisp + kMpAreaSectionOffset + 53}),
              Diff(mp, Patched(kCssKindMp, changed)));
    changed = p_;
    changed.cfg.DRAMSize = 6;
    // The DRAM size is stored twice, in the first section of the MP image and in the parameter
    // area, and both copies have to move together.
    EXPECT_EQ((std::set<size_t>{CSSImage::EntryOffset(mp.data(), 0) + 12,
                                mpisp + kMpAreaSectionOffset + 25}),
              Diff(mp, Patched(kCssKindMp, changed)));

    // The patched images carry the marker, the flash record and fresh digests.
    const SectionLayout m = GetSectionLayout(mp.data() + mpisp);
    EXPECT_EQ("TYXSSDRetryTable",
              Text(mp.data() + mpisp + m.headerLen + m.mpispSize + kRetryMarkerPretestOffset, 16));
    // Recomputing the digests of an already patched image must change nothing, which proves that
    // patching computes them after its last write.
    Bytes check = mp;
    ASSERT_EQ(1, UpdateSectionDigests(check.data(), check.size()));
    EXPECT_EQ(check, mp);
}

TEST_F(ImageDiffTest, ShimOnlyGetsItsDigestAndShortImagesAreRefused) {
    Bytes shim;
    ASSERT_EQ(mp::ReadResult::kOk,
              mp::ReadFileBytes(Home() + "/Firmware/4810/Shim4810.bin", &shim, kCssWorkBufferSize));
    Bytes patched = Patched(kCssKindShim, p_);
    // Nothing outside the head may change in a shim, while the 32 digest bytes inside the head
    // must.
    EXPECT_TRUE(Diff(shim, patched).empty());
    EXPECT_NE(0, memcmp(shim.data() + 656 + 16, patched.data() + 656 + 16, 32));

    Bytes isp = Patched(kCssKindIsp, p_);
    // The page would start inside the buffer but run past its end, so a check of the start offset
    // alone would not catch this.
    isp.resize(kCidPageFileOffset + 100);  // cut before the CID page
    // PatchImage is called directly because the Patched helper expects success.
    ImagePatcher copy = p_;
    EXPECT_EQ(0, copy.PatchImage(kCssKindIsp, isp.data(), isp.size()));
    EXPECT_EQ("ISP4810.bin has no room for its CID page, please check.",
              messages_.Entries().back().text);
}

}  // namespace
