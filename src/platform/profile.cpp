/*
 * Reads and edits INI-style settings files as lists of text lines. A read loads and splits the
 * whole file, then takes the first section of the given name and the first matching key in it,
 * ignoring case. A write holds the file's lock from load to store, edits the lines in memory and
 * writes them all back, so comments and unrelated lines survive. ProfileSnapshot parses once and
 * answers from a map, so it does not see later writes. Readers take no lock; the locks only keep
 * writers of this process from losing each other's changes.
 */
#include "platform/profile.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/file_io.h"
#include "platform/paths.h"

namespace {

// Profile files are small; anything above this is not a settings file and is treated as
// missing rather than read into memory.
constexpr size_t kMaxProfileBytes = 16u << 20;

// Guards the map alone, not the files, and is held just for the lookup, so writing one file does
// not hold up writers of another.
std::mutex g_fileLocksGuard;
std::map<std::string, std::shared_ptr<std::mutex>> g_fileLocks;

// Gives one mutex for each path text, made on first use and kept for the life of the process.
// Callers pass the NativePath form, so that spellings which differ in slashes or in the case of
// existing names share a lock.
std::shared_ptr<std::mutex> LockFor(const std::string& nativePath) {
    std::lock_guard<std::mutex> g(g_fileLocksGuard);
    auto& m = g_fileLocks[nativePath];
    if (!m) m = std::make_shared<std::mutex>();
    return m;
}

// Returns a view into the caller's text, so the result is valid only as long as that text is.
std::string_view Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return s.substr(b, e - b);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    // Sizes are compared first because views have no terminator, and strncasecmp alone would
    // accept a shared prefix.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

struct Line {
    std::string text;  // without the line ending
};

// The defaults describe a file not yet written: CRLF endings and a newline after the last line.
struct ParsedFile {
    std::vector<std::string> lines;
    bool crlf = true;
    bool endsWithNewline = true;
};

// Cuts the text at '\n' and counts both kinds of ending, so that JoinLines can write the file back
// in its own style.
void SplitLines(const std::string& content, ParsedFile* pf) {
    pf->lines.clear();
    size_t crlfCount = 0, lfCount = 0;
    size_t i = 0;
    while (i < content.size()) {
        size_t j = content.find('\n', i);
        if (j == std::string::npos) {
            pf->lines.push_back(content.substr(i));
            // Remembered so that rewriting does not add a final newline the file never had.
            pf->endsWithNewline = false;
            break;
        }
        size_t end = j;
        if (end > i && content[end - 1] == '\r') {
            --end;
            ++crlfCount;
        } else {
            ++lfCount;
        }
        pf->lines.push_back(content.substr(i, end - i));
        i = j + 1;
    }
    // The majority decides and a tie goes to CRLF. A file with three CRLF lines and one LF line is
    // therefore written back with CRLF throughout. With no line ending at all the default stays.
    if (crlfCount + lfCount > 0) pf->crlf = crlfCount >= lfCount;
}

// "[name]" with optional blanks; returns false for other lines.
bool SectionName(std::string_view line, std::string_view* name) {
    std::string_view t = Trim(line);
    if (t.size() < 2 || t[0] != '[') return false;
    // The first ']' ends the name and what follows is ignored: "[ A ] x" gives "A".
    size_t close = t.find(']');
    if (close == std::string_view::npos) return false;
    *name = Trim(t.substr(1, close - 1));
    return true;
}

// Splits at the first '=', so "a=b=c" gives key "a" and value "b=c". Lines that start with ';' and
// lines without '=' are no entries. Both results are views into line.
bool KeyValue(std::string_view line, std::string_view* key, std::string_view* value) {
    std::string_view t = Trim(line);
    if (t.empty() || t[0] == ';') return false;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return false;
    *key = Trim(t.substr(0, eq));
    *value = Trim(t.substr(eq + 1));
    return true;
}

// Index of the first line of the first section called name, or -1.
long FindSection(const std::vector<std::string>& lines, std::string_view name) {
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view s;
        // The first match ends the search, so a later section of the same name is never read or
        // edited.
        if (SectionName(lines[i], &s) && EqualNoCase(s, name)) return static_cast<long>(i);
    }
    return -1;
}

