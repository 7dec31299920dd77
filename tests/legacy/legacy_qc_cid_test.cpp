// The QC's CID comparison: the CID settings block and the stored pretest block as the writers
// make them, the items a difference reports (the last in the set's order), and a drive produced
// from any CID file by the writers passing the whole comparison.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "device/switch_block.h"
#include "legacy/legacy_device_test.h"
#include "legacy/legacy_download.h"
#include "legacy/legacy_qc_checks.h"
#include "platform/paths.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Mutation = std::function<void(Bytes& c, Bytes& p)>;

// The configuration every case starts from: a drive strength (the block build needs one).
constexpr char kConfigBase[] = "[CID]\nSDR_DRVSetting1_TY6395=1\n";

// Build runs the real writers over a CID file and a configuration and keeps what they made in c_
// and p_. A test may then change bytes in these copies, and Compare checks them against the same
// two files. A failure therefore comes either from a byte the test changed or from a setting whose
// written form the comparison does not accept.
class LegacyQcCidTest : public legacytest::LegacyDeviceTest {
protected:
    void SetUp() override {
        LegacyDeviceTest::SetUp();
        CopySampleStation();
        // The switches are globals and outlive the fixture, so they are cleared both here and in
        // TearDown. A test that sets one, such as g_CidTxCheckSwitch, then cannot change what a
        // later test compares.
        ResetSwitches();
        // No drive: the comparison has no device access of its own.
        engine_ = std::make_unique<TY6395Test>();
    }
    void TearDown() override {
        ResetSwitches();
        LegacyDeviceTest::TearDown();
    }
    static void ResetSwitches() {
        g_CidTxCheckSwitch = g_CidEquCheckSwitch = g_CidCustomerIdSwitch = 0;
        memset(g_CidCustomerId, 0, sizeof(g_CidCustomerId));
        g_ENABLEQORMODE = g_ENABLEQORTALVIK = 0;
    }
    // Both strings are appended to text that ends inside a [CID] section, so keys without a header
    // land there. Configuration keys for [TEST] must bring their own "[TEST]" line, and everything
    // after that line belongs to that section. ConfigName has to match the Q of the file names.
    void Files(const std::string& cid, const std::string& config) {
        Put("CID/Q.ini", "[CID]\n" + cid);
        Put("Config/Q.ini", kConfigBase + config);
        strcpy(Job().ConfigName, "Q");
    }
    std::string CidPath() { return mp::ProgramPath("\\CID\\Q.ini"); }
    // Loaded from the file on each call, so the settings follow the latest Files call. The CID
    // file is handed to the comparison as a path instead.
    LegacyQcSettings Settings() {
        LegacyQcSettings s;
        LegacyQcLoadSettings(mp::ProgramPath("\\Config\\Q.ini"), &s);
        return s;
    }
    // The blocks the writers make from the files: C from Write CID on the ISP image, P from the
    // pretest block build.
    void Build(const std::string& cid, const std::string& config = "") {
        Files(cid, config);
        // Both images are locals that the job only points to. WriteCID changes the ISP image in
        // place, which is why c_ can be cut from it afterwards, and the pointers are cleared
        // before the vectors go away.
        Bytes image = mpsim::MakeLegacyIspImage();
        Bytes pretest = mpsim::MakeLegacyPretestImage(0x11000);
        Job().ISPImage = image.data();
        Job().ISPImageSize = static_cast<int>(image.size());
        Job().PretestBuffer = pretest.data();
        Job().PretestBufferSize = static_cast<int>(pretest.size());
        ASSERT_EQ(1, engine_->WriteCID());
        // No drive is there to answer, so the block is built from a zeroed reply.
        const uint8_t reply[1024] = {};
        p_.assign(512, 0);
        ASSERT_EQ(1, engine_->BuildPretestBlock(reply, p_.data()));
        // The CID settings block is the 256 bytes from image offset 384, so c_[i] is image byte
        // 384 + i. ADJUSTTEMPERATURE at c_[75], for example, is image byte 459.
        c_.assign(image.begin() + 384, image.begin() + 640);
        Job().ISPImage = nullptr;
        Job().PretestBuffer = nullptr;
    }
    // ErrorCode is preset to D0h, so a passing comparison is expected to leave D0h and a failing
    // one D3h. QCErrorCode is not preset here; a test that wants to see it overwritten must set it
    // first.
    int Compare() {
        Job().ErrorCode = 0xD0;
        return LegacyQcCompareCid(engine_.get(), c_.data(), p_.data(), Settings(), CidPath());
    }

