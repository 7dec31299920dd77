/*
 * Turns a job's settings into the 1024-byte page at the front of its ISP image. Each row of a
 * constant table gives a page byte, a bit and a rule; WriteCID walks the rows in order and Apply
 * carries each one out on the image in place. The flash name then goes in behind a marker, and
 * last the byte sum of what follows the page is stored in the page's final four bytes. Both file
 * paths are settled before the first byte changes, so an early failure leaves the image as it was.
 */
#include "legacy/legacy_cid.h"

#include <cstring>

#include "device/switch_block.h"
#include "legacy/legacy_files.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace {

using R = LegacyCidRule;

// Rows in the order they are applied: PSID, the settings bytes from 384 up, the early-move
// group (its bit of 384 after the rest of 384), then the RDT, temperature and feature bytes.
constexpr LegacyCidField kFields[] = {
    {"TCG", 53, 0, R::kPsid, nullptr},
    {"EnableSyncMode", 384, 0, R::kBit, nullptr},
    {"EnableNCQ", 384, 1, R::kBit, nullptr},
    {"PROGRAMFAILHANDLE", 384, 2, R::kBit, nullptr},
    {nullptr, 385, 0, R::kSetBit, nullptr},
    {"ENCACHEPROGRAM", 385, 1, R::kBit, nullptr},
    {"RETURNUNC", 385, 2, R::kBit, nullptr},
    {"STANDBYMODE", 385, 3, R::kBit, nullptr},
    {"DIPM", 385, 4, R::kBit, nullptr},
    {"HIPM", 385, 5, R::kBit, nullptr},
    {"PARTIAL2SLUMBER", 385, 6, R::kBit, nullptr},
    {"OUTPUTUART", 386, 0, R::kBit, nullptr},
    {"MAXSATASPEED", 386, 2, R::kSataSpeed, nullptr},
    {nullptr, 387, 0, R::kJobCidByte3Bit0, nullptr},
    {"POWERONSWAPACTIVEBLOCK", 389, 1, R::kPowerOnSwap, nullptr},
    {"DISABLEATAWRITECACHE", 391, 4, R::kBitWhenZero, nullptr},
    {"DELAYTOREAD", 397, 0, R::kQorByte, nullptr},
    {"DELAYTOWRITE", 398, 0, R::kQorByte, nullptr},
    {"AES", 420, 3, R::kBit, nullptr},
    {"TCG", 420, 4, R::kBit, nullptr},
    {"IEEE1667", 420, 5, R::kBit, nullptr},
    {"USTRELDAFEATURE", 420, 6, R::kBit, nullptr},
    {nullptr, 420, 7, R::kClearBit, nullptr},
    {"QUICKERASE", 422, 6, R::kBit, nullptr},
    {"EnableWriteProtect", 422, 7, R::kBit, nullptr},
    {"EnableEarlyMoveAndretire", 384, 4, R::kBit, nullptr},
    {"EarlyMoveThreshold", 426, 0, R::kByteOrFF, "EnableEarlyMoveAndretire"},
    {"EarlyRetireThreshold", 427, 0, R::kByteOrFF, "EnableEarlyMoveAndretire"},
    {"EarlyRetirePE", 477, 0, R::kLittleEndian16, "EnableEarlyMoveAndretire"},
    {"LTSSETUPTIME", 442, 0, R::kByte, nullptr},
    {"LTSTESTTIME", 443, 0, R::kByte, nullptr},
    {"RDTHOURS", 440, 0, R::kByte, nullptr},
    {"RDTTEMPERATUREFAILTH", 441, 0, R::kTemperatureLimit, nullptr},
    {"RDTECCFAILTH", 445, 0, R::kByte, nullptr},
    {"RDTERASEFAILTH", 446, 0, R::kByte, nullptr},
    {"RDTPROGRAMFAILTH", 447, 0, R::kByte, nullptr},
    {"RDTLOOPS", 450, 0, R::kByte, nullptr},
    {"RDTECCTH", 451, 0, R::kBytePlusOne, nullptr},
    {"ENABLEFIXTEMPERATURE", 458, 0, R::kBit, nullptr},
    {"ADJUSTTEMPERATURE", 459, 0, R::kSignMagnitude, nullptr},
    {"BelvortexHalmir", 460, 0, R::kBit, nullptr},
    {"PELMORA", 460, 1, R::kBit, nullptr},
    {"DCO", 460, 2, R::kBit, nullptr},
    {"SCT", 460, 3, R::kBit, nullptr},
    {"PHYEvent", 460, 4, R::kBit, nullptr},
    {"CMD31", 460, 5, R::kBit, nullptr},
    {"WWN", 460, 6, R::kWwnBit, nullptr},
    {"DEVICESLEEPMODE", 461, 0, R::kBit, nullptr},
    {"DISABLESMARTTEMPERATURE", 461, 1, R::kBit, nullptr},
    {"TOGGLEDASP", 461, 2, R::kBit, nullptr},
    {"DISABLESSC", 461, 3, R::kBit, nullptr},
    {"FORCEENWRITECACHE", 461, 5, R::kBit, nullptr},
    {"FLUSHDRAM", 461, 6, R::kBit, nullptr},
    {"DEVICESLEEPNOSLUMBER", 461, 7, R::kBit, nullptr},
    {"READRETRYITERATION", 462, 0, R::kByte, nullptr},
    {"SMARTVENDORID", 463, 0, R::kByteIfNonzero, nullptr},
    {"ERASECOUNTTH", 470, 0, R::kBigEndian16, "BelvortexHalmir"},
    {"SPAREBLOCKNUMBERTH", 472, 0, R::kByte, "BelvortexHalmir"},
    {"TMP102", 480, 0, R::kBit, nullptr},
    {"KEMOFEATURE", 480, 1, R::kBit, nullptr},
    {"BELVORTEX_CID_TMP102GND", 480, 2, R::kToolSettingBit, nullptr},
    {"ENABLEDRAMSRT", 480, 3, R::kBit, nullptr},
    {nullptr, 480, 5, R::kJobRdtCheckMode, nullptr},
    {"CUSTOMIZEDFEATURE", 480, 7, R::kBit, nullptr},
    {"KEMOOPTION", 432, 0, R::kByte, "KEMOFEATURE"},
};

