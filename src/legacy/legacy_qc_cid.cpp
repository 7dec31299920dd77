// "QC Check CID": the CID settings block read back from the drive (C) and the stored pretest
// parameter block (P) against the CID file and the production settings they were built from.
// Every differing item leaves its code in QCErrorCode, so the last difference in the order of
// the set is the one reported.
#include <cstdio>
#include <cstring>

#include "device/switch_block.h"
#include "legacy/legacy_cid.h"
#include "legacy/legacy_qc_checks.h"
#include "legacy/legacy_tables.h"
#include "platform/profile.h"

// Checks two blocks read back from a drive, item by item, against the values they should hold, and
// turns the differences into a single result code. LegacyQcCompareCid builds one CidComparison
// over both blocks and passes it to RunSelectedSet or RunFullSet, which decide which items run and
// in what order. Each Run asks Matches for a verdict and keeps the code of a difference, so a
// later one replaces an earlier one. Items on the stored pretest block mostly take their expected
// value from LegacyQcSettings, which LegacyQcLoadSettings has to fill beforehand; the others read
// the CID file, the job or the globals below.
int g_CidTxCheckSwitch = 0;
int g_CidEquCheckSwitch = 0;
// In RDTCheckMode, item 8Ch compares C[96] bit 5 with this value itself, so only 0 and 1 can
// match; item 8Dh runs only when it is nonzero.
int g_CidCustomerIdSwitch = 0;
uint8_t g_CidCustomerId[6] = {};

namespace {

// Items that share a code with another comparison, or have none.
constexpr int kProgramFailInParam = 0x16B;  // 6Bh against P[13] bit 3
constexpr int kQuickErase = 0x100;          // fails the stage without a code of its own
constexpr int kSkip = -1;

// The shift binds tighter than the mask, so the result is exactly 0 or 1 and can be compared
// directly with a setting.
int Bit(uint8_t byte, int bit) { return byte >> bit & 1; }

// Holds the expected values and the running result of one comparison. The blocks, settings and job
// are kept by pointer or reference, not copied, so they must outlive the object. Neither block
// pointer is tested; the items read C up to byte 117 and P up to byte 27.
class CidComparison {
public:
    CidComparison(const uint8_t* c, const uint8_t* p, const std::string& cidPath,
                  const LegacyQcSettings& s, const TY6395Job& j, bool selected)
        : c_(c), p_(p), cid_(cidPath), s_(s), j_(j), selected_(selected) {
        // Runs in the constructor body, after txPre_ and txAmp_ have been zeroed by their member
        // initialisers, and regardless of the switch that later decides whether items 85h to 8Ah
        // are compared.
        ReadSataTxSettings(txPre_, txAmp_, cidPath.c_str());
    }