// End (exclusive) of the section whose header is at start.
size_t SectionEnd(const std::vector<std::string>& lines, size_t start) {
    // Starts below the header; the last section runs to the end of the file.
    size_t i = start + 1;
    std::string_view s;
    while (i < lines.size() && !SectionName(lines[i], &s)) ++i;
    return i;
}

bool LoadFile(const char* file, std::string* content) {
    if (!file) return false;
    return mp::ReadFileText(file, content, kMaxProfileBytes) == mp::ReadResult::kOk;
}

// Returns the characters copied without the terminator. With size 4, "hello" is stored as "hel"
// and 3 is returned.
uint32_t CopyOut(std::string_view value, char* out, uint32_t size) {
    if (!out || size == 0) return 0;
    uint32_t n = static_cast<uint32_t>(std::min<size_t>(value.size(), size - 1));
    memcpy(out, value.data(), n);
    out[n] = '\0';
    return n;
}

// Copies a NUL-separated list, double-NUL ended, truncated to size.
uint32_t CopyList(const std::vector<std::string>& items, char* out, uint32_t size) {
    if (!out || size == 0) return 0;
    if (size == 1) {
        out[0] = '\0';
        return 0;
    }
    uint32_t pos = 0;
    for (const auto& it : items) {
        for (char c : it) {
            // Keeps two bytes free for the closing NULs. With size 6, the items "ab" and "cd" fill
            // "ab", NUL and "c"; at 'd' pos is 4 and 4 + 2 reaches 6, so the list is cut and 4 is
            // returned.
            if (pos + 2 >= size) goto full;
            out[pos++] = c;
        }
        if (pos + 2 > size) goto full;
        out[pos++] = '\0';
    }
    // The second NUL, straight after the last item's own, marks the end of the list; it is not
    // counted in the result.
    out[pos] = '\0';
    return pos;
full:
    out[size - 2] = '\0';
    out[size - 1] = '\0';
    return size - 2;
}

std::string StripQuotes(std::string_view v) {
    // Needs two characters, so a lone quote stays. Only one matching pair is removed, and mixed
    // quotes are left alone.
    if (v.size() >= 2 &&
        ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
        return std::string(v.substr(1, v.size() - 2));
    return std::string(v);
}

std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return r;
}

uint32_t CopyDefault(const char* defaultValue, char* out, uint32_t size) {
    std::string_view def = defaultValue ? std::string_view(defaultValue) : std::string_view();
    // Trailing blanks of the default are dropped, as the values' are.
    while (!def.empty() && def.back() == ' ') def.remove_suffix(1);
    return CopyOut(def, out, size);
}

// The leading decimal integer of a value already copied out (n characters), or the default
// for an empty value.
int ParseProfileInt(const char* buf, uint32_t n, int defaultValue) {
    // Only an empty text gives the default; text without leading digits, such as "abc", gives 0.
    if (n == 0) return defaultValue;
    const char* p = buf;
    while (*p == ' ' || *p == '\t') ++p;
    bool neg = false;
    if (*p == '-' || *p == '+') {
        neg = (*p == '-');
        ++p;
    }
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        // Clamping at each digit keeps v from overflowing however long the number is.
        // "99999999999" stops at 4294967295, which comes out as -1.
        if (v > 0xFFFFFFFFLL) v = 0xFFFFFFFFLL;  // saturate; wraps to int below like the API
        ++p;
    }
    if (neg) v = -v;
    // Narrowing through uint32_t keeps the low 32 bits, so -5 passes through 4294967291 and
    // returns as -5.
    return static_cast<int>(static_cast<uint32_t>(static_cast<int64_t>(v)));
}

