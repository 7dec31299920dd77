// What the ID Table page does beneath its widgets: the two reads of the chosen port with the
// page's messages, the SMART attribute rows, the QC folder, and the names and layouts of the
// binary and text files the page saves. The decoder of the ID table is identify_decoder.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The page's messages (caption: the application's name unless noted).
inline constexpr const char* kIdOpenFailText = "Open device handle fail";
inline constexpr const char* kIdReadFailText = "Read IDTable information fail";
inline constexpr const char* kSmartReadFailText = "Read SMART information fail";

// Reads the ID table (F0 3F) or the SMART data (F0 3E) of a port (0: no port chosen) into 512
// bytes, showing the page's messages: "Open device handle fail" when there is no port or the
// open fails, the read's failure message before the drive is closed, "Thread is running"
// during a production run. *transport gets the opened drive's TRANSPORT_TYPE. 1 when read.
int ReadIdTableOfPort(int port, uint8_t* table512, uint8_t* transport);
int ReadSmartOfPort(int port, uint8_t* smart512, uint8_t* transport);

// One row of the SMART view per attribute entry whose id is not 0, in table order: the id,
// the current and worst values, and raw bytes 0 to 3 as one little-endian number.
struct SmartRow {
    std::string id, current, worst, data;
};
std::vector<SmartRow> SmartRows(const uint8_t* smart512);

// The list's rows as the two text files hold them, lines ending in CR LF.
// ID table: the first column padded with blanks to 79 characters, then the second.
std::string IdTableText(const std::vector<std::vector<std::string>>& rows);
// SMART: a heading, then the four columns each followed by eight blanks.
std::string SmartText(const std::vector<std::vector<std::string>>& rows);

// The text file for a chosen path: ".txt" appended unless the name already ends in it (any
// letter case).
std::string TextTargetPath(const std::string& chosen);

// The program folder's "QC" folder, where the binary ID tables go.
std::string QcFolder();
// The binary file for a chosen name: the QC folder, the chosen file name cut at its first
// ".", and ".bin", wherever the operator browsed to. Empty when the name has nothing before
// its first "." (no file to name).
std::string BinaryTargetPath(const std::string& qcFolder, const std::string& chosen);