    // Compares one item; a difference overwrites the reported code.
    void Run(int item) {
        // Only a result of 0 records anything; a skipped item leaves an earlier code in place,
        // just as a match does.
        const int match = Matches(item);
        if (match == kSkip || match) return;
        // The low byte of 100h is 0, so passing it through the mask below would wipe an earlier
        // code and look like a pass. A separate flag keeps the failure visible. 16Bh needs no such
        // care, as it masks to 6Bh.
        if (item == kQuickErase)
            quickErase_ = true;
        else
            code_ = item & 0xFF;
    }
    int Code() const { return code_; }
    bool QuickErase() const { return quickErase_; }
    // A key missing from [CID] reads as 0, so the matching on/off item then expects a clear bit.
    int Key(const char* key) const { return cid_.GetInt("CID", key, 0); }

private:
    // 1 match, 0 differs, kSkip when the item's condition does not hold.
    int Matches(int item) const {
        const uint8_t* c = c_;
        const uint8_t* p = p_;
        const int early = Key("EnableEarlyMoveAndretire");
        const int temperature = Key("ADJUSTTEMPERATURE");
        // Tests the top eight bits rather than the sign: -10 is FFFFFFF6h and counts as negative.
        // It makes items 29h and 2Ah exclusive, so exactly one of them is compared.
        const bool negative = static_cast<uint32_t>(temperature) & 0xFF000000u;
        switch (item) {
            // On/off settings: the bit against the whole value, so only 0 and 1 can match.
            case 0x10:
                return Bit(c[0], 0) == Key("EnableSyncMode");
            case 0x11:
                return Bit(c[0], 1) == Key("EnableNCQ");
            case 0x13:
                return Bit(c[1], 1) == Key("ENCACHEPROGRAM");
            case 0x14:
                return Bit(c[1], 2) == Key("RETURNUNC");
            case 0x15:
                return Bit(c[1], 3) == Key("STANDBYMODE");
            case 0x16:
                return Bit(c[1], 6) == Key("PARTIAL2SLUMBER");
            case 0x17:
                return Bit(c[1], 4) == Key("DIPM");
            case 0x18:
                return Bit(c[1], 5) == Key("HIPM");
            case 0x19:
            case 0x1A:
            case 0x1B: {
                // MAXSATASPEED 0, 1, 2 need the field 1, 2, 0; the item is the setting's own.
                static const int kField[3] = {1, 2, 0};
                const int speed = Key("MAXSATASPEED");
                // The three items share one field, and only the one belonging to the configured
                // speed is compared. With MAXSATASPEED 2, items 19h and 1Ah skip and 1Bh expects
                // the field to be 0. A setting outside 0 to 2 skips all three.
                if (speed < 0 || speed > 2 || item != 0x19 + speed) return kSkip;
                return (c[2] >> 2 & 3) == kField[speed];
            }
            case 0x1C:
                return Bit(c[38], 7) == Key("EnableWriteProtect");
            case 0x1D:
                // The block has one byte for this, so only the low byte of the setting counts: 300
                // is expected as 44.
                return c[56] == (Key("RDTHOURS") & 0xFF);
            case 0x1E:
                return c[61] == (Key("RDTECCFAILTH") & 0xFF);
            case 0x20:
                return c[63] == (Key("RDTPROGRAMFAILTH") & 0xFF);
            case 0x21:
                return c[62] == (Key("RDTERASEFAILTH") & 0xFF);
            case 0x22:
                return early ? Bit(c[0], 4) == early : kSkip;
            case 0x23:
                // The setting is not masked here, so a threshold above 255 can never match the
                // stored byte.
                return early ? c[42] == Key("EarlyMoveThreshold") : kSkip;
            case 0x24:
                return early ? c[43] == Key("EarlyRetireThreshold") : kSkip;
            case 0x4F: {
                if (!early) return kSkip;
                const int pe = Key("EarlyRetirePE");
                // Low byte first: 3000 (0BB8h) is expected as B8h in C[93] and 0Bh in C[94]. The
                // selected set ignores bits above the sixteenth, while the full set compares the
                // whole value, so there a setting above 65535 always differs.
                if (selected_) return c[93] == (pe & 0xFF) && c[94] == (pe >> 8 & 0xFF);
                return (c[93] | c[94] << 8) == pe;
            }
            case 0x25:
                return early ? kSkip : Bit(c[0], 4) == 0;
            case 0x26:
                // With early move off, the threshold bytes are expected to read FFh, not 0.
                return early ? kSkip : c[42] == 0xFF;
            case 0x27:
                return early ? kSkip : c[43] == 0xFF;
            case 0x28:
                // Masking with 1 looks at the lowest bit alone, so a setting of 3 matches a set
                // bit here, whereas the unmasked on/off items would report a difference.
                return Bit(c[74], 0) == (Key("ENABLEFIXTEMPERATURE") & 1);
            case 0x29:  // sign and magnitude
                // Bit 7 is the sign and the low bits the magnitude. For -10 the low byte is 246,
                // and 128 + 256 - 246 gives 138, or 8Ah: the sign bit plus 10.
                return negative ? c[75] == ((0x80 + 256 - (temperature & 0xFF)) & 0xFF) : kSkip;
            case 0x2A:
                return negative ? kSkip : c[75] == (temperature & 0xFF);
            case 0x2B:
                return Bit(c[36], 7) == Key("EnableSmart");
            case 0x2C:
                return c[66] == (Key("RDTLOOPS") & 0xFF);
            case 0x2F:
                return Bit(p[25], 7) == j_.QCExpectParam25Flag;
            case 0x30:
                // Bits 0 to 5 hold the value and bit 7 the flag checked by item 2Fh; bit 6 is not
                // looked at. The value is compared only when the job expects the flag.
                return j_.QCExpectParam25Flag ? (p[25] & 0x3F) == j_.QCExpectParam25Value : kSkip;
            case 0x32:
                return Bit(c[76], 0) == (Key("BelvortexHalmir") & 1);
            case 0x33:
                return Bit(c[76], 1) == (Key("PELMORA") & 1);
            case 0x34:
                return Bit(c[76], 2) == (Key("DCO") & 1);
            case 0x35:
                return Bit(c[76], 3) == (Key("SCT") & 1);
            case 0x36:
                return Bit(c[76], 4) == (Key("PHYEvent") & 1);
            case 0x37:
                // High byte first, unlike item 4Fh: 3000 (0BB8h) is expected as 0Bh in C[86] and
                // B8h in C[87].
                return Key("BelvortexHalmir") ? c[86] == (Key("ERASECOUNTTH") >> 8 & 0xFF) : kSkip;
            case 0x38:
                return Key("BelvortexHalmir") ? c[87] == (Key("ERASECOUNTTH") & 0xFF) : kSkip;
            case 0x39:
                return Key("BelvortexHalmir") ? c[88] == (Key("SPAREBLOCKNUMBERTH") & 0xFF) : kSkip;
            // The stored pretest block against the production settings, each exact.
            case 0x3A:
                return Bit(p[11], 4) == s_.dramClock;
            case 0x3B:
                // P[18] packs three settings: bit 0 the DRAM setting, bits 1 to 3 the vendor, bits
                // 4 to 7 the size. Size 2, vendor 1 and setting 1 give 23h. A setting too large
                // for its field can never match.
                return (p[18] >> 1 & 7) == s_.dramVendor;
            case 0x3C:
                return (p[18] >> 4) == s_.dramSize;
            case 0x3D:
                return Bit(p[18], 0) == s_.dramSetting;
            case 0x3E:
                return (p[11] & 0x0F) == s_.interleaveWay;
            case 0x3F:
                return (p[13] >> 4) == s_.spareBlockRatio;
            case 0x40:
                return c[58] == (Key("LTSSETUPTIME") & 0xFF);
            case 0x41:
                return c[59] == (Key("LTSTESTTIME") & 0xFF);
            case 0x42:
                return Bit(p[13], 1) == s_.speedupPretest;
            case 0x43:
                return Bit(c[76], 5) == (Key("CMD31") & 1);
            // The writer stores RDTECCTH + 1 in one byte, so 255 wraps to 0 (in both sets).
            case 0x44:
                return c[67] == (((Key("RDTECCTH") & 0xFF) + 1) & 0xFF);
            case 0x45: {
                // A job value of 0 means not set and is expected as Fh; the high nibble in item
                // 46h follows the same rule.
                const int low = j_.ParamByte20Low ? j_.ParamByte20Low : 0x0F;
                return (p[20] & 0x0F) == low;
            }
            case 0x46: {
                const int high = j_.ParamByte20High ? j_.ParamByte20High : 0x0F;
                return (p[20] >> 4) == high;
            }
            case 0x47:
                return Bit(p[12], 0) == j_.QCExpectParam12Bit0;
            // Expected as the CID writer sets it.
            case 0x48:
                return Bit(c[76], 6) == (LegacyCidWwnBit(j_, Key("WWN")) ? 1 : 0);
            case 0x49:
                return Bit(c[77], 0) == (Key("DEVICESLEEPMODE") & 1);
            case 0x4A:
                return Bit(c[77], 1) == (Key("DISABLESMARTTEMPERATURE") & 1);
            case 0x4B: {
                // The writer leaves the image's own vendor byte when the setting is 0.
                const int vendor = Key("SMARTVENDORID");
                return vendor ? c[79] == (vendor & 0xFF) : kSkip;
            }
            case 0x4C:
                return Bit(c[77], 2) == (Key("TOGGLEDASP") & 1);
            case 0x4D:
                return Bit(c[77], 3) == (Key("DISABLESSC") & 1);
            case 0x4E:
                return c[78] == (Key("READRETRYITERATION") & 0xFF);
            case 0x50:
                return p[27] == s_.dramTestLoop;
            case 0x5A:
                // Stored high byte first and compared with the whole setting: 04h, 00h reads as
                // 1024.
                return (p[4] << 8 | p[5]) == s_.slcRegionCapacity;
            case 0x5B:
                return Bit(p[11], 5) == s_.dualDram;
            case 0x5C:
                return Bit(p[13], 2) == s_.adjustTrainingFailBypass;
            case 0x5D: {
                // 0 and FFh stand for "no limit" and always match.
                if (c[57] == 0 || c[57] == 0xFF) return 1;
                // The stored byte is the setting plus 19, so 70 is expected as 89.
                return c[57] == ((Key("RDTTEMPERATUREFAILTH") + 19) & 0xFF);
            }
            case 0x66:
                return Bit(c[77], 5) == (Key("FORCEENWRITECACHE") & 1);
            case 0x67:
                return Bit(c[77], 6) == (Key("FLUSHDRAM") & 1);
            case 0x68:
                return Bit(c[77], 7) == (Key("DEVICESLEEPNOSLUMBER") & 1);
            case 0x69:
                return Bit(c[96], 0) == (Key("TMP102") & 1);
            case kProgramFailInParam:
                return Bit(p[13], 3) == s_.programFailHandle;
            case 0x6B:
                return Bit(c[0], 2) == Key("PROGRAMFAILHANDLE");
            case 0x6C:
                return Bit(c[2], 0) == (Key("OUTPUTUART") & 0xFF);
            case 0x6D:
                // The bit has the opposite sense to the setting: it must be set when
                // DISABLEATAWRITECACHE is 0 and clear for any other value.
                return Bit(c[7], 4) == (Key("DISABLEATAWRITECACHE") == 0 ? 1 : 0);
            case 0x74:
                return Bit(c[36], 3) == Key("AES");
            case 0x75:
                return Bit(c[36], 4) == Key("TCG");
            case 0x76:
                return Bit(c[36], 5) == Key("IEEE1667");
            case 0x7B:
                return Bit(c[96], 3) == Key("ENABLEDRAMSRT");
            case 0x7C:
                // Compared only when one of the two mode globals is on; otherwise the byte may
                // hold anything.
                return g_ENABLEQORMODE || g_ENABLEQORTALVIK ? c[13] == Key("DELAYTOREAD") : kSkip;
            case 0x7D:
                return g_ENABLEQORMODE || g_ENABLEQORTALVIK ? c[14] == Key("DELAYTOWRITE") : kSkip;
            case 0x7F:
                return Bit(c[5], 1) == Key("POWERONSWAPACTIVEBLOCK");
            case 0x80:
                return Bit(c[36], 6) == Key("USTRELDAFEATURE");
            case 0x84:
                return c[95] == (Key("EQU") & 0xFF);
            case 0x85:
            case 0x86:
            case 0x87:
                // Three consecutive bytes from C[80], indexed by the distance from item 85h; items
                // 88h to 8Ah do the same from C[83] with the txAmp_ values.
                return c[80 + item - 0x85] == (txPre_[item - 0x85] & 0xFF);
            case 0x88:
            case 0x89:
            case 0x8A:
                return c[83 + item - 0x88] == txAmp_[item - 0x88];
            case 0x8C:
                return j_.RDTCheckMode ? Bit(c[96], 5) == g_CidCustomerIdSwitch : kSkip;
            case 0x8D:
                if (!j_.RDTCheckMode || !g_CidCustomerIdSwitch) return kSkip;
                return memcmp(c + 112, g_CidCustomerId, 6) == 0;
            case 0x8F:
                return Bit(c[96], 7) == (Key("CUSTOMIZEDFEATURE") & 1);
            case 0x91:
                return Bit(c[96], 1) == Key("KEMOFEATURE");
            case 0x92:
                return Key("KEMOFEATURE") ? c[48] == (Key("KEMOOPTION") & 0xFF) : kSkip;
            case kQuickErase:
                return Bit(c[38], 6) == Key("QUICKERASE");
            default:
                return kSkip;
        }
    }

