// Profile (INI) files with the behaviour the station's files were written for:
// case-insensitive sections and keys, defaults for a missing file or key, the leading decimal
// integer of a value, truncation to the caller's buffer, writes that keep every other line
// (comments, blank lines, other sections) and the file's line ending.
//
// Paths are system-style paths (see paths.h). Writers of one file are serialised, and a
// write replaces the file atomically, so concurrent readers never see half a file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Copies the value of [section] key into out (at most size - 1 characters and a NUL) and
// returns the number of characters copied. A missing file, section or key gives the default.
// With key == nullptr the key names of the section are copied, each ended by NUL, the list
// ended by a further NUL; with section == nullptr the section names likewise.
uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* out, uint32_t size, const char* file);

// The decimal integer at the start of the value (optional blanks and sign); 0 when the value
// starts with no number; the default when the file, section or key is missing or the value is
// empty.
int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file);

// Sets [section] key = value, creating file, section and key as needed. A null value deletes
// the key, a null key deletes the whole section. Returns 1, or 0 when the file cannot be
// written.
int WritePrivateProfileString(const char* section, const char* key, const char* value,
                              const char* file);

namespace mp {

// Convenience forms on std::string for our own code.
std::string ProfileString(const std::string& file, const char* section, const char* key,
                          const char* defaultValue = "", uint32_t maxChars = 1023);
int ProfileInt(const std::string& file, const char* section, const char* key, int defaultValue);
// True when the file holds the key in the section, also with an empty value ("KEY="): a reader
// that takes an empty value for a missing one would give it the default.
bool ProfileHasKey(const std::string& file, const char* section, const char* key);
bool WriteProfileString(const std::string& file, const char* section, const char* key,
                        const std::string& value);

// One profile write: value set, or the key deleted (deleteKey), or the section deleted (key
// null).
struct ProfileWrite {
    const char* section;
    const char* key;
    std::string value;
    bool deleteKey = false;
};

// Applies the writes in order exactly as that many WritePrivateProfileString calls would, but
// reads and replaces the file once: a reader sees either none or all of them. Returns 1, or 0
// when the file cannot be written.
int WriteProfileBatch(const std::string& file, const std::vector<ProfileWrite>& writes);

// A profile file read once; GetString and GetInt answer as GetPrivateProfileString and
// GetPrivateProfileInt would on the file as it was when the snapshot was taken (a missing file
// answers every key with its default). For readers of many keys of one file.
class ProfileSnapshot {
public:
    explicit ProfileSnapshot(const std::string& file);
    uint32_t GetString(const char* section, const char* key, const char* defaultValue, char* out,
                       uint32_t size) const;
    int GetInt(const char* section, const char* key, int defaultValue) const;

private:
    std::map<std::string, std::string> values_;  // "section\nkey" in lower case -> value
};

}  // namespace mp
