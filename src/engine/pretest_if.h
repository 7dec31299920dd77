// The pretest-interface library: an outside library that runs its own pretest script on a drive
// through the station's open drive handle (convert path of the production sequence).
//
// On this platform the library is a shared object whose file name contains "PretestIF_" and
// ends in ".so" (letter case does not matter), found in "\Firmware\7300\CardMode\" of the
// program folder, else in "\DLLLIB\". Its entries use the C calling convention. The records
// are passed by pointer; address cells are 64 bits wide, every other offset is as the library
// expects it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct TYXTest;

namespace pretest_if {

// Drive record: three 32-bit zeros, a 32-bit zero cell, then the drive handle (a pointer).
constexpr size_t kDriveRecordSize = 24;
constexpr size_t kDriveHandleOffset = 16;

// Pretest parameter record, little-endian, every byte not listed 0.
constexpr size_t kParameterRecordSize = 34128;
constexpr size_t kParamATimesB = 0;      // 32
constexpr size_t kParamDTimesC = 4;      // 32
constexpr size_t kParamA = 8;            // 16
constexpr size_t kParamB = 10;           // 16
constexpr size_t kParamC = 12;           // 32
constexpr size_t kParamChipsPerCh = 16;  // 32
constexpr size_t kParamF = 20;           // 32
constexpr size_t kParamE = 28;           // 32
constexpr size_t kParamChannels = 32;    // 32
constexpr size_t kParamRow = 33852;      // 32, port number - 1
constexpr size_t kParamBusyWord =
    33856;  // 64, address of an int: 1 while the station holds the library
constexpr size_t kParamFlashId = 34120;  // 6 bytes: flash ID of channel 0, CE 0

// Script block (512 bytes).
constexpr size_t kScriptBlockSize = 512;
constexpr size_t kBlockConvertValue = 0;  // low byte of [FUNCTION] ENABLECONVERTUFDINFO
constexpr size_t kBlockMpByte = 5;        // MP package byte 8422
constexpr size_t kBlockBuffer1024 = 16;   // 64, address of a 1024-byte buffer
constexpr size_t kBlockBuffer512A = 32;   // 64, address of a 512-byte buffer
constexpr size_t kBlockBuffer512B = 256;  // 64, address of a 512-byte buffer
constexpr size_t kMpImageByteOffset = 8422;

constexpr int kChannelSelect = 3;     // first argument of InitialUSBChannel
constexpr uint32_t kScriptCode = 17;  // first argument of RunMyScript
constexpr uint32_t kCrashStatus = 0x8000FFFFu;

// The entries, looked up by these names.
using InitialUSBChannelFn = int (*)(int channel, uint32_t handshake, void* mainWindow);
using GetUSBStatusFn = int (*)();
using GetPretestVersionFn = void (*)(char* version20);
using RunMyScriptFn = uint32_t (*)(uint32_t code, const uint8_t* driveRecord,
                                   const uint8_t* parameterRecord, uint8_t* block, uint32_t length);
using InitApiFn = void (*)(int open, const char* folder);

// The handshake value for a local date and time: the library decodes the same fields back
// (seconds in bits 0..5, minutes 6..11, hours 12..16, day 17..21, month 22..25, year - 2000
// in 26..31), all XORed with kHandshakeMask.
constexpr uint32_t kHandshakeMask = 0x5A3C96E1u;
inline uint32_t MakeHandshake(int year, int month, int day, int hour, int minute, int second) {
    uint32_t v = (uint32_t(year - 2000) & 0x3F) << 26 | (uint32_t(month) & 0xF) << 22 |
                 (uint32_t(day) & 0x1F) << 17 | (uint32_t(hour) & 0x1F) << 12 |
                 (uint32_t(minute) & 0x3F) << 6 | (uint32_t(second) & 0x3F);
    return v ^ kHandshakeMask;
}
// True when a handshake value decodes to a plausible date and time.
inline bool HandshakeValid(uint32_t value) {
    uint32_t v = value ^ kHandshakeMask;
    uint32_t month = v >> 22 & 0xF, day = v >> 17 & 0x1F, hour = v >> 12 & 0x1F;
    uint32_t minute = v >> 6 & 0x3F, second = v & 0x3F;
    return month >= 1 && month <= 12 && day >= 1 && hour < 24 && minute < 60 && second < 61;
}

}  // namespace pretest_if

// "\Firmware\7300\CardMode\"
const char* GetCardModeFolder();
// Lists folder for "<prefix>*<suffix>" and stores folder + the last listed file whose
// upper-cased name contains both the upper-cased prefix and suffix in *out. Only regular
// files with plain names are taken (no links, nothing that leaves the folder). Returns the
// length of *out, 0 when nothing matched (*out is then empty).
size_t FindLibraryFile(const std::string& folder, const char* prefix, const char* suffix,
                       std::string* out);
// Chips per channel from the flash-ID table of savedFlashInfo; *channels and *chips receive
// the channel and chip counts. 0 when no channel counts.
int GetCePerChannel(TYXTest* engine, int* channels, int* chips);
int CountFlashChannels(TYXTest* engine);