    const uint8_t* c_;
    const uint8_t* p_;
    mp::ProfileSnapshot cid_;
    const LegacyQcSettings& s_;
    const TY6395Job& j_;
    bool selected_;
    int txPre_[3] = {};
    uint8_t txAmp_[3] = {};
    int code_ = 0;
    bool quickErase_ = false;
};

// The early-move group: with the setting on its thresholds, else the erased values.
void RunEarlyMoveGroup(CidComparison& m, const TY6395Job& j, bool selected) {
    // The full set ignores the job's switches, so this is true for every index there. In the
    // selected set, switches 10 and 11 cover both the threshold and the erased-value form of an
    // item.
    const auto on = [&](int sw) { return !selected || j.QCCheckSwitch[sw] != 0; };
    if (m.Key("EnableEarlyMoveAndretire")) {
        m.Run(0x22);
        if (on(10)) m.Run(0x23);
        if (on(11)) m.Run(0x24);
        if (on(50)) m.Run(0x4F);
    } else {
        m.Run(0x25);
        if (on(10)) m.Run(0x26);
        if (on(11)) m.Run(0x27);
    }
}

// Runs only items whose switch is nonzero. Some items share a switch: 20 covers all three speed
// items, 19 both temperature signs and 42 the P[25] flag with its value. Items 2Bh, 2Fh, 30h and
// 45h to 47h run in this set only.
void RunSelectedSet(CidComparison& m, const TY6395Job& j) {
    // Item and the switch that enables it, in the order of the set.
    static const int kHead[][2] = {{0x10, 0},  {0x11, 1},  {0x13, 4},  {0x14, 3},  {0x15, 8},
                                   {0x16, 2},  {0x17, 7},  {0x18, 6},  {0x19, 20}, {0x1A, 20},
                                   {0x1B, 20}, {0x1D, 15}, {0x5D, 53}, {0x40, 16}, {0x41, 17},
                                   {0x1E, 12}, {0x20, 13}, {0x21, 14}};
    static const int kTail[][2] = {
        {0x44, 37}, {0x28, 18}, {0x29, 19}, {0x2A, 19}, {0x2B, 5},  {0x2C, 25}, {0x32, 27},
        {0x33, 28}, {0x34, 29}, {0x35, 30}, {0x36, 31}, {0x3A, 32}, {0x3C, 33}, {0x3B, 34},
        {0x3D, 35}, {0x50, 51}, {0x5B, 52}, {0x43, 36}, {0x48, 38}, {0x49, 39}, {0x4A, 40},
        {0x4C, 47}, {0x4D, 48}, {0x4E, 49}, {0x4B, 46}, {0x42, 41}, {0x2F, 42}, {0x30, 42},
        {0x45, 43}, {0x46, 44}, {0x47, 45}};
    for (const auto& item : kHead)
        if (j.QCCheckSwitch[item[1]]) m.Run(item[0]);
    // Switch 9 gates the whole group; the enable bit, item 22h or 25h, has no other switch.
    if (j.QCCheckSwitch[9]) RunEarlyMoveGroup(m, j, true);
    for (const auto& item : kTail)
        if (j.QCCheckSwitch[item[1]]) m.Run(item[0]);
}

void RunFullSet(CidComparison& m, const TY6395Job& j) {
    // Reordering changes which code is reported. If only 20h and 21h differ, this set reports 20h
    // because it runs last, while the selected set reports 21h.
    static const int kHead[] = {
        0x5A,        0x3E, 0x3F, 0x3C, 0x3D, 0x3B, 0x3A, 0x5B, 0x42, 0x5C, kProgramFailInParam,
        0x50,        0x10, 0x11, 0x6B, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x6C,
        0x19,        0x1A, 0x1B, 0x7F, 0x6D, 0x7C, 0x7D, 0x74, 0x75, 0x76, 0x80,
        kQuickErase, 0x1C, 0x1D, 0x5D, 0x40, 0x41, 0x1E, 0x21, 0x20};
    static const int kMiddle[] = {0x2C, 0x44, 0x28, 0x29, 0x2A, 0x32, 0x33, 0x34,
                                  0x35, 0x36, 0x43, 0x48, 0x49, 0x4A, 0x4C, 0x4D,
                                  0x66, 0x67, 0x68, 0x4E, 0x4B, 0x37, 0x38, 0x39};
    static const int kTail[] = {0x69, 0x91, 0x92, 0x7B, 0x8F, 0x8C, 0x8D};
    for (int item : kHead) m.Run(item);
    RunEarlyMoveGroup(m, j, false);
    for (int item : kMiddle) m.Run(item);
    if (g_CidTxCheckSwitch)
        for (int item : {0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x84}) m.Run(item);
    // Item 84h also closes the transmitter list above. With both switches on it runs twice, which
    // leaves the same code.
    if (g_CidEquCheckSwitch) m.Run(0x84);
    for (int item : kTail) m.Run(item);
}

}  // namespace

