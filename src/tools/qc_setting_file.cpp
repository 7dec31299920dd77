/*
 * Translates between QC setting files and the values the QC pages work with. Reading fills the
 * item switches and a QcConfigRecord from one path, and writing turns the same pair back into a
 * batch of profile writes. Both walk the shared item table, so a switch's position in the array is
 * its ITEM number less one. Capacity indexes go through a second table that yields gigabytes, from
 * which both the expected sector count and the shown name derive. Nothing is cached between calls;
 * the tables are constant.
 */
#include "tools/qc_setting_file.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/idema_rule.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/profile.h"

// Row i describes ITEM(i+1), and the QC Test arrays are indexed in step with it, so rows must not
// be reordered. The dialects agree up to ITEM6 and then part: ITEM7 is NCQ for QC Test but DRAM
// size for QC Tool.
const QcItemKey kQcItemKeys[kQcItemKeyCount] = {
    {"ITEM1", QcCheck::kModelName, QcCheck::kModelName},
    {"ITEM2", QcCheck::kSerialNumber, QcCheck::kSerialNumber},
    {"ITEM3", QcCheck::kFwVersion, QcCheck::kFwVersion},
    {"ITEM4", QcCheck::kBadBlock, QcCheck::kBadBlock},
    {"ITEM5", QcCheck::kSataSpeed, QcCheck::kSataSpeed},
    {"ITEM6", QcCheck::kCapacity, QcCheck::kCapacity},
    {"ITEM7", QcCheck::kNcq, QcCheck::kDramSize},
    {"ITEM8", QcCheck::kDramSize, QcCheck::kFlashMode},
    {"ITEM9", QcCheck::kNone, QcCheck::kNcq},
};

// DISKSIZETYPE and CAPACITY both serve the one capacity check: the first says how the second is to
// be read.
const QcConfigKey kQcConfigKeys[kQcConfigKeyCount] = {
    {"MODELNAME", QcCheck::kModelName, 40, true, true},
    {"SN", QcCheck::kSerialNumber, 20, true, true},
    {"FWVERSION", QcCheck::kFwVersion, 8, true, true},
    {"BADBLOCK", QcCheck::kBadBlock, 0, true, true},
    {"SATASPEED", QcCheck::kSataSpeed, 0, true, true},
    {"DISKSIZETYPE", QcCheck::kCapacity, 0, true, true},
    {"CAPACITY", QcCheck::kCapacity, 0, true, true},
    {"NCQ", QcCheck::kNcq, 0, true, true},
    {"DRAMSIZE", QcCheck::kDramSize, 0, true, true},
    {"FLASHMODE", QcCheck::kFlashMode, 0, false, true},
};

// Each row's index must equal its position plus one, because lookups go straight to index - 1. The
// order is not by size, and setting files store the index, so a new capacity belongs at the end.
const IdemaCapacity IdemaCapacityTable[kIdemaCapacityCount] = {
    {1, 128},  {2, 256},  {3, 512},  {4, 1024}, {5, 2048}, {6, 120},  {7, 60},   {8, 64},
    {9, 240},  {10, 250}, {11, 480}, {12, 500}, {13, 720}, {14, 750}, {15, 960}, {16, 1000},
    {17, 160}, {18, 320}, {19, 360}, {20, 30},  {21, 384}, {22, 768}, {23, 80},  {24, 100},
    {25, 640}, {26, 32},  {27, 16},  {28, 90},  {29, 15},  {30, 460}, {31, 220},
};

namespace {

// Index 9 reads element 8 and gives 240. The result 0 marks an index outside the table, which the
// callers test for.
int IdemaGigabytes(int index) {
    return index >= 1 && index <= kIdemaCapacityCount ? IdemaCapacityTable[index - 1].gigabytes : 0;
}

}  // namespace

// The same check can have different numbers: kNcq gives 7 for QC Test and 9 for QC Tool, while
// kFlashMode gives 0 for QC Test.
int QcItemOf(QcDialect dialect, QcCheck check) {
    for (int i = 0; i < kQcItemKeyCount; ++i) {
        const QcItemKey& k = kQcItemKeys[i];
        if ((dialect == QcDialect::kQcTest ? k.qcTest : k.qcTool) == check) return i + 1;
    }
    return 0;
}

uint64_t IdemaCapacitySectors(int index) {
    const int gb = IdemaGigabytes(index);
    return gb ? static_cast<uint64_t>(IdemaSectorCount(gb)) : 0;
}

std::string IdemaCapacityName(int index) {
    const int gb = IdemaGigabytes(index);
    return "IDEMA-" + std::to_string(gb ? gb : 16) + "GB";
}

std::string QcSettingFolder() { return mp::ProgramPath("\\QC"); }