// One write of WritePrivateProfileString applied to the lines of a file.
void ApplyWrite(ParsedFile* pf, const char* section, const char* key, const char* value) {
    long start = FindSection(pf->lines, section);
    if (!key) {
        if (start < 0) return;
        size_t end = SectionEnd(pf->lines, static_cast<size_t>(start));
        pf->lines.erase(pf->lines.begin() + start, pf->lines.begin() + static_cast<long>(end));
    } else if (start < 0) {
        // Deleting a key from a section that does not exist changes nothing.
        if (!value) return;
        // Puts a blank line before the new section unless the file is empty or already ends with
        // one.
        if (!pf->lines.empty() && !Trim(pf->lines.back()).empty()) pf->lines.emplace_back();
        pf->lines.push_back(std::string("[") + section + "]");
        pf->lines.push_back(std::string(key) + "=" + value);
        pf->endsWithNewline = true;
    } else {
        size_t end = SectionEnd(pf->lines, static_cast<size_t>(start));
        bool done = false;
        for (size_t i = static_cast<size_t>(start) + 1; i < end; ++i) {
            std::string_view k, v;
            // The key keeps the spelling it has in the file, and a comment or blank line in the
            // section is stepped over.
            if (KeyValue(pf->lines[i], &k, &v) && EqualNoCase(k, key)) {
                if (value)
                    pf->lines[i] = std::string(k) + "=" + value;
                else
                    pf->lines.erase(pf->lines.begin() + static_cast<long>(i));
                done = true;
                // Stopping here leaves later duplicates in place, and it is needed after an erase
                // because end no longer fits the list.
                break;
            }
        }
        if (!done && value) {
            // New keys go after the section's last non-blank line, before the blank lines
            // that separate it from the next section.
            size_t at = end;
            while (at > static_cast<size_t>(start) + 1 && Trim(pf->lines[at - 1]).empty()) --at;
            pf->lines.insert(pf->lines.begin() + static_cast<long>(at),
                             std::string(key) + "=" + value);
        }
    }
}

std::string JoinLines(const ParsedFile& pf) {
    const char* eol = pf.crlf ? "\r\n" : "\n";
    std::string outText;
    for (size_t i = 0; i < pf.lines.size(); ++i) {
        outText += pf.lines[i];
        // The last line gets an ending only if the file had one or a section was appended.
        if (i + 1 < pf.lines.size() || pf.endsWithNewline) outText += eol;
    }
    return outText;
}

}  // namespace

// A null section lists the section names, a null key lists the keys of the section, and otherwise
// one value is copied. A file that cannot be loaded acts like an empty one: the lists are empty
// and a value falls back to the default.
uint32_t GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                 char* out, uint32_t size, const char* file) {
    std::string content;
    const bool loaded = LoadFile(file, &content);
    ParsedFile pf;
    if (loaded) SplitLines(content, &pf);

    if (!section) {
        std::vector<std::string> names;
        for (const auto& l : pf.lines) {
            std::string_view s;
            if (SectionName(l, &s)) names.emplace_back(s);
        }
        return CopyList(names, out, size);
    }
    long start = loaded ? FindSection(pf.lines, section) : -1;
    if (!key) {
        std::vector<std::string> keys;
        if (start >= 0) {
            size_t end = SectionEnd(pf.lines, static_cast<size_t>(start));
            for (size_t i = static_cast<size_t>(start) + 1; i < end; ++i) {
                std::string_view k, v;
                if (KeyValue(pf.lines[i], &k, &v)) keys.emplace_back(k);
            }
        }
        return CopyList(keys, out, size);
    }
    if (start >= 0) {
        size_t end = SectionEnd(pf.lines, static_cast<size_t>(start));
        for (size_t i = static_cast<size_t>(start) + 1; i < end; ++i) {
            std::string_view k, v;
            if (KeyValue(pf.lines[i], &k, &v) && EqualNoCase(k, key))
                return CopyOut(StripQuotes(v), out, size);
        }
    }
    return CopyDefault(defaultValue, out, size);
}

int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file) {
    char buf[256];
    // The empty default makes a missing key and an empty value look alike, and both then give
    // defaultValue.
    uint32_t n = GetPrivateProfileString(section, key, "", buf, sizeof(buf), file);
    return ParseProfileInt(buf, n, defaultValue);
}

int WritePrivateProfileString(const char* section, const char* key, const char* value,
                              const char* file) {
    if (!section || !file) return 0;
    const std::string native = mp::NativePath(file);
    // The lock is taken before loading. If two writers both loaded first, the second store would
    // wipe out the first one's change.
    auto lock = LockFor(native);
    std::lock_guard<std::mutex> guard(*lock);

    std::string content;
    ParsedFile pf;
    // With nothing loaded the edit starts from no lines, so writing a key to a new file produces
    // its section and that key.
    if (LoadFile(file, &content)) SplitLines(content, &pf);
    ApplyWrite(&pf, section, key, value);
    const std::string outText = JoinLines(pf);
    return mp::WriteFileAtomic(file, outText.data(), outText.size()) ? 1 : 0;
}

