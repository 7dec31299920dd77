// The texts of the SSD Information dialog, built from the controller's replies: the boxes of
// the drive summary, the flash-ID lists of Display All, the tester version, and the two long
// reports ("CardMode" and "CID Setting"). Every text is the station's 8-bit text in code page
// 950 (the temperature lines carry the two-byte mark A1h 43h); the dialog converts it for
// display with Cp950ToUtf8.
#pragma once

#include <cstdint>
#include <string>

// Sizes of the replies the texts read.
inline constexpr uint32_t kSsdFlashInfoBytes = 1024;
inline constexpr uint32_t kSsdCidRecordOffset = 384;  // the CID settings record in ISP page 0
inline constexpr uint32_t kSsdCidRecordBytes = 128;
inline constexpr uint32_t kSsdFlashNameOffset = 704;  // the flash-part name in ISP page 0
inline constexpr uint32_t kSsdFlashNameBytes = 64;
inline constexpr uint32_t kSsdPretestHeaderOffset = 2640;  // in info block page 2
inline constexpr uint32_t kSsdPretestHeaderBytes = 320;

// "Flash PLL Frequency is %4.1fMHz\r\n" for codes 8 to 38, else "Unknow PLL Frequency\r\n".
std::string FormatFlashPllText(uint8_t code);

// Writes the text of a clock code (D x 128 + N, N x 12.5 / 2^D MHz, "225 MHz", "28.125 MHz")
// into text20; a code without a text leaves the buffer as it is. 1 when a text was written.
int FormatClockCode(uint16_t code, char* text20);

// "AA", "AB", "AC", "AD" for 0 to 3, "%d, Unknown or new version" for any other value.
std::string ChipVersionText(int version);

// "Total LBA": 40 bits (byte 24 above bytes 20..23, big-endian) in ISP mode, else 32 bits.
uint64_t SsdTotalLba(const uint8_t* flashInfo, bool ispMode);

// An identity field of the ID table: character pairs, second byte first, each pair as
// "%C%C" (a zero first shown character drops the pair, a zero second drops only itself).
std::string SwappedPairText(const uint8_t* bytes, int count);
// One "%C" per byte: zero bytes add nothing.
std::string ByteCharsText(const uint8_t* bytes, int count);
// The flash-part name field of ISP page 0: at most 64 characters, to the first zero byte.
std::string FlashNameField(const uint8_t* name64);
// The name the dialog's label shows: the field, or empty when it begins with a double quote.
std::string FlashPartName(const uint8_t* name64);

// "Current SATA" from bits 1..3 of ID-table byte 154; " - " for an unknown speed.
std::string CurrentSataText(uint8_t idByte154);
// "CID SATA" from byte 2 of the CID settings record: bit 2 Gen1, else bit 3 Gen2, else Gen3.
std::string CidSataText(uint8_t cid2);

// One Display All box: for CE 0 to 7 the six ID bytes of the channel as
// "%.2X, %.2X, %.2X, %.2X, %.2X, %.2X \r\n".
std::string FlashIdsText(const uint8_t* flashInfo1024, int channel);

// Tester versions from the replies: the bridge's 46-byte identification page (bytes 32..35),
// the test board's F0 FA date page (year rule on byte 11, bytes 12..15) and its F0 04 version
// page (the first 10 characters of bytes 404..419).
std::string BridgeVersionText(const uint8_t* reply46);
std::string BoardDateText(const uint8_t* reply512);
std::string BoardVersionText(const uint8_t* reply512);

// The CardMode report from the parameter page (512 bytes used), the IO setting reply (16
// bytes used), info block page 2 (at least 2960 bytes) and the flash-select name.
std::string BuildCardModeReport(const uint8_t* parameter, const uint8_t* ioSetting,
                                const uint8_t* infoPage, const std::string& flashSelectName);

// The CID Setting report from the 128-byte record and, when the record says TCG Opal, the
// PSID/MSID sector (nullptr: none read). The PSID is the drive's revert credential: only its
// last four characters appear, the others as '*'.
std::string BuildCidSettingReport(const uint8_t* cid128, const uint8_t* psidMsid512);

// The station's 8-bit text (code page 950) as UTF-8 for the widgets; bytes that do not convert
// become '?'.
std::string Cp950ToUtf8(const std::string& text);