void LegacyQcLoadSettings(const std::string& configPath, LegacyQcSettings* s) {
    *s = LegacyQcSettings();
    // The reset above comes first, so an empty path leaves defaults rather than the values of an
    // earlier load.
    if (configPath.empty()) return;
    const mp::ProfileSnapshot config(configPath);
    const auto test = [&config](const char* key) { return config.GetInt("TEST", key, 0); };
    const auto cid = [&config](const char* key) { return config.GetInt("CID", key, 0); };
    for (int i = 0; i < 6; ++i) {
        char key[16];
        snprintf(key, sizeof(key), "FLASHID%d", i);
        s->flashId[i] = static_cast<uint8_t>(test(key));
    }
    s->interleaveWay = test("InterleaveWay");
    s->spareBlockRatio = test("SPAREBLOCKRATIO");
    s->dramSize = test("DRAMSize");
    s->dramSetting = test("DRAMSetting");
    const int vendor = test("DRAMVENDOR");
    // For a vendor of 5 or 6, item 3Bh therefore expects bits 1 to 3 of P[18] to be 0.
    s->dramVendor = vendor == 5 || vendor == 6 ? 0 : vendor;
    s->dramClock = test("DRAMCLOCK");
    s->dramTestLoop = test("DRAMTESTLOOP");
    s->dualDram = test("DUALDRAM");
    // Where the pretest block builder takes them from.
    s->speedupPretest = cid("SPEEDUPPRETEST");
    s->slcRegionCapacity = cid("SLCREGIONCAPACITY");
    s->adjustTrainingFailBypass = cid("ADJUSTTRANNINGFAILBYPASS");
    s->programFailHandle = cid("PROGRAMFAILHANDLE");
}

int LegacyQcCompareCid(TY6395Test* t, const uint8_t* cidBlock, const uint8_t* paramBlock,
                       const LegacyQcSettings& settings, const std::string& cidFilePath) {
    TY6395Job& j = t->Job;
    // Cleared before the run, so a code from an earlier check cannot survive.
    j.QCErrorCode = 0;
    const bool selected = j.QCSelectedItemsOnly != 0;
    CidComparison m(cidBlock, paramBlock, cidFilePath, settings, j, selected);
    if (selected)
        RunSelectedSet(m, j);
    else
        RunFullSet(m, j);
    j.QCErrorCode = m.Code();
    // The lowest item number is 10h, so a smaller code can only be the initial 0. The flag is
    // tested as well because a QUICKERASE difference leaves the code untouched. A pass does not
    // write ErrorCode.
    if (m.Code() < 0x10 && !m.QuickErase()) return 1;
    j.ErrorCode = 0xD3;
    return 0;
}