namespace mp {

std::string ProfileString(const std::string& file, const char* section, const char* key,
                          const char* defaultValue, uint32_t maxChars) {
    // One extra byte for the terminator, so maxChars counts characters of the value.
    std::vector<char> buf(maxChars + 1);
    uint32_t n = GetPrivateProfileString(section, key, defaultValue, buf.data(),
                                         static_cast<uint32_t>(buf.size()), file.c_str());
    // Built with the length, so the NULs inside a list of names or keys are kept.
    return std::string(buf.data(), n);
}

int ProfileInt(const std::string& file, const char* section, const char* key, int defaultValue) {
    return GetPrivateProfileInt(section, key, defaultValue, file.c_str());
}

bool ProfileHasKey(const std::string& file, const char* section, const char* key) {
    // A default no file holds comes back only for a missing key.
    char value[4] = {};
    // An empty value returns 0 characters and so counts as present. A long one is cut to 3
    // characters, which is enough to tell it from the default.
    return GetPrivateProfileString(section, key, "\x01", value, sizeof value, file.c_str()) != 1 ||
           value[0] != '\x01';
}

bool WriteProfileString(const std::string& file, const char* section, const char* key,
                        const std::string& value) {
    // The value is never null, so an empty one writes "key=" and does not delete the key.
    return WritePrivateProfileString(section, key, value.c_str(), file.c_str()) != 0;
}

// Applies all the writes to one copy of the lines, with one load and one store. They run in order,
// so a later write sees the result of an earlier one.
int WriteProfileBatch(const std::string& file, const std::vector<ProfileWrite>& writes) {
    if (file.empty()) return 0;
    auto lock = LockFor(NativePath(file));
    std::lock_guard<std::mutex> guard(*lock);

    std::string content;
    ParsedFile pf;
    if (LoadFile(file.c_str(), &content)) SplitLines(content, &pf);
    for (const auto& w : writes) {
        if (!w.section) continue;
        // The null value asks ApplyWrite to delete the key.
        ApplyWrite(&pf, w.section, w.key, w.deleteKey ? nullptr : w.value.c_str());
    }
    const std::string outText = JoinLines(pf);
    return WriteFileAtomic(file, outText.data(), outText.size()) ? 1 : 0;
}

ProfileSnapshot::ProfileSnapshot(const std::string& file) {
    std::string content;
    // The map stays empty when loading fails, and every lookup then gives its default.
    if (!LoadFile(file.c_str(), &content)) return;
    ParsedFile pf;
    SplitLines(content, &pf);
    // Only the first section of a name is seen by the readers, and in it the first line of a
    // key; later duplicates are ignored here as well.
    std::map<std::string, bool> seenSections;
    bool indexing = false;
    std::string prefix;
    for (const auto& line : pf.lines) {
        std::string_view name;
        if (SectionName(line, &name)) {
            // A line never contains '\n', so it separates section and key without ambiguity:
            // "[Line]" with "Port=3" is stored under "line\nport".
            prefix = Lower(name) + '\n';
            // True only the first time a name is met, so the entries of a repeated section are
            // skipped. Entries above the first header are skipped too, as indexing starts out
            // false.
            indexing = seenSections.emplace(prefix, true).second;
            continue;
        }
        std::string_view k, v;
        // emplace does not overwrite, so the first line of a repeated key wins.
        if (indexing && KeyValue(line, &k, &v)) values_.emplace(prefix + Lower(k), StripQuotes(v));
    }
}

uint32_t ProfileSnapshot::GetString(const char* section, const char* key, const char* defaultValue,
                                    char* out, uint32_t size) const {
    // Gives no lists: a null section or key returns the default. The names are lowered just as in
    // the constructor, or the lookup would miss.
    if (section && key) {
        auto it = values_.find(Lower(section) + '\n' + Lower(key));
        if (it != values_.end()) return CopyOut(it->second, out, size);
    }
    return CopyDefault(defaultValue, out, size);
}

int ProfileSnapshot::GetInt(const char* section, const char* key, int defaultValue) const {
    char buf[256];
    uint32_t n = GetString(section, key, "", buf, sizeof(buf));
    // Uses the same parser as GetPrivateProfileInt, so both read a number alike.
    return ParseProfileInt(buf, n, defaultValue);
}

}  // namespace mp