// Changes one bit and keeps the other seven, so rows that share a byte can be applied one after
// the other. bit must be 0 to 7.
void PutBit(uint8_t* p, int bit, bool on) {
    if (on)
        *p |= static_cast<uint8_t>(1u << bit);
    else
        *p &= static_cast<uint8_t>(~(1u << bit));
}

// Carries out one row on the page. An absent key reads as 0, which clears the bit of a kBit row
// but sets that of a kBitWhenZero row.
void Apply(const LegacyCidField& f, const mp::ProfileSnapshot& cid, int toolSetting,
           const TY6395Job& j, uint8_t* page) {
    // A zero condition key skips the row and leaves the byte as the image has it. kByteOrFF is let
    // through because it has to write FFh in just that case.
    if (f.condition && cid.GetInt("CID", f.condition, 0) == 0 && f.rule != R::kByteOrFF) return;
    // The tool setting comes from another file and was read once by the caller. Rows without a key
    // take 0 here, and their rules do not look at it.
    const int v = f.rule == R::kToolSettingBit ? toolSetting
                  : f.key                      ? cid.GetInt("CID", f.key, 0)
                                               : 0;
    uint8_t* p = page + f.pageByte;
    const uint8_t low = static_cast<uint8_t>(v);
    switch (f.rule) {
        case R::kBit:
        case R::kToolSettingBit:
            PutBit(p, f.bit, v != 0);
            break;
        case R::kBitWhenZero:
            PutBit(p, f.bit, v == 0);
            break;
        case R::kSetBit:
            PutBit(p, f.bit, true);
            break;
        case R::kClearBit:
            PutBit(p, f.bit, false);
            break;
        case R::kByte:
            *p = low;
            break;
        // An absent key stores 1, and 255 wraps to 0.
        case R::kBytePlusOne:
            *p = static_cast<uint8_t>(v + 1);
            break;
        case R::kByteIfNonzero:
            if (v) *p = low;
            break;
        case R::kByteOrFF:
            *p = cid.GetInt("CID", f.condition, 0) ? low : 0xFF;
            break;
        // A setting of 70 is stored as 89. The values 0 and 255 are taken out first, so 0 does not
        // end up as a limit of 19.
        case R::kTemperatureLimit:
            *p = (v == 0 || v == 255) ? 0xFF : static_cast<uint8_t>(v + 19);
            break;
        // The sign is seen by the top byte being nonzero. For -5 the low byte is FBh and 180h -
        // FBh gives 85h, which is 80h plus 5; a plain 5 stays 05h.
        case R::kSignMagnitude:
            *p = (static_cast<uint32_t>(v) & 0xFF000000u) ? static_cast<uint8_t>(0x180 - low) : low;
            break;
        // Both speed bits are cleared first, so a value other than 0 and 1 leaves them clear. The
        // mask F3h keeps the rest of the byte, which includes the OUTPUTUART bit set by an earlier
        // row.
        case R::kSataSpeed:
            *p &= 0xF3;
            if (v == 0) *p |= 0x04;
            if (v == 1) *p |= 0x08;
            break;
        // The two cases are not mirror images: a nonzero v leaves bit 0 as it was, while 0 clears
        // it along with bit 1.
        case R::kPowerOnSwap:
            if (v)
                *p |= 0x02;
            else
                *p &= 0xFC;
            break;
        // The row takes two page bytes. A value of 3000 is 0BB8h, so 0Bh goes to the first byte
        // and B8h to the second.
        case R::kBigEndian16:
            p[0] = static_cast<uint8_t>(v >> 8);
            p[1] = low;
            break;
        case R::kLittleEndian16:
            p[0] = low;
            p[1] = static_cast<uint8_t>(v >> 8);
            break;
        case R::kJobCidByte3Bit0:
            PutBit(p, f.bit, j.CIDByte3Bit0 != 0);
            break;
        // With RDTCheckMode off the image keeps its own bit; this rule can clear it but does not
        // set it.
        case R::kJobRdtCheckMode:
            if (j.RDTCheckMode) PutBit(p, f.bit, false);
            break;
        case R::kWwnBit:
            PutBit(p, f.bit, LegacyCidWwnBit(j, v));
            break;
        case R::kQorByte:
            if (g_ENABLEQORMODE || g_ENABLEQORTALVIK) *p = low;
            break;
        // Copies a fixed 32 bytes without looking for a terminator, so page bytes 53 to 84 are
        // replaced whole.
        case R::kPsid:
            if (v) memcpy(p, j.PSIDText, 32);
            break;
    }
}