    // Copies of the writers' output, 256 bytes of CID settings and 512 bytes of pretest block, so
    // they can be changed and compared after the images are gone.
    Bytes c_, p_;
};

// A CID file of common settings, each item of the full set written.
const std::string kCid =
    "EnableSyncMode=1\nEnableNCQ=1\nHIPM=1\nDIPM=0\nMAXSATASPEED=2\nRDTHOURS=4\n"
    "RDTTEMPERATUREFAILTH=80\nRDTECCTH=20\nADJUSTTEMPERATURE=-5\nDISABLEATAWRITECACHE=0\n"
    "BelvortexHalmir=1\nERASECOUNTTH=3000\nSPAREBLOCKNUMBERTH=12\nKEMOFEATURE=1\nKEMOOPTION=7\n"
    "PROGRAMFAILHANDLE=1\nQUICKERASE=1\nSMARTVENDORID=0\n";

// kCid with one key's line set (the first line of a key is the one that counts).
std::string With(const std::string& line) {
    // The key keeps its '=' and is searched for behind a newline, so a key matches only as a whole
    // name at the start of a line. The newline put before kCid lets its first key, EnableSyncMode,
    // be found the same way.
    const std::string key = line.substr(0, line.find('=') + 1);
    std::string out = "\n" + kCid;
    const size_t at = out.find("\n" + key);
    // A key that kCid lacks, such as WWN or EnableSmart, is added as a new last line.
    if (at == std::string::npos) return kCid + line + "\n";
    // Replaces from the character after the newline up to the next newline, leaving both in place.
    // With("RDTECCTH=255") turns the line "RDTECCTH=20" into "RDTECCTH=255" and moves nothing else
    // but the text behind it.
    out.replace(at + 1, out.find('\n', at + 1) - at - 1, line);
    return out.substr(1);
}

