// The ID-table steps: the WWN rules, Write ID Table into the image, the WWN failure log, and
// Keep / Write / Check ID Table against the simulated older controller.
#include "legacy/legacy_id_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/run_globals.h"
#include "legacy/legacy_device_test.h"
#include "legacy/legacy_download.h"
#include "legacy/legacy_golden.h"
#include "legacy/legacy_isp_update.h"
#include "legacy/legacy_maintenance.h"
#include "legacy/legacy_tables.h"
#include "sim/firmware_pieces.h"
#include "support/hex_lines.h"
#include "support/station_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 2023-02-14 12:00 UTC, a Tuesday of week 7 ("%U").
constexpr int64_t kWeek7Of2023 = 1676376000;

// Each prefix has seven hex digits, so a rule adds nine more to reach the sixteen of a WWN. The
// lower-case value is deliberate: 5abcdef must give the same bytes as 5ABCDEF. The date rule has
// no key of its own and takes the prefix of the digits rule.
const char kPrefixes[] =
    "[WWNRULE]\nWWNPrefixSerial9=5abcdef\nWWNPrefixSerialDigits=5001122\n"
    "WWNPrefixSerialTail=5A0B0C0\n";

// Sixteen digits as IDENTIFY bytes 216..223 (each word little-endian).
Bytes WwnBytes(const char* digits16) {
    // The first word of "5ABCDEF456789ABC" is 5ABCh and is stored as BC 5A, the next as F0h-free
    // pair F4 DE. The text must hold sixteen hex digits, because stoul throws on a word that does
    // not start with one.
    Bytes out(8);
    for (int k = 0; k < 4; ++k) {
        const std::string word(digits16 + 4 * k, 4);
        const unsigned v = std::stoul(word, nullptr, 16);
        out[2 * k] = static_cast<uint8_t>(v);
        out[2 * k + 1] = static_cast<uint8_t>(v >> 8);
    }
    return out;
}

// A text as an ATA string field: padded to width, every pair exchanged.
std::string Ata(std::string text, size_t width, char pad = ' ') {
    // resize also cuts a text longer than width. "F12" at width 8 is first padded with five blanks
    // and then becomes "1F 2" and four blanks. With an odd width the last character would stay
    // where it is.
    text.resize(width, pad);
    for (size_t i = 0; i + 1 < width; i += 2) std::swap(text[i], text[i + 1]);
    return text;
}

// Gives each test a week 7 clock, valid prefixes and a fresh ISP image that the job of t_ points
// into. The job holds a raw pointer, so a test that assigns image_ anew must set ISPImage again
// before the next write.
class LegacyIdTableTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        Put("RAR_UD/Setting.set", kPrefixes);
        Put("Log file/.keep", "");
        // The date rule builds digits from the clock, so a fixed time is needed for a fixed
        // expected WWN.
        clock_.SetUnixSeconds(kWeek7Of2023);
        image_ = mpsim::MakeLegacyIspImage();
        t_.Job.ISPImage = image_.data();
        t_.Job.ISPImageSize = static_cast<int>(image_.size());
    }
    Bytes Wwn() const {
        const uint8_t* p = image_.data() + kLegacyIspIdentifyOffset + kLegacyIdWwnOffset;
        return Bytes(p, p + 8);
    }
    // The field is cleared first, since a shorter serial would otherwise keep the tail of the one
    // before. At most 21 characters are copied, and a serial that long has no terminator among
    // them.
    void Serial(const char* s) {
        memset(t_.Job.SerialNumber, 0, sizeof(t_.Job.SerialNumber));
        memcpy(t_.Job.SerialNumber, s, strnlen(s, 21));
    }
    Bytes image_;
    TY6395Test t_;
};

