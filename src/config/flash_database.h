// The flash database "\FlashDB\4810\Flash.SET" and the flash record parsed from one of its
// info lines.
//
// The database is a profile file whose section for this controller is named on the first line
// carrying the tag "TY4810-DataBase". In that section the keys A0..A699 (B0..B699 for the beta
// database) name the flash parts, and the key named after a part holds its info line: numbers
// separated by blanks, tabs or commas, parsed into the 880-byte FlashInfoRecord that the
// image patching copies into the firmware.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr const char* kFlashDbTag = "TY4810-DataBase";
constexpr const char* kFlashDbRelativePath = "\\FlashDB\\4810\\Flash.SET";
constexpr int kMaxFlashParts = 700;
constexpr size_t kFlashNameSize = 64;        // 63 characters and a zero
constexpr size_t kFlashInfoLineSize = 2048;  // 2047 characters and a zero
constexpr size_t kFlashInfoKeepChars = 0xE0;
constexpr int kFlashInfoTokens = 71;

// The flash record; multi-byte fields little-endian.
struct FlashInfoRecord {
    static constexpr size_t kSize = 880;
    static constexpr size_t kIdOffset = 64;     // six flash ID bytes, byte 64 the maker code
    static constexpr size_t kImageOffset = 64;  // bytes 64..879 go into the MP image
    static constexpr size_t kImageBytes = 816;
    static constexpr size_t kPretestBytes = 307;         // bytes 64..370 go into the pretest header
    static constexpr size_t kDriveStrengthOffset = 179;  // eight output drive strength bytes
    static constexpr size_t kOdtOffset = 189;
    static constexpr size_t kDriveModeOffset = 194;
    uint8_t bytes[kSize];

    const uint8_t* Id() const { return bytes + kIdOffset; }
    const char* Name() const { return reinterpret_cast<const char*>(bytes); }
    uint16_t U16(size_t offset) const;
    uint32_t U32(size_t offset) const;
};
static_assert(sizeof(FlashInfoRecord) == FlashInfoRecord::kSize);

// The geometry values the pretest-interface step reads, set by every full parse.
struct FlashGeometry {
    uint16_t valueA;  // byte 71
    uint16_t valueB;  // bytes 80..81
    uint32_t aTimesB;
    uint32_t valueC;   // byte 95
    uint32_t dTimesC;  // D = bytes 82..85
    uint32_t valueE;   // byte 94
    uint32_t valueF;   // byte 120
};
extern FlashGeometry g_FlashGeometry;

// Parses an info line into record bytes 64..194 (the name bytes 0..63 are the caller's).
// With idOnly = 1 only the six ID bytes are filled and the geometry is left alone; otherwise
// the fields are filled from the first 71 tokens and g_FlashGeometry is set from the record.
// Fields without a token stay as they are (the caller clears the record first).
void ParseFlashInfoLine(FlashInfoRecord* record, const char* line, int idOnly);

// Sets g_FlashGeometry from a parsed record.
void SetFlashGeometry(const FlashInfoRecord& record);

// A part of the found-flash list: its database index and its name (63 characters kept).
struct FoundFlash {
    int index;
    char name[kFlashNameSize];
};

// Finds the database's section name (at most 63 characters). Shows "Can't find %s file,
// please check." or "It's not TY4810 flash database..." (caption "ERROR") and returns 0 on
// failure.
// With problem set nothing is shown: the message goes there (empty on success).
int FindFlashDbSection(const std::string& dbPath, std::string* section,
                       std::string* problem = nullptr);

// The flash parts of the database section's list (keys A0.. A699, or B0.. B699 with useBeta =
// 1), in list order up to the "[END]" entry. With flashId set only the parts whose info line
// carries those six ID bytes are kept; with nullptr every listed part. An unreadable database
// or one without the section gives an empty list after FindFlashDbSection's message. The
// Parameter page and the Flash Diagnosis page both match the drive's flash through it.
// With problem set, the database's message goes there instead of a box.
std::vector<FoundFlash> MatchFlashParts(const std::string& dbPath, int useBeta,
                                        const uint8_t* flashId, std::string* problem = nullptr);
