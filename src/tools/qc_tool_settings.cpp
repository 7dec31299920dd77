/*
 * Reads and writes the settings file of the drive check and translates its numeric codes into
 * texts and sector counts. A check section holds the item switches and a config section the values
 * they are compared with. Capacity codes are positions in one of two size lists, chosen by the
 * disk size type, so the texts offered and the sector counts must keep the same order. Codes
 * outside a list give an empty text or zero sectors.
 */
#include "tools/qc_tool_settings.h"

#include <strings.h>

#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace {

// "IDEMA" sizes with their sector counts. Every count follows the IDEMA rule except 32 GB.
struct IdemaSize {
    // Compared with nothing here: lookups go by position in the table.
    const char* text;
    uint32_t sectors;
};
// The index is the CAPACITY code stored in setting files, so inserting or reordering rows would
// change what existing files mean. Code 6 is 120GB with 234441648 sectors. For 32 GB the rule
// would give 62533296 instead of the listed count.
constexpr IdemaSize kIdemaSizes[kQcToolCapacityCount] = {
    {"16GB", 31277232},   {"32GB", 61500000},    {"48GB", 93789360},   {"60GB", 117231408},
    {"64GB", 125045424},  {"80GB", 156301488},   {"120GB", 234441648}, {"128GB", 250069680},
    {"240GB", 468862128}, {"250GB", 488397168},  {"256GB", 500118192}, {"480GB", 937703088},
    {"500GB", 976773168}, {"512GB", 1000215216},
};

// [QCCONFIG] keys in the order this dialect writes them.
constexpr const char* kWriteOrder[] = {"MODELNAME", "SN",           "FWVERSION", "BADBLOCK",
                                       "SATASPEED", "DISKSIZETYPE", "CAPACITY",  "DRAMSIZE",
                                       "FLASHMODE", "NCQ"};

// The bounds test makes any number from a hand-edited file harmless to look up: it shows as an
// empty text.
const char* Listed(const char* const* texts, int count, int code) {
    return code >= 0 && code < count ? texts[code] : "";
}

}  // namespace

// Sets the text fields alone; the switches and numeric codes, badBlocks included, keep the initial
// values of the structure.
QcToolSettings QcToolDialogDefaults() {
    QcToolSettings d;
    d.MODELNAME = "USB DISK";
    d.SN = "AA0123456789999";
    d.FWVERSION = "20080112";
    d.BADBLOCK = "0";
    return d;
}

// Fills every field even when the file does not exist, taking the defaults then, so callers that
// need a real file must test the return value.
int ReadQcToolSettings(const std::string& path, const QcToolSettings& defaults,
                       QcToolSettings* out) {
    const mp::ProfileSnapshot file(path);
    QcToolSettings& s = *out;
    for (int i = 0; i < kQcToolItems; ++i)
        s.items[i] = file.GetInt(kQcCheckSection, kQcItemKeys[i].key, defaults.items[i]);
    const auto text = [&file](const char* key, const std::string& fallback) {
        // Limits a text value to 259 characters plus the terminator.
        char value[260] = {};
        file.GetString(kQcConfigSection, key, fallback.c_str(), value, sizeof value);
        return std::string(value);
    };
    const auto number = [&file](const char* key, int fallback) {
        return file.GetInt(kQcConfigSection, key, fallback);
    };
    s.MODELNAME = text("MODELNAME", defaults.MODELNAME);
    s.SN = text("SN", defaults.SN);
    s.FWVERSION = text("FWVERSION", defaults.FWVERSION);
    s.BADBLOCK = text("BADBLOCK", defaults.BADBLOCK);
    // The same key is read twice: the text is what gets written back, the number is what a drive
    // is compared with. Their defaults are separate fields and should agree.
    s.badBlocks = number("BADBLOCK", defaults.badBlocks);
    s.SATASPEED = number("SATASPEED", defaults.SATASPEED);
    s.DISKSIZETYPE = number("DISKSIZETYPE", defaults.DISKSIZETYPE);
    s.CAPACITY = number("CAPACITY", defaults.CAPACITY);
    s.DRAMSIZE = number("DRAMSIZE", defaults.DRAMSIZE);
    s.FLASHMODE = number("FLASHMODE", defaults.FLASHMODE);
    s.NCQ = number("NCQ", defaults.NCQ);
    return mp::FileExists(path) ? 1 : 0;
}