// Runs one rule at a time on a fresh engine and image and compares the eight bytes written. Serial
// 9 takes the last nine characters, fills a short serial with zeros on the left and turns a
// character that is no hex digit into 0: "XYZ12345678Z" gives 123456780. The digits rule takes
// s[3], s[4], s[6] and s[14..19], which in its case reads 1, 2, 3 and 456789.
TEST_F(LegacyIdTableTest, WwnRules) {
    struct Case {
        const char* name;
        // A pointer to the switch member lets one loop body turn on a different rule for each
        // case.
        int TY6395Settings::*rule;
        const char* serial;
        const char* wwn;  // the sixteen digits written
    } cases[] = {
        {"serial 9", &TY6395Settings::WWNRuleSerial9, "SN0123456789ABC", "5ABCDEF456789ABC"},
        {"serial 9, short serial", &TY6395Settings::WWNRuleSerial9, "aB12", "5ABCDEF00000AB12"},
        {"serial 9, other characters", &TY6395Settings::WWNRuleSerial9, "XYZ12345678Z",
         "5ABCDEF123456780"},
        {"serial 9, whole field", &TY6395Settings::WWNRuleSerial9, "ABCDEFGHIJKL123456789",
         "5ABCDEF123456789"},
        {"digits", &TY6395Settings::WWNRuleSerialDigits, "XXX12Y3XXXXXXX456789",
         "5001122123456789"},
        // w7, w8 = week 07, w9 = 3 (2023), 2, 9, then s[16..19] with 0 for 'Z'.
        {"date", &TY6395Settings::WWNRuleDate, "XXXXXXXXXXXXXXXX1AfZ", "5001122073291AF0"},
        {"tail", &TY6395Settings::WWNRuleSerialTail, "ABCDEFGH1234", "5A0B0C0000001234"},
        {"tail past the serial", &TY6395Settings::WWNRuleSerialTail, "ABCDEFGH12",
         "5A0B0C0000001200"},
        {"from text", &TY6395Settings::WWNFromText, "", "0123456789ABCDEF"},
        {"from bytes", &TY6395Settings::WWNFromBytes, "", "5F00112233445566"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TY6395Test t;
        t.Job.*c.rule = 1;
        // These two values place the tail rule's digits: the last 4 of 12 characters are s[8..11].
        // "ABCDEFGH12" ends at s[9], so the two zero bytes after it count as digits 0 and the tail
        // is 1200.
        t.Job.SerialLength = 12;
        t.Job.WWNSerialDigits = 4;
        memcpy(t.Job.SerialNumber, c.serial, strnlen(c.serial, 21));
        // Both the text and the byte source are filled in every case, so the rules that build from
        // the serial also show that they leave these alone.
        memcpy(t.Job.IdTableBytes, "0123456789abcdef", 16);
        const uint8_t bytes[8] = {0x5F, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
        memcpy(t.Job.WWNBytes, bytes, 8);
        Bytes image = mpsim::MakeLegacyIspImage();
        t.Job.ISPImage = image.data();
        t.Job.ISPImageSize = static_cast<int>(image.size());
        ASSERT_EQ(1, t.WriteIDTable());
        // 70h is there after a successful write too, so the return value and not ErrorCode tells
        // success from failure.
        EXPECT_EQ(0x70, t.Job.ErrorCode);
        const uint8_t* p = image.data() + kLegacyIspIdentifyOffset + kLegacyIdWwnOffset;
        EXPECT_EQ(WwnBytes(c.wwn), Bytes(p, p + 8));
    }
}

// The 16-byte form exchanges each pair and turns a zero byte into a blank: A B 0 D becomes "BAD ".
// When both byte switches are on, the 8-byte form wins.
TEST_F(LegacyIdTableTest, SixteenByteFormAndFirstRuleWins) {
    // WWN16FromBytes: the 16 bytes in word order, a zero byte as a blank.
    t_.Job.WWN16FromBytes = 1;
    const uint8_t id[16] = {'A', 'B', 0,   'D', 'E', 'F', 'G', 'H',
                            'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'};
    memcpy(t_.Job.IdTableBytes, id, 16);
    ASSERT_EQ(1, t_.WriteIDTable());
    const uint8_t* p = image_.data() + kLegacyIspIdentifyOffset + kLegacyIdWwnOffset;
    EXPECT_EQ("BAD FEHGJILKNMPO", std::string(p, p + 16));
    // With WWNFromBytes as well only the 8-byte WWN is written.
    image_ = mpsim::MakeLegacyIspImage();
    // The assignment above may have replaced the vector's buffer, so the job's pointer is taken
    // again. The size is the same and stays.
    t_.Job.ISPImage = image_.data();
    t_.Job.WWNFromBytes = 1;
    memset(t_.Job.WWNBytes, 0x77, 8);
    ASSERT_EQ(1, t_.WriteIDTable());
    p = image_.data() + kLegacyIspIdentifyOffset + kLegacyIdWwnOffset;
    EXPECT_EQ(Bytes(8, 0x77), Bytes(p, p + 8));
    const Bytes fresh = mpsim::MakeLegacyIspImage();
    // Bytes 224..231 follow the WWN and would have been overwritten by the 16-byte form. Equality
    // with a fresh image shows that it did not run.
    EXPECT_EQ(0, memcmp(p + 8, fresh.data() + kLegacyIspIdentifyOffset + 224, 8));
    // No switch: the WWN bytes stay as the image has them.
    TY6395Test none;
    none.Job.ISPImage = image_.data();
    none.Job.ISPImageSize = t_.Job.ISPImageSize;
    ASSERT_EQ(1, none.WriteIDTable());
    EXPECT_EQ(Bytes(8, 0x77), Bytes(p, p + 8));
}

// The identity goes both to the IDENTIFY page and to a second page near the start of the image.
// Model, serial and vendor text have their pairs exchanged in both places, while the firmware
// version is exchanged in the IDENTIFY page only and stands as plain text at 344.
TEST_F(LegacyIdTableTest, IdentityFieldsInBothPages) {
    strcpy(t_.Job.ModelName, "MODEL X");
    Serial("SER123");
    strcpy(t_.Job.VendorSpecific, "VEND");
    strcpy(t_.Job.FirmwareVersion, "F12");
    strcpy(t_.Job.SecondFirmwareVersion, "S2\x7F");
    t_.Job.UseSecondFirmwareVersion = 1;
    t_.Job.GeneralConfigMode = 2;
    ASSERT_EQ(1, t_.WriteIDTable());
    const uint8_t* id = image_.data() + kLegacyIspIdentifyOffset;
    auto text = [](const uint8_t* p, int n) {
        return std::string(reinterpret_cast<const char*>(p), n);
    };
    EXPECT_EQ(0x8A, id[0]);
    EXPECT_EQ(0x84, id[1]);
    EXPECT_EQ(0x8A, image_[352]);
    EXPECT_EQ(0x84, image_[353]);
    EXPECT_EQ(Ata("F12", 8), text(id + 46, 8));
    EXPECT_EQ("F12     ", text(image_.data() + 344, 8));
    EXPECT_EQ("S2      ", text(image_.data() + 512, 8)) << "7Fh is out of range";
    EXPECT_EQ(Ata("MODEL X", 40), text(id + 54, 40));
    EXPECT_EQ(Ata("SER123", 20), text(id + 20, 20));
    // The vendor text is padded with zero bytes, unlike the other fields, which are padded with
    // blanks.
    EXPECT_EQ(std::string("EVDN") + std::string(58, '\0'), text(id + 258, 62));
    EXPECT_EQ(text(id + 54, 40), text(image_.data() + 296, 40));
    EXPECT_EQ(text(id + 20, 20), text(image_.data() + 268, 20));
    EXPECT_EQ(text(id + 258, 62), text(image_.data() + 192, 62));
    // Without a version the firmware text comes from the drive's revision; modes 0 and 1.
    const struct {
        int mode;
        uint8_t b0, b1;
    } modes[] = {{0, 0x40, 0x00}, {1, 0x4A, 0x04}, {7, 0x8A, 0x84}};
    // The same image is written again each time, so what a write leaves alone is still there from
    // the first one. Here FirmwareVersion is empty: the revision text reaches the IDENTIFY page,
    // but "F12" stays at 344. Mode 7 gives the same two bytes as mode 2.
    for (const auto& m : modes) {
        TY6395Test t;
        t.Job.ISPImage = image_.data();
        t.Job.ISPImageSize = t_.Job.ISPImageSize;
        t.Job.GeneralConfigMode = m.mode;
        strcpy(t.Job.FirmwareRevisionText, "REV1");
        ASSERT_EQ(1, t.WriteIDTable());
        EXPECT_EQ(m.b0, id[0]);
        EXPECT_EQ(m.b1, id[1]);
        EXPECT_EQ(Ata("REV1", 8), text(id + 46, 8));
        EXPECT_EQ("F12     ", text(image_.data() + 344, 8)) << "CID version kept";
    }
}

// The digits rule does not replace bad characters with 0 as the serial 9 rule does. A missing
// digit or a letter, even the hex letter A at s[3], refuses the whole write.
TEST_F(LegacyIdTableTest, DigitsRuleRefusesSerialAndLogsIt) {
    t_.Job.WWNRuleSerialDigits = 1;
    Serial("XXX12Y3XXXXXXX4567");  // 18 characters: s[18] and s[19] are zero bytes
    const Bytes before = image_;
    EXPECT_EQ(0, t_.WriteIDTable());
    EXPECT_EQ(0x7D, t_.Job.ErrorCode);
    EXPECT_EQ(0x29, t_.Job.ItemCode);
    EXPECT_EQ(before, image_);
    Serial("XXXA2Y3XXXXXXX456789");
    EXPECT_EQ(0, t_.WriteIDTable());
    const std::string log = Read("Log file/WWNFail_SN.txt");
    // The log is compared as hex lines, so line ends and other unprintable bytes count as well.
    legacytest::ExpectGolden(
        "wwn_fail_sn.txt",
        mptest::HexLines(reinterpret_cast<const uint8_t*>(log.data()), log.size()));
    EXPECT_EQ(21u + 31u, log.size());
}

// The prefix is checked before any field is written. The first settings text lacks the keys; the
// second has one value of eight characters, one of six, and one of seven with an X that is no hex
// digit.
TEST_F(LegacyIdTableTest, MissingPrefixFailsBeforeTheImageChanges) {
    const struct {
        int TY6395Settings::*rule;
        const char* key;
    } rules[] = {{&TY6395Settings::WWNRuleSerial9, "WWNPrefixSerial9"},
                 {&TY6395Settings::WWNRuleSerialDigits, "WWNPrefixSerialDigits"},
                 {&TY6395Settings::WWNRuleDate, "WWNPrefixSerialDigits"},
                 {&TY6395Settings::WWNRuleSerialTail, "WWNPrefixSerialTail"}};
    for (const char* settings : {"[WWNRULE]\n",
                                 "[WWNRULE]\nWWNPrefixSerial9=5ABCDEFG\n"
                                 "WWNPrefixSerialDigits=500112\n"
                                 "WWNPrefixSerialTail=5X0B0C0\n"})
        for (const auto& r : rules) {
            SCOPED_TRACE(r.key);
            Put("RAR_UD/Setting.set", settings);
            TY6395Test t;
            t.Job.*r.rule = 1;
            // This serial satisfies the rules, so only the prefix can cause the failure. The new
            // model name would show in the image if any field were written before the prefix
            // check.
            strcpy(t.Job.SerialNumber, "12345678901234567890");
            strcpy(t.Job.ModelName, "NEW");
            t.Job.ISPImage = image_.data();
            t.Job.ISPImageSize = static_cast<int>(image_.size());
            const Bytes before = image_;
            debug_.Clear();
            EXPECT_EQ(0, t.WriteIDTable());
            EXPECT_EQ(0x7D, t.Job.ErrorCode);
            EXPECT_EQ(0x29, t.Job.ItemCode);
            EXPECT_EQ(before, image_);
            ASSERT_EQ(1u, debug_.Lines().size());
            EXPECT_NE(std::string::npos, debug_.Lines()[0].find(r.key));
            // The failure log is for refused serials; a bad prefix is reported only by the debug
            // line that names its key.
            EXPECT_FALSE(mp::FileExists(Home() + "/Log file/WWNFail_SN.txt"));
        }
    // The company identifier's head stands in for the prefix while it is switched on.
    strcpy(g_WWNCompanyIdText, "C0FFEE");
    // The settings file still holds the bad prefixes from the loop, so the seven leading digits, 5
    // and C0FFEE, can only come from the company identifier. Both globals are reset before the
    // last check because they outlive this test.
    g_UseWWNCompanyId = 1;
    t_.Job.WWNRuleSerial9 = 1;
    Serial("123456789");
    EXPECT_EQ(1, t_.WriteIDTable());
    g_UseWWNCompanyId = 0;
    g_WWNCompanyIdText[0] = '\0';
    EXPECT_EQ(WwnBytes("5C0FFEE123456789"), Wwn());
}

TEST_F(LegacyIdTableTest, ImageWithoutIdentifyPageIsRefused) {
    // The IDENTIFY page starts at 20400h, so an image of exactly that size holds no byte of it.
    Bytes shortImage(0x20400, 0);
    t_.Job.ISPImage = shortImage.data();
    t_.Job.ISPImageSize = static_cast<int>(shortImage.size());
    EXPECT_EQ(0, t_.WriteIDTable());
    EXPECT_EQ(0x70, t_.Job.ErrorCode);
    EXPECT_EQ(0, t_.KeepIDTable());
    EXPECT_EQ(0x7A, t_.Job.ErrorCode);
}

// On the simulated older controller.
class LegacyIdTableDriveTest : public legacytest::LegacyDeviceTest {
protected:
    void SetUp() override {
        LegacyDeviceTest::SetUp();
        Put("RAR_UD/Setting.set", kPrefixes);
        // The file names must match the ConfigName "T" that Identity sets.
        Put("CID/T.ini", "[CID]\nEnableNCQ=1\nWWN=1\n");
        Put("Config/T.ini", "[TEST]\nFLASHNAME=TEST FLASH\n");
        mpisp_ = mpsim::MakeLegacyMpispImage();
    }
    // The job's identity.
    void Identity(TY6395Job& j, const char* model, const char* serial, const char* vendor) {
        // strcpy ends at its terminator, so without the clearing a shorter text would leave the
        // rest of an earlier one in the field.
        memset(j.ModelName, 0, sizeof(j.ModelName));
        memset(j.SerialNumber, 0, sizeof(j.SerialNumber));
        memset(j.VendorSpecific, 0, sizeof(j.VendorSpecific));
        strcpy(j.ModelName, model);
        strcpy(j.SerialNumber, serial);
        strcpy(j.VendorSpecific, vendor);
        strcpy(j.FirmwareVersion, "FW9");
        strcpy(j.ConfigName, "T");
    }
    // Write ID Table, Write CID, the ISP download and a reset, as the MP run does them.
    void Program(std::vector<uint8_t>* isp) {
        *isp = mpsim::MakeLegacyIspImage();
        Job().MPISPImage = mpisp_.data();
        Job().MPISPImageSize = static_cast<int>(mpisp_.size());
        Job().ISPImage = isp->data();
        Job().ISPImageSize = static_cast<int>(isp->size());
        // The order matters: WriteIDTable and WriteCID change the image in memory, and DownloadISP
        // then sends it. The drive runs the new ISP only after the reset, which stage 2 confirms.
        // The job keeps pointing into the caller's vector, so that must outlive the later checks.
        // A failed ASSERT leaves only this helper and not the calling test.
        ASSERT_EQ(1, engine_->DownloadMPISP());
        ASSERT_EQ(1, engine_->WriteIDTable());
        ASSERT_EQ(1, engine_->WriteCID());
        ASSERT_EQ(1, engine_->DownloadISP());
        ASSERT_EQ(1, engine_->ResetCPU());
        ASSERT_EQ(1, LegacyTestUnitReadyLoop(engine_.get()));
        ASSERT_EQ(2, Drive(1)->Stage());
    }
    std::vector<uint8_t> mpisp_;
};

// Programs an identity, checks it, then reads it back with KeepIDTable into a fresh image and
// compares the result with the image first written.
TEST_F(LegacyIdTableDriveTest, WrittenIdentityPassesCheckAndIsKept) {
    Load();
    Identity(Job(), "MODEL ONE", "SN000000000000004321", "VENDOR");
    Job().WWNRuleSerial9 = 1;
    Job().GeneralConfigMode = 1;
    std::vector<uint8_t> isp;
    Program(&isp);
    EXPECT_EQ(isp, Drive(1)->LegacyBootedImage());
    EXPECT_EQ(1, engine_->CheckIDTable());
    EXPECT_EQ(0x71, Job().ErrorCode);
    EXPECT_EQ(0, Job().ItemCode);

    // A later run keeps the identity of the drive, which now runs its ISP.
    Load("", "DIRECT", true);
    ASSERT_EQ(2, Drive(1)->Stage());
    std::vector<uint8_t> fresh = mpsim::MakeLegacyIspImage();
    Job().ISPImage = fresh.data();
    Job().ISPImageSize = static_cast<int>(fresh.size());
    Job().SystemBlockAddr[0] = 0x00;
    Job().SystemBlockAddr[2] = 0x02;
    ASSERT_EQ(1, engine_->KeepIDTable());
    EXPECT_EQ(0x7A, Job().ErrorCode);
    // The kept fields come back at full width with their padding, and the byte after each is a
    // blank. The 20-character serial thus fills 21 bytes, and the vendor text is 6 letters, 56
    // zeros and a blank.
    EXPECT_EQ(std::string("SN000000000000004321 "), std::string(Job().SerialNumber, 21));
    EXPECT_EQ(std::string("MODEL ONE") + std::string(32, ' '), std::string(Job().ModelName, 41));
    EXPECT_EQ(std::string("FW9      "), std::string(Job().FirmwareVersion, 9));
    EXPECT_EQ(std::string("VENDOR") + std::string(56, '\0') + " ",
              std::string(Job().VendorSpecific, 63));
    // Bytes 176..383 cover the vendor, serial, model and version texts and the configuration word
    // of the first page; the next line compares the whole IDENTIFY page.
    EXPECT_EQ(0, memcmp(fresh.data() + 176, isp.data() + 176, 208));
    EXPECT_EQ(0, memcmp(fresh.data() + 0x20400, isp.data() + 0x20400, 512));
    // The serial's last nine characters are 000004321, so the WWN is 5ABCDEF000004321. WWNBytes
    // holds it in reading order, not with the pairs exchanged as in the image.
    EXPECT_EQ((Bytes{0x5A, 0xBC, 0xDE, 0xF0, 0x00, 0x00, 0x43, 0x21}),
              Bytes(Job().WWNBytes, Job().WWNBytes + 8));
    // The kept identity written again checks as the drive's own.
    Job().WWNRuleSerial9 = 0;
    Job().WWNFromBytes = 1;
    EXPECT_EQ(1, engine_->CheckIDTable());
}

// "%U" weeks begin on Sunday, so two seconds after the start time week 07 becomes week 08. The
// check must compare with the date used for the write, not with the current one.
TEST_F(LegacyIdTableDriveTest, DateRuleAcrossTheStartOfAWeek) {
    // Saturday 2023-02-18 23:59:58 UTC: the check runs in the next week.
    clock_.SetUnixSeconds(1676764798);
    Load();
    Identity(Job(), "M", "XXXXXXXXXXXXXXXX1234", "V");
    Job().WWNRuleDate = 1;
    const LegacyWwnDate written = LegacyWwnDateNow();
    std::vector<uint8_t> isp;
    Program(&isp);
    clock_.Advance(60 * 1000);
    // Makes sure the minute really crossed into another week, as the check below would otherwise
    // prove nothing.
    ASSERT_NE(written.week, LegacyWwnDateNow().week);
    EXPECT_EQ(1, engine_->CheckIDTable()) << std::hex << Job().ItemCode;
    // A fresh engine of the next week rebuilds another WWN: the drive's WWN then differs.
    TY6395Job kept = Job();
    // With -1 the job no longer carries the week of the write, so the WWN is built from the
    // current date and the mismatch is reported as item 32h.
    kept.WWNDateWeek = -1;
    engine_->Job = kept;
    EXPECT_EQ(0, engine_->CheckIDTable());
    EXPECT_EQ(0x32, Job().ItemCode);
}

// In each case the drive is programmed with one field that differs from what the job expects
// later, so ItemCode must name just that field.
TEST_F(LegacyIdTableDriveTest, ChangedFieldsFailTheCheck) {
    const struct {
        const char* field;
        int item;
        const char* model;
        const char* serial;
        const char* vendor;
        uint8_t wwn;
    } cases[] = {
        {"model", 0x30, "OTHER MODEL", "SN000000000000001234", "VEND", 0x11},
        {"wwn", 0x32, "MODEL", "SN000000000000001234", "VEND", 0x12},
        {"serial", 0x31, "MODEL", "SN000000000000009999", "VEND", 0x11},
        {"vendor", 0x33, "MODEL", "SN000000000000001234", "OTHER", 0x11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        Load();
        // The drive is programmed with the case's identity.
        Identity(Job(), c.model, c.serial, c.vendor);
        // Taking the WWN from bytes keeps it independent of the serial; under a serial rule the
        // serial case would change both fields.
        Job().WWNFromBytes = 1;
        memset(Job().WWNBytes, c.wwn, 8);
        std::vector<uint8_t> isp;
        Program(&isp);
        // The job expects the original identity.
        Identity(Job(), "MODEL", "SN000000000000001234", "VEND");
        memset(Job().WWNBytes, 0x11, 8);
        // Drops the lines logged while programming, so the count of three below covers the check
        // alone.
        debug_.Clear();
        EXPECT_EQ(0, engine_->CheckIDTable());
        EXPECT_EQ(0x71, Job().ErrorCode);
        EXPECT_EQ(c.item, Job().ItemCode);
        if (c.item == 0x31) {
            const auto lines = debug_.Lines();
            ASSERT_EQ(3u, lines.size());
            EXPECT_EQ("*** ***SN string length is 20 !!*** *** *** ***", lines[0]);
            EXPECT_EQ("*** ***Incard SN is SN000000000000009999 !!*** *** *** ***", lines[1]);
            EXPECT_EQ("*** ***MP SN is SN000000000000001234 !!*** *** *** ***", lines[2]);
        }
    }
}

}  // namespace
