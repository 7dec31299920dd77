// QC setting files: "<program folder>\QC\<name>.ini", one per product, listing which checks an
// outgoing-quality check makes of a finished drive and the values it expects. Two pages read
// and write them in two dialects of the same keys (the QC Test page and the QC Tool page); the
// keys and what each dialect means by them live in the tables here, once. The files carry no
// marker of their dialect: a file written by one page and read by the other keeps its values
// and changes their meaning.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kQcCheckSection = "QCCHECK";
inline constexpr const char* kQcConfigSection = "QCCONFIG";

enum class QcDialect { kQcTest, kQcTool };

// What an item switch or a [QCCONFIG] key stands for.
enum class QcCheck {
    kNone,
    kModelName,
    kSerialNumber,
    kFwVersion,
    kBadBlock,
    kSataSpeed,
    kCapacity,
    kNcq,
    kDramSize,
    kFlashMode,
};

// [QCCHECK] ITEM1..ITEM9: the check each dialect switches with the item (kNone: not used).
struct QcItemKey {
    const char* key;
    QcCheck qcTest;
    QcCheck qcTool;
};
inline constexpr int kQcItemKeyCount = 9;
extern const QcItemKey kQcItemKeys[kQcItemKeyCount];
inline constexpr int kQcTestItems = 8;
inline constexpr int kQcToolItems = 9;

// [QCCONFIG] keys in the order the QC Test page writes them (FLASHMODE, the QC Tool page's
// own, last). textWidth: a text of at most that many characters; 0: a decimal number.
struct QcConfigKey {
    const char* key;
    QcCheck check;
    int textWidth;
    bool qcTest;  // the QC Test dialect uses it
    bool qcTool;  // the QC Tool dialect uses it
};
inline constexpr int kQcConfigKeyCount = 10;
extern const QcConfigKey kQcConfigKeys[kQcConfigKeyCount];

// The item number 1.. that switches a check in a dialect, 0 when the dialect has none.
int QcItemOf(QcDialect dialect, QcCheck check);

// The QC Test dialect's [QCCONFIG] values.
struct QcConfigRecord {
    char MODELNAME[41] = {};
    char SN[21] = {};  // serial pattern: '#' matches any character
    char FWVERSION[9] = {};
    uint8_t DISKSIZETYPE = 0;  // 0: CAPACITY indexes IdemaCapacityTable; 1: a sector count
    uint64_t CAPACITY = 0;     // the file's 32-bit value, high half 0
    int BADBLOCK = 0;
    int SATASPEED = 0;  // 0 Gen1, 1 Gen2, 2 Gen3
    int NCQ = 0;
    int DRAMSIZE = 0;  // 0 16 MB .. 7 2 GB
};

// The IDEMA capacities of the QC Test dialect: index 1..31 -> gigabytes.
struct IdemaCapacity {
    int index;
    int gigabytes;
};
inline constexpr int kIdemaCapacityCount = 31;
extern const IdemaCapacity IdemaCapacityTable[kIdemaCapacityCount];
// The expected sector count of an index; 0 for an index outside 1..31.
uint64_t IdemaCapacitySectors(int index);
// "IDEMA-<GB>GB"; an index outside 1..31 shows as "IDEMA-16GB".
std::string IdemaCapacityName(int index);

// "<program folder>/QC/<name>.ini" and the folder itself.
std::string QcSettingFolder();
std::string QcSettingFilePath(const std::string& name);
// The setting files of the QC folder: each *.ini file's name up to its last '.', sorted
// ignoring case, as the pages' sorted combo boxes list them. The folder is never made the
// working directory.
void ListQcSettingNames(std::vector<std::string>* names);

// Reads a file in the QC Test dialect; a missing file or key gives 0 or empty. Returns 1 when
// the file exists, else 0 (the outputs are zeroed either way).
int ReadQcTestSettings(const std::string& path, int items[kQcTestItems], QcConfigRecord* settings);
// Writes the QC Test dialect's keys in their order, keeping every other line of an existing
// file. Returns 1, or 0 when the file cannot be written.
int WriteQcTestSettings(const std::string& path, const int items[kQcTestItems],
                        const QcConfigRecord& settings);

// The file a save chooser's answer writes: the chosen name cut at its last '.', then ".ini"
// (a name without a dot gets ".ini"); *title is the name without that extension. Returns 0
// when the chosen file name is not a plain, non-empty file name (nothing must be written).
int QcSaveTarget(const std::string& chosenPath, std::string* target, std::string* title);