// Collects the switches and values and hands them over as one batch, whose result is returned. The
// number badBlocks is not written, so a changed limit must be put into the BADBLOCK text to be
// saved.
int WriteQcToolSettings(const std::string& path, const QcToolSettings& s) {
    std::vector<mp::ProfileWrite> writes;
    for (int i = 0; i < kQcToolItems; ++i)
        writes.push_back({kQcCheckSection, kQcItemKeys[i].key, std::to_string(s.items[i])});
    // Paired by index with kWriteOrder, so a key added there needs its value at the same position
    // here.
    const std::string values[] = {s.MODELNAME,
                                  s.SN,
                                  s.FWVERSION,
                                  s.BADBLOCK,
                                  std::to_string(s.SATASPEED),
                                  std::to_string(s.DISKSIZETYPE),
                                  std::to_string(s.CAPACITY),
                                  std::to_string(s.DRAMSIZE),
                                  std::to_string(s.FLASHMODE),
                                  std::to_string(s.NCQ)};
    for (size_t i = 0; i < std::size(kWriteOrder); ++i)
        writes.push_back({kQcConfigSection, kWriteOrder[i], values[i]});
    return mp::WriteProfileBatch(path, writes);
}

// Splits the chosen path at its last slash of either kind and adds ".ini" unless the name already
// ends so in any case. "QC/a.b" gives the target "QC/a.b.ini" and the listed name "a.b". On a
// refusal both outputs stay unchanged.
int QcToolSaveTarget(const std::string& chosenPath, std::string* target, std::string* listedName) {
    const size_t slash = chosenPath.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? chosenPath : chosenPath.substr(slash + 1);
    const bool hasIni = name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".ini") == 0;
    const std::string written = hasIni ? name : name + ".ini";
    const std::string listed = written.substr(0, written.rfind('.'));
    // An empty name or a bare ".ini" leaves nothing to list and is refused.
    if (listed.empty() || !mp::IsSafeFileComponent(name) || !mp::IsSafeFileComponent(written))
        return 0;
    *target = chosenPath.substr(0, slash == std::string::npos ? 0 : slash + 1) + written;
    *listedName = listed;
    return 1;
}

// The position is the CAPACITY code of the default size type: 0 Auto, 1 512 MB, 2 1 GB and so on,
// doubling up to 2048 GB at code 13.
std::vector<std::string> QcToolDefaultSizeTexts(bool spaced) {
    const char* unit = spaced ? " GB" : "GB";
    std::vector<std::string> texts = {"Auto", spaced ? "512 MB" : "512MB"};
    for (int gb = 1; gb <= 2048; gb *= 2) texts.push_back(std::to_string(gb) + unit);
    return texts;
}

std::vector<std::string> QcToolIdemaSizeTexts() {
    std::vector<std::string> texts;
    for (const IdemaSize& s : kIdemaSizes) texts.push_back(s.text);
    return texts;
}

// The same code means different sizes by type: 8 is 64GB with type 0 and 240GB with type 1. Other
// types have no text.
std::string QcToolCapacityText(int diskSizeType, int capacity) {
    if (capacity < 0 || capacity >= kQcToolCapacityCount) return "";
    if (diskSizeType == 1) return kIdemaSizes[capacity].text;
    if (diskSizeType != 0) return "";
    return capacity == 0 ? "AUTO" : QcToolDefaultSizeTexts(false)[capacity];
}

uint32_t QcToolIdemaSectors(int capacity) {
    return capacity >= 0 && capacity < kQcToolCapacityCount ? kIdemaSizes[capacity].sectors : 0;
}

// Code 0 means automatic and has no fixed size, so it gives 0. Code 8 gives 512 << 7 = 65536 MB,
// times 2048 sectors = 134217728. The 64-bit type is needed because code 13 reaches 2 to the power
// of 32.
uint64_t QcToolDefaultSectors(int capacity) {
    if (capacity < 1 || capacity >= kQcToolCapacityCount) return 0;
    return (uint64_t{512} << (capacity - 1)) * 2048;
}

const char* QcToolSpeedText(int code) {
    static const char* const kTexts[] = {"1.5Gb", "3Gb", "6Gb"};
    return Listed(kTexts, 3, code);
}

// Covers all eight values of a 3-bit code.
const char* QcToolDramText(int code) {
    static const char* const kTexts[] = {"16MB",  "32MB",  "64MB", "128MB",
                                         "256MB", "512MB", "1GB",  "2GB"};
    return Listed(kTexts, 8, code);
}

const char* QcToolFlashModeText(int flag) {
    static const char* const kTexts[] = {"SDR", "DDR"};
    return Listed(kTexts, 2, flag);
}

const char* QcToolNcqText(int flag) {
    static const char* const kTexts[] = {"Disable", "Enable"};
    return Listed(kTexts, 2, flag);
}
