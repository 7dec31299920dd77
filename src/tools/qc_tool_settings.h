// The QC Tool dialect of the QC setting files: nine checks (ITEM9 is NCQ, ITEM7 DRAM size,
// ITEM8 flash mode) and capacities chosen from two size lists, "Default" (DISKSIZETYPE 0) and
// "IDEMA" (DISKSIZETYPE 1). The keys themselves are those of qc_setting_file.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/qc_setting_file.h"

// The values of one file as the QC Tool page and its setting dialog read them.
struct QcToolSettings {
    int items[kQcToolItems] = {};
    std::string MODELNAME, SN, FWVERSION;
    std::string BADBLOCK;  // the text as stored
    int badBlocks = 0;     // its leading number
    int SATASPEED = 0;
    int DISKSIZETYPE = 0;
    int CAPACITY = 0;
    int DRAMSIZE = 0;
    int FLASHMODE = 0;
    int NCQ = 0;
};

// The dialog's defaults for a file or key that is missing.
QcToolSettings QcToolDialogDefaults();

// Reads a file; missing keys take the defaults' values. Never creates the file. Returns 1 when
// the file exists, else 0.
int ReadQcToolSettings(const std::string& path, const QcToolSettings& defaults,
                       QcToolSettings* out);
// Writes ITEM1..ITEM9, then MODELNAME, SN, FWVERSION, BADBLOCK, SATASPEED, DISKSIZETYPE,
// CAPACITY, DRAMSIZE, FLASHMODE, NCQ, updating an existing file key by key (other lines stay).
// Returns 1, or 0 when the file cannot be written.
int WriteQcToolSettings(const std::string& path, const QcToolSettings& settings);

// The file a save chooser's answer writes: ".ini" is appended unless the name already ends in
// ".ini" (any case); *listedName is the written file's name up to its last '.', as the page's
// file list shows it. Returns 0 when the chosen name is not a plain file name.
int QcToolSaveTarget(const std::string& chosenPath, std::string* target, std::string* listedName);

// The size lists: 14 entries each, the entry index being CAPACITY.
inline constexpr int kQcToolCapacityCount = 14;
// "Auto", "512MB", "1GB" .. "2048GB"; spaced: "Auto", "512 MB", "1 GB" .. "2048 GB".
std::vector<std::string> QcToolDefaultSizeTexts(bool spaced);
// "16GB" .. "512GB".
std::vector<std::string> QcToolIdemaSizeTexts();
// Row 0's capacity text ("AUTO" for Default/Auto); "" for a value outside the lists.
std::string QcToolCapacityText(int diskSizeType, int capacity);
// The expected sector count of an "IDEMA" entry (0 outside 0..13); 32 GB is 61,500,000.
uint32_t QcToolIdemaSectors(int capacity);
// The expected sector count of a "Default" entry 1..13 (0 otherwise): 512 MB x 2^(n - 1).
// 2048 GB is 2^32 sectors, which no 32-bit header capacity equals.
uint64_t QcToolDefaultSectors(int capacity);

// Texts of the coded values; "" outside their lists.
const char* QcToolSpeedText(int code);      // "1.5Gb", "3Gb", "6Gb"
const char* QcToolDramText(int code);       // "16MB" .. "2GB"
const char* QcToolFlashModeText(int flag);  // "SDR", "DDR"
const char* QcToolNcqText(int flag);        // "Disable", "Enable"