// The name goes into the path as it stands, so a typed one has to be checked first, as
// OnSelchangeComboIni does.
std::string QcSettingFilePath(const std::string& name) {
    return mp::ProgramPath("\\QC\\" + name + ".ini");
}

void ListQcSettingNames(std::vector<std::string>* names) {
    names->clear();
    std::vector<mp::FolderEntry> entries;
    mp::ListFolder(QcSettingFolder(), &entries);
    for (const mp::FolderEntry& e : entries) {
        const size_t n = e.name.size();
        // The length test must come before the suffix comparison, since n - 4 would wrap for a
        // shorter name. "a.b.INI" is accepted and listed as "a.b".
        if (e.isFolder || n < 4 || strcasecmp(e.name.c_str() + n - 4, ".ini") != 0) continue;
        names->push_back(e.name.substr(0, e.name.rfind('.')));
    }
    // Names that differ only in case compare equal, and the stable sort leaves them in the order
    // the folder gave.
    std::stable_sort(names->begin(), names->end(), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
}

int ReadQcTestSettings(const std::string& path, int items[kQcTestItems], QcConfigRecord* settings) {
    const mp::ProfileSnapshot file(path);
    for (int i = 0; i < kQcTestItems; ++i)
        items[i] = file.GetInt(kQcCheckSection, kQcItemKeys[i].key, 0);
    *settings = QcConfigRecord{};
    QcConfigRecord& s = *settings;
    file.GetString(kQcConfigSection, "MODELNAME", "", s.MODELNAME, sizeof s.MODELNAME);
    file.GetString(kQcConfigSection, "SN", "", s.SN, sizeof s.SN);
    file.GetString(kQcConfigSection, "FWVERSION", "", s.FWVERSION, sizeof s.FWVERSION);
    // A missing number becomes 0, which is itself a meaningful value for several keys, such as
    // Gen1 for SATASPEED.
    const auto number = [&file](const char* key) { return file.GetInt(kQcConfigSection, key, 0); };
    s.BADBLOCK = number("BADBLOCK");
    s.SATASPEED = number("SATASPEED");
    s.DISKSIZETYPE = static_cast<uint8_t>(number("DISKSIZETYPE"));
    // Narrowing to 32 bits before widening keeps the high half zero: a value read as -1 becomes
    // 4294967295, not a 64-bit all-ones count.
    s.CAPACITY = static_cast<uint32_t>(number("CAPACITY"));
    s.NCQ = number("NCQ");
    s.DRAMSIZE = number("DRAMSIZE");
    return mp::FileExists(path) ? 1 : 0;
}

// Writes ITEM1 to ITEM8 and the nine QC Test keys; ITEM9 and FLASHMODE are not in the batch, so
// the QC Tool page's values for them stay in an existing file.
int WriteQcTestSettings(const std::string& path, const int items[kQcTestItems],
                        const QcConfigRecord& s) {
    std::vector<mp::ProfileWrite> writes;
    for (int i = 0; i < kQcTestItems; ++i)
        writes.push_back({kQcCheckSection, kQcItemKeys[i].key, std::to_string(items[i])});
    // The length is bounded by the field width, so a field filled without a terminator is still
    // cut correctly.
    const auto text = [](const char* field, size_t width) {
        return std::string(field, strnlen(field, width));
    };
    const auto put = [&writes](const char* key, std::string value) {
        writes.push_back({kQcConfigSection, key, std::move(value)});
    };
    put("MODELNAME", text(s.MODELNAME, 40));
    put("SN", text(s.SN, 20));
    put("FWVERSION", text(s.FWVERSION, 8));
    put("BADBLOCK", std::to_string(s.BADBLOCK));
    put("SATASPEED", std::to_string(s.SATASPEED));
    put("DISKSIZETYPE", std::to_string(s.DISKSIZETYPE));
    put("CAPACITY", std::to_string(static_cast<uint32_t>(s.CAPACITY)));
    put("NCQ", std::to_string(s.NCQ));
    put("DRAMSIZE", std::to_string(s.DRAMSIZE));
    return mp::WriteProfileBatch(path, writes);
}

// Both slash kinds end the folder part. "D:\QC\a.b.txt" gives the target "D:\QC\a.b.ini" and the
// title "a.b"; ".ini" has an empty stem and is refused. On refusal neither output is touched.
int QcSaveTarget(const std::string& chosenPath, std::string* target, std::string* title) {
    const size_t slash = chosenPath.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : chosenPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? chosenPath : chosenPath.substr(slash + 1);
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    if (stem.empty() || !mp::IsSafeFileComponent(name) || !mp::IsSafeFileComponent(stem + ".ini"))
        return 0;
    *target = folder + stem + ".ini";
    *title = stem;
    return 1;
}