// Shared by the two path functions below. out is emptied first, so a refused name gives back an
// empty path together with the 0.
int JobFilePath(const TY6395Job& job, const char* folder, std::string* out) {
    std::string name;
    out->clear();
    if (!LegacyFileName(job.ConfigName, sizeof(job.ConfigName), &name)) return 0;
    *out = mp::ProgramPath(std::string("\\") + folder + "\\" + name + ".ini");
    return 1;
}

}  // namespace

// One true condition is enough, so the bit can be set with the WWN key at 0 when a switch of the
// job is on.
bool LegacyCidWwnBit(const TY6395Job& j, int wwnKey) {
    return wwnKey != 0 || j.WWN16FromBytes || j.WWNRuleSerialDigits || j.WWNRuleDate ||
           j.WWNFromText || j.WWNRuleSerialTail || j.WWNRuleSerial9;
}

// Hands out the constant table itself, which lives as long as the program; the caller must stay
// within count entries.
const LegacyCidField* LegacyCidFields(int* count) {
    *count = static_cast<int>(sizeof(kFields) / sizeof(kFields[0]));
    return kFields;
}

int LegacyCidFilePath(const TY6395Job& job, std::string* out) {
    return JobFilePath(job, "CID", out);
}

int LegacyConfigFilePath(const TY6395Job& job, std::string* out) {
    return JobFilePath(job, "Config", out);
}

// The sum starts behind the page, so settings written into the page do not change it. An image of
// exactly 1024 bytes sums to 0, and the additions wrap at 32 bits.
uint32_t LegacyCidChecksum(const uint8_t* image, int size) {
    uint32_t sum = 0;
    for (int i = kLegacyCidPageSize; i < size; ++i) sum += image[i];
    return sum;
}

// ErrorCode is set to 40h before anything can fail and is not cleared on success, so the return
// value alone tells the outcome.
int TY6395Test::WriteCID() {
    Job.ErrorCode = 0x40;
    SetPortStatus("Write CID");
    std::string cidPath, configPath;
    // The page is written below without further bounds checks, so the image's presence and size
    // have to be settled here.
    if (!Job.ISPImage || Job.ISPImageSize < kLegacyCidPageSize) {
        mp::DebugOutput("Write CID: no ISP image of at least 1024 bytes to write the CID into");
        return 0;
    }
    if (!LegacyCidFilePath(Job, &cidPath) || !LegacyConfigFilePath(Job, &configPath)) {
        mp::DebugOutput("Write CID: the configuration name cannot name a file");
        return 0;
    }
    const mp::ProfileSnapshot cid(cidPath);
    const int toolSetting = mp::ProfileInt(mp::ProgramPath("\\RAR_UD\\Setting.set"), "OPTION",
                                           "BELVORTEX_CID_TMP102GND", 0);
    uint8_t* page = Job.ISPImage;
    int count = 0;
    const LegacyCidField* fields = LegacyCidFields(&count);
    for (int i = 0; i < count; ++i) Apply(fields[i], cid, toolSetting, Job, page);

    const std::string flashName = mp::ProfileString(configPath, "TEST", "FLASHNAME", "", 260);
    memcpy(page + 768, "MPINFO", 6);
    // The field is cleared whole before the copy, so no tail of a longer earlier name remains. A
    // name of 64 characters or more is cut at 64 and fills the field without a terminating zero.
    memset(page + kLegacyCidFlashNameOffset, 0, kLegacyCidFlashNameSize);
    memcpy(page + kLegacyCidFlashNameOffset, flashName.data(),
           std::min<size_t>(flashName.size(), kLegacyCidFlashNameSize));

    const uint32_t sum = LegacyCidChecksum(Job.ISPImage, Job.ISPImageSize);
    // High byte first: a sum of 00012345h is stored as 00 01 23 45 at bytes 1020 to 1023. These
    // bytes lie inside the page, so storing them leaves the sum valid.
    for (int i = 0; i < 4; ++i) page[1020 + i] = static_cast<uint8_t>(sum >> (24 - 8 * i));
    return 1;
}

int LegacyWriteCIDStep(TY6395Test* t) { return t->WriteCID(); }