TEST_F(LegacyQcCidTest, ItemsReportTheLastDifference) {
    const struct {
        const char* name;
        std::string cid, config;
        int selected;  // QCSelectedItemsOnly, with the switches below
        // Indexes into QCCheckSwitch that are set to 1; the others are 0. They matter in the cases
        // where selected is 1.
        std::vector<int> switches;
        int rdtCheckMode;
        // Runs on the finished blocks, after the writers. A null one leaves them untouched, so
        // such a case shows whether the writers' form of a setting is accepted.
        Mutation change;
        // The item belongs to the last difference found, not the first. In the second case c[0]
        // alone would give 11h, but the HIPM bit in c[1] differs as well and is compared later, so
        // 18h remains.
        int result, item;
    } cases[] = {
        {"writers' blocks pass", kCid, "", 0, {}, 0, nullptr, 1, 0},
        {"NCQ and HIPM differ: the later item",
         kCid,
         "",
         0,
         {},
         0,
         [](Bytes& c, Bytes&) { c[0] ^= 0x02, c[1] ^= 0x20; },
         0,
         0x18},
        {"only QUICKERASE differs: no item code",
         kCid,
         "",
         0,
         {},
         0,
         [](Bytes& c, Bytes&) { c[38] ^= 0x40; },
         0,
         0x00},
        {"an on/off setting of 2 never matches",
         With("EnableSyncMode=2"),
         "",
         0,
         {},
         0,
         nullptr,
         0,
         0x10},
        {"ADJUSTTEMPERATURE -5 needs 85h",
         kCid,
         "",
         0,
         {},
         0,
         [](Bytes& c, Bytes&) { c[75] = 0x05; },
         0,
         0x29},
        {"ADJUSTTEMPERATURE 5 needs 05h",
         With("ADJUSTTEMPERATURE=5"),
         "",
         0,
         {},
         0,
         [](Bytes& c, Bytes&) { c[75] = 0x85; },
         0,
         0x2A},
        {"early move off: FFh thresholds and a clear bit pass",
         kCid,
         "",
         0,
         {},
         0,
         [](Bytes& c, Bytes&) { c[93] = c[94] = 0x11; },
         1,
         0},
        {"early move off: a threshold not FFh",
         kCid,
         "",
         0,
         {},
         0,
         [](Bytes& c, Bytes&) { c[43] = 0x10; },
         0,
         0x27},
        {"early move on: thresholds match exactly",
         kCid + "EnableEarlyMoveAndretire=1\nEarlyMoveThreshold=300\nEarlyRetireThreshold=9\n"
                "EarlyRetirePE=1000\n",
         "",
         0,
         {},
         0,
         nullptr,
         0,
         0x23},
        {"DISABLEATAWRITECACHE 0 needs byte 7 bit 4",
         kCid,
         "",
         0,
         {},
         0,
         [](Bytes& c, Bytes&) { c[7] &= ~0x10; },
         0,
         0x6D},
        {"RDTCheckMode: customer bit must be clear",
         kCid,
         "",
         0,
         {},
         1,
         [](Bytes& c, Bytes&) { c[96] |= 0x20; },
         0,
         0x8C},
        {"RDTECCTH 255 wraps to 0 in the full set",
         With("RDTECCTH=255"),
         "",
         0,
         {},
         0,
         nullptr,
         1,
         0},
        {"RDTECCTH 255 wraps to 0 in the selected set",
         With("RDTECCTH=255"),
         "",
         1,
         {37},
         0,
         nullptr,
         1,
         0},
        {"selected set: an item whose switch is off is not compared",
         kCid,
         "",
         1,
         {0, 4},
         0,
         [](Bytes& c, Bytes&) { c[0] ^= 0x02; },
         1,
         0},
        {"selected set: its switch on",
         kCid,
         "",
         1,
         {0, 1, 4},
         0,
         [](Bytes& c, Bytes&) { c[0] ^= 0x02; },
         0,
         0x11},
        {"selected set: EnableSmart against the bit the writer clears",
         With("EnableSmart=1"),
         "",
         1,
         {5},
         0,
         nullptr,
         0,
         0x2B},
        {"WWN bit from the CID file's key", With("WWN=1"), "", 0, {}, 0, nullptr, 1, 0},
        {"SMARTVENDORID 0 keeps the image's byte", kCid, "", 0, {}, 0, nullptr, 1, 0},
        {"SMARTVENDORID compared when set",
         With("SMARTVENDORID=90"),
         "",
         0,
         {},
         0,
         [](Bytes& c, Bytes&) { c[79] = 0x91; },
         0,
         0x4B},
        {"temperature limit 0 always matches",
         kCid,
         "",
         0,
         {},
         0,
         [](Bytes& c, Bytes&) { c[57] = 0; },
         1,
         0},
        {"temperature limit other than 99",
         kCid,
         "",
         0,
         {},
         0,
         [](Bytes& c, Bytes&) { c[57] = 0x50; },
         0,
         0x5D},
        {"stored block: speed-up and program-fail from the configuration",
         kCid,
         "SPEEDUPPRETEST=1\nPROGRAMFAILHANDLE=0\n",
         0,
         {},
         0,
         nullptr,
         1,
         0},
        {"stored block: speed-up bit differs",
         kCid,
         "SPEEDUPPRETEST=1\n",
         0,
         {},
         0,
         [](Bytes&, Bytes& p) { p[13] ^= 0x02; },
         0,
         0x42},
        {"stored block: interleave and DRAM test loops (later)",
         kCid,
         "[TEST]\nInterleaveWay=4\nDRAMTESTLOOP=3\n",
         0,
         {},
         0,
         [](Bytes&, Bytes& p) { p[11] ^= 0x01, p[27] = 2; },
         0,
         0x50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before Build so that the writers and the comparison run under the same mode.
        Job().RDTCheckMode = c.rdtCheckMode;
        Build(c.cid, c.config);
        Job().QCSelectedItemsOnly = c.selected;
        // The job is kept from case to case, so switches left on by the previous case have to be
        // cleared before this one's are set.
        memset(Job().QCCheckSwitch, 0, sizeof(Job().QCCheckSwitch));
        for (int s : c.switches) Job().QCCheckSwitch[s] = 1;
        if (c.change) c.change(c_, p_);
        // A value none of the cases expects. It proves that the comparison sets the item itself,
        // also where 0 is expected: a pass gives 0, but so does a difference in QUICKERASE alone,
        // so an item of 0 does not by itself mean a pass.
        Job().QCErrorCode = 0x55;
        EXPECT_EQ(c.result, Compare());
        EXPECT_EQ(c.item, Job().QCErrorCode);
        EXPECT_EQ(c.result ? 0xD0 : 0xD3, Job().ErrorCode);
    }
}

TEST_F(LegacyQcCidTest, WriterBytesOfTheSampleCases) {
    // Fixes the stored bytes themselves, which the comparison alone could not do if writer and
    // check shared the same mistake. The temperature adjustment is stored as sign and magnitude:
    // -5 is 80h + 5 = 85h, not the two's complement FBh.
    Build(kCid);
    EXPECT_EQ(0x85, c_[75]);      // ADJUSTTEMPERATURE -5
    EXPECT_EQ(0xFF, c_[42]);      // early move off
    EXPECT_EQ(99, c_[57]);        // 80 + 19
    EXPECT_EQ(0xCF, c_[79]);      // the image's own vendor byte
    EXPECT_EQ(0, c_[76] & 0x40);  // no WWN
    // The edge value: 255 is stored as 0, and the table above expects the same setting to pass in
    // both the full and the selected set.
    Build(With("RDTECCTH=255"));
    EXPECT_EQ(0, c_[67]);
}

TEST_F(LegacyQcCidTest, TransmitterValuesOnlyWithTheirSwitch) {
    // Nothing sets the switch: the bytes are not compared, whatever they hold.
    Build(With("TX_AMP_GEN3=300"));
    // Zeros differ from every transmitter value listed below, so this pass shows that the bytes
    // really are skipped.
    for (int i = 80; i <= 85; ++i) c_[i] = 0;
    c_[95] = 0x33;
    EXPECT_EQ(1, Compare());

    // With it the values come through the transmitter settings (defaults 21, 21, 8, 84, 84,
    // 88; TX_AMP_GEN3 300 as its low byte 2Ch) and EQU after them.
    g_CidTxCheckSwitch = 1;
    // 300 is 12Ch, of which the single byte keeps 2Ch (44).
    const uint8_t tx[6] = {21, 21, 8, 84, 84, 0x2C};
    memcpy(c_.data() + 80, tx, 6);
    c_[95] = 0;
    EXPECT_EQ(1, Compare()) << std::hex << Job().QCErrorCode;
    // Two differences at once: byte 80 holds 20 instead of 21, and byte 85 holds the default 88
    // although the file's TX_AMP_GEN3 calls for 2Ch. The later one, byte 85, gives the item 8Ah.
    c_[80] = 20;
    c_[85] = 88;
    EXPECT_EQ(0, Compare());
    EXPECT_EQ(0x8A, Job().QCErrorCode);
    // The EQU byte is compared after the transmitter bytes, so its item 84h replaces 8Ah. Last
    // means last in the order of comparison, not the highest code. g_CidEquCheckSwitch stays 0
    // here; the transmitter switch alone brings this byte in.
    c_[95] = 1;
    EXPECT_EQ(0, Compare());
    EXPECT_EQ(0x84, Job().QCErrorCode);
}

// Any CID file whose on/off values are 0 or 1, written onto a simulated drive by the pretest
// (its parameter block) and Write CID with the ISP download, passes the full comparison.
TEST_F(LegacyQcCidTest, AnyCidFileTheWritersPutOnADrivePasses) {
    // Drawn as 0 or 1 only, since an on/off setting of 2 never matches. EnableSmart may be 1 here
    // because the full set is compared; in the selected set, with its switch on, it would fail
    // with item 2Bh.
    static const char* kOnOff[] = {"EnableSyncMode",
                                   "EnableNCQ",
                                   "ENCACHEPROGRAM",
                                   "RETURNUNC",
                                   "STANDBYMODE",
                                   "PARTIAL2SLUMBER",
                                   "DIPM",
                                   "HIPM",
                                   "EnableWriteProtect",
                                   "EnableEarlyMoveAndretire",
                                   "ENABLEFIXTEMPERATURE",
                                   "BelvortexHalmir",
                                   "PELMORA",
                                   "DCO",
                                   "SCT",
                                   "PHYEvent",
                                   "CMD31",
                                   "DEVICESLEEPMODE",
                                   "DISABLESMARTTEMPERATURE",
                                   "TOGGLEDASP",
                                   "DISABLESSC",
                                   "FORCEENWRITECACHE",
                                   "FLUSHDRAM",
                                   "DEVICESLEEPNOSLUMBER",
                                   "TMP102",
                                   "PROGRAMFAILHANDLE",
                                   "OUTPUTUART",
                                   "DISABLEATAWRITECACHE",
                                   "AES",
                                   "TCG",
                                   "IEEE1667",
                                   "ENABLEDRAMSRT",
                                   "POWERONSWAPACTIVEBLOCK",
                                   "USTRELDAFEATURE",
                                   "CUSTOMIZEDFEATURE",
                                   "KEMOFEATURE",
                                   "QUICKERASE",
                                   "WWN",
                                   "EnableSmart"};
    // Kept within 0 to 255. With early move on, a larger threshold cannot match its byte, as the
    // EarlyMoveThreshold=300 case above shows.
    static const char* kBytes[] = {
        "RDTHOURS",           "RDTECCFAILTH",       "RDTPROGRAMFAILTH",
        "RDTERASEFAILTH",     "EarlyMoveThreshold", "EarlyRetireThreshold",
        "RDTLOOPS",           "LTSSETUPTIME",       "LTSTESTTIME",
        "RDTECCTH",           "READRETRYITERATION", "SMARTVENDORID",
        "SPAREBLOCKNUMBERTH", "KEMOOPTION",         "RDTTEMPERATUREFAILTH",
        "DELAYTOREAD",        "DELAYTOWRITE"};
    // The fixed seed repeats the same draws from run to run with one standard library. Another
    // library may map them to other values, so the trace below prints the files of a failing
    // round.
    std::mt19937 random(20261217);
    const auto draw = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    Bytes mpisp = mpsim::MakeLegacyMpispImage();
    for (int round = 0; round < 6; ++round) {
        // The keys before "[TEST]" fall into the [CID] section that kConfigBase opens. The header
        // ends the string so that the keys added further down land in [TEST].
        std::string cid, config = "SPEEDUPPRETEST=" + std::to_string(draw(0, 1)) +
                                  "\nADJUSTTRANNINGFAILBYPASS=" + std::to_string(draw(0, 1)) +
                                  "\nPROGRAMFAILHANDLE=" + std::to_string(draw(0, 1)) +
                                  "\nSLCREGIONCAPACITY=" + std::to_string(draw(0, 65535)) +
                                  "\n[TEST]\n";
        for (const char* key : kOnOff)
            cid += std::string(key) + "=" + std::to_string(draw(0, 1)) + "\n";
        // Bytes at their edges as often as anywhere between.
        for (const char* key : kBytes) {
            // Pick 0 gives 0, pick 1 gives 255 and picks 2 to 5 draw from the whole range, so each
            // edge comes up in about one value out of six. Wrapping values such as RDTECCTH 255
            // are thus met often.
            const int pick = draw(0, 5);
            cid += std::string(key) + "=" +
                   std::to_string(pick == 0   ? 0
                                  : pick == 1 ? 255
                                              : draw(0, 255)) +
                   "\n";
        }
        cid += "EarlyRetirePE=" + std::to_string(draw(0, 65535)) +
               "\nERASECOUNTTH=" + std::to_string(draw(0, 65535)) +
               "\nMAXSATASPEED=" + std::to_string(draw(0, 3)) +
               "\nADJUSTTEMPERATURE=" + std::to_string(draw(-128, 127)) + "\n";
        // The highest value drawn for each key, itself included.
        const struct {
            const char* key;
            int high;
        } test[] = {{"InterleaveWay", 15}, {"SPAREBLOCKRATIO", 15}, {"DRAMSize", 15},
                    {"DRAMSetting", 1},    {"DRAMVENDOR", 7},       {"DRAMCLOCK", 1},
                    {"DRAMTESTLOOP", 255}, {"DUALDRAM", 1}};
        for (const auto& t : test)
            config += std::string(t.key) + "=" + std::to_string(draw(0, t.high)) + "\n";
        SCOPED_TRACE("round " + std::to_string(round) + "\n" + cid + config);

        // SetUp made only an engine; this test needs a drive to write to and read back from.
        Load("LEGACYPARAMFLAG=0\n");
        Files(cid, config);
        Bytes pretest = mpsim::MakeLegacyPretestImage(0x11000);
        // A new image for each round, because WriteCID changes it in place. With SMARTVENDORID 0
        // the image's own byte is kept, so a reused image would carry over the vendor byte of an
        // earlier round.
        Bytes isp = mpsim::MakeLegacyIspImage();
        Job().PretestBuffer = pretest.data();
        Job().PretestBufferSize = static_cast<int>(pretest.size());
        Job().MPISPImage = mpisp.data();
        Job().MPISPImageSize = static_cast<int>(mpisp.size());
        Job().ISPImage = isp.data();
        Job().ISPImageSize = static_cast<int>(isp.size());
        // The job's modes vary too, as the comparison must accept what the writers make under each
        // of them. WWNRuleDate is on in about one round out of four.
        Job().RDTCheckMode = draw(0, 1);
        Job().WWNFromBytes = draw(0, 1);
        Job().WWNRuleDate = draw(0, 3) == 0;
        g_ENABLEQORMODE = draw(0, 1);
        ASSERT_EQ(1, engine_->Pretest())
            << std::hex << Job().ErrorCode << " " << Job().SubErrorCode;
        ASSERT_EQ(1, engine_->DownloadMPISP());
        // Must come before DownloadISP, which sends the image that WriteCID has just filled in.
        // The restart after it brings the drive up in the written ISP, which the stage check
        // confirms.
        ASSERT_EQ(1, engine_->WriteCID());
        ASSERT_EQ(1, engine_->DownloadISP()) << std::hex << Job().ErrorCode;
        ASSERT_TRUE(RestartAndWait());
        ASSERT_EQ(2, Drive(1)->Stage());

        uint8_t cidBlock[256];
        int eqa = 0;
        // Makes a content difference in either ISP copy fail the read-back, so cidBlock is used
        // only if the firmware also came back as sent. The block comes from the drive, not from
        // the image in memory.
        Job().QCCheckISPContent = 1;
        ASSERT_EQ(1, LegacyQcIspReadback(engine_.get(), cidBlock, &eqa))
            << std::hex << Job().ErrorCode << " " << Job().SubErrorCode;
        // The stored block, as the QC reads it: page 1 of the first information block.
        uint8_t reply[1024], page[4608];
        // Byte 11 counts 512-byte sectors: 2 for this 1024-byte reply, and 9 for the 4608-byte
        // page read below.
        const uint8_t flash[16] = {0xF0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
        ASSERT_EQ(1, SCSICommandRead(engine_.get(), flash, reply, 1024));
        // Bytes 560 and 561 of the reply name the information block, high byte first, and byte 4
        // selects page 1.
        uint8_t read[16] = {0xF0, 0x0A, reply[560], reply[561], 1};
        read[8] = 0x11;
        read[11] = 9;
        ASSERT_EQ(1, SCSICommandRead(engine_.get(), read, page, sizeof(page)));

        Job().QCErrorCode = 0;
        // The pointer lies 2 bytes before page offset 2560 (5 x 512), so that the indexes agree
        // with those of the block BuildPretestBlock makes. Index 13, which holds the speed-up bit,
        // is page byte 2571.
        EXPECT_EQ(1,
                  LegacyQcCompareCid(engine_.get(), cidBlock, page + 2558, Settings(), CidPath()))
            << "item " << std::hex << Job().QCErrorCode;
        // The pretest and ISP images end with the round, so the job must not keep pointing at
        // them. The check above is an EXPECT, so a failed comparison still gets here and the
        // remaining rounds run.
        Job().PretestBuffer = Job().MPISPImage = Job().ISPImage = nullptr;
        g_ENABLEQORMODE = 0;
    }
}

}  // namespace
