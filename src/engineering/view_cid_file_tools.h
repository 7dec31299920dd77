// The engineering window's offline file tools without their dialogs: the command file of the
// sixteen CDB edits, the byte checksum, the conversion of an info-block image into a bad-block
// information file, the difference report of two bad-block files and the repeated-value report
// of a 16-byte record file. None of them touches a drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The largest file the window's file tools read into memory.
inline constexpr size_t kFileToolMaxBytes = 256u * 1024 * 1024;

// The chooser filters and default name of the tools.
inline constexpr const char* kBinFileFilter = "bin Files (*.bin)|*.bin|All Files(*.*)|*.*||";
inline constexpr const char* kInfoImageFilter = "BIN Files (*.Bin)|*.Bin|All Files(*.*)|*.*||";
inline constexpr const char* kBadOutFilter = "BAD Files (*.Bad)|*.Bad|All Files(*.*)|*.*||";
inline constexpr const char* kCmdFileFilter = "CMD Files (*.CMD)|*.cmd||";
inline constexpr const char* kDiffFileFilter = "Diff Files (*.Dif)|*.dif|All Files(*.*)|*.*||";
inline constexpr const char* kRecordFileFilter = "bin Files (*.BIN)|*.BIN|All Files(*.*)|*.*||";
inline constexpr const char* kInfoDefaultName = "BadBlockLog";

// name unchanged when it is at least as long as ext and ends in ext (letters in any case),
// else name + append (".bad" / ".Bad", ".cmd" / ".CMD").
std::string WithExtension(const std::string& name, const char* ext, const char* append);

// The sum of the bytes as unsigned values, wrapping at 32 bits.
uint32_t ByteCheckSum(const uint8_t* data, size_t length);
// The texts of CDB edits 10 and 11 for a file of size bytes: "%X" of the sector count's
// second and lowest byte.
void SectorCountTexts(uint64_t size, std::string* edit10, std::string* edit11);

// The command file: [COMMAND] CMD00..CMD15.
namespace CmdFile {
// Replaces the file by one holding the sixteen texts (each cut to 63 characters); 0 when it
// cannot be written.
int Save(const std::string& path, const std::string texts[16]);
// The sixteen texts, "0" for each key the file lacks.
void Load(const std::string& path, std::string texts[16]);
}  // namespace CmdFile

// Writes the bad-block entries of an info-block image into the [BADBLOCK] section of outPath
// (FlashMakerID, TOTALBADBLOCK, Bad0..; an existing file keeps its other keys). Only banks
// whose bitmap sector lies inside the image are converted. 0 when the file cannot be written.
int ConvertInfoBlockImage(const std::vector<uint8_t>& image, const std::string& outPath);

enum class BadCompareMode { kFull, kIgnorePlaneBits, kAddressOnly };
// The difference report of two bad-block files: one "%s + %s\r\n" line (file name without
// folder, entry as read) per entry found in one file only, in list order. Entries compare as
// the hexadecimal numbers they spell, in either case.
std::string CompareBadFiles(const std::string& pathA, const std::string& pathB,
                            BadCompareMode mode);

// The report of records (16 bytes each, from record 1 on) whose bytes 3 and 4 repeat in a later
// record. progress, when set, is told the percentage after each record.
std::string DmusCompare(const std::vector<uint8_t>& data, const std::function<void(int)>& progress);
