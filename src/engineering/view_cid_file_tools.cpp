/*
 * Works on files and byte buffers alone; no function here keeps state between calls or touches a
 * drive. The file work runs through the platform's profile (INI-style) readers and writers. One
 * path turns a raw info block image into a bad block list, which the compare path can read back:
 * both lists are loaded in stored order, each entry becomes a masked key, and the keys are merged
 * as numbers into a report of differences. The other functions store and load sixteen command
 * texts, split a sector count into two texts, sum bytes, complete file names and find repeated
 * byte pairs in 16-byte records.
 */
#include "engineering/view_cid_file_tools.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>

#include "platform/file_io.h"
#include "platform/profile.h"
#include "tools/bad_block_info_file.h"

namespace {

constexpr const char* kCommandSection = "COMMAND";
constexpr size_t kCmdTextChars = 63;
constexpr size_t kBankBitmapOffset = 2560;
constexpr size_t kSector = 512;

std::string Lower(std::string s) {
    // The cast matters: tolower on a negative char is undefined behaviour, and path bytes above
    // 0x7F can be negative.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string BaseName(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The count key alone decides how many entries come back. A missing "Bad" key still yields an
// empty string, so positions match the key numbers; text beyond 63 characters is cut.
std::vector<std::string> ReadEntries(const std::string& path) {
    mp::ProfileSnapshot file(path);
    int n = file.GetInt(kBadBlockSection, "TOTALBADBLOCK", 0);
    std::vector<std::string> entries;
    char text[64];
    for (int i = 0; i < n; ++i) {
        std::string key = "Bad" + std::to_string(i);
        file.GetString(kBadBlockSection, key.c_str(), "", text, sizeof text);
        entries.emplace_back(text);
    }
    return entries;
}

// The compare key of an entry: the mode's masking, then upper case.
std::string CompareKey(const std::string& value, BadCompareMode mode) {
    std::string key = value;
    if (mode == BadCompareMode::kIgnorePlaneBits) {
        // Masks the first digit of each pair after the four leading ones: "10051a2b" gives the key
        // "10050A0B".
        for (size_t k = 4; k < key.size(); k += 2) key[k] = '0';
    } else if (mode == BadCompareMode::kAddressOnly) {
        // Keeps the first four characters and only the number of pairs after them: "10051a2b"
        // gives "10050F0F", so entries with different pair counts still differ.
        key = value.substr(0, 4);
        for (size_t k = 4; k < value.size(); k += 2) key += "0f";
    }
    return Upper(key);
}

// Two compare keys as the hexadecimal numbers they spell: the bank has no leading zeros, so
// bank 16 ("10000") must sort after bank 2 ("2000") although it is smaller as text.
int CompareAsNumbers(const std::string& a, const std::string& b) {
    // An empty or all-zero key has no such position; min turns npos into the size, leaving length
    // 0, so both compare as zero.
    const size_t skipA = std::min(a.find_first_not_of('0'), a.size());
    const size_t skipB = std::min(b.find_first_not_of('0'), b.size());
    const size_t lengthA = a.size() - skipA, lengthB = b.size() - skipB;
    if (lengthA != lengthB) return lengthA < lengthB ? -1 : 1;
    // With equal lengths, text order is numeric order, because CompareKey has made the letters
    // upper case and '0'-'9' sort before 'A'-'F'.
    return a.compare(skipA, lengthA, b, skipB, lengthB);
}

}  // namespace

// The suffix test ignores case. The text added may differ from the one tested, so a caller can
// test for one form and append another.
std::string WithExtension(const std::string& name, const char* ext, const char* append) {
    size_t n = std::strlen(ext);
    if (name.size() >= n && Lower(name.substr(name.size() - n)) == Lower(ext)) return name;
    return name + append;
}

uint32_t ByteCheckSum(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum += data[i];
    return sum;
}

// A partial last sector is dropped, and so are count bits above 16. 153600 bytes are 300 sectors,
// 0x12C: edit11 gets "2C" and edit10 gets "1", without leading zeros.
void SectorCountTexts(uint64_t size, std::string* edit10, std::string* edit11) {
    uint64_t sectors = size / kSector;
    char text[8];
    snprintf(text, sizeof text, "%X", static_cast<unsigned>(sectors & 0xFF));
    *edit11 = text;
    snprintf(text, sizeof text, "%X", static_cast<unsigned>((sectors >> 8) & 0xFF));
    *edit10 = text;
}

namespace CmdFile {

int Save(const std::string& path, const std::string texts[16]) {
    // Empties or creates the file first, so nothing of its earlier content survives; a failure
    // here ends the save before any key is written.
    if (!mp::WriteFileBytes(path, "", 0)) return 0;
    // Sized up front because the writes hold pointers into these strings; growing the vector would
    // move them and leave those pointers dangling.
    std::vector<std::string> keys(16);
    std::vector<mp::ProfileWrite> writes;
    for (int i = 0; i < 16; ++i) {
        char key[8];
        snprintf(key, sizeof key, "CMD%.2d", i);
        keys[i] = key;
        writes.push_back({kCommandSection, keys[i].c_str(), texts[i].substr(0, kCmdTextChars)});
    }
    return mp::WriteProfileBatch(path, writes);
}

void Load(const std::string& path, std::string texts[16]) {
    mp::ProfileSnapshot file(path);
    char text[kCmdTextChars + 1];
    for (int i = 0; i < 16; ++i) {
        char key[8];
        snprintf(key, sizeof key, "CMD%.2d", i);
        // A missing key loads as "0", so all sixteen texts are set even when the file lacks some
        // of them.
        file.GetString(kCommandSection, key, "0", text, sizeof text);
        texts[i] = text;
    }
}

}  // namespace CmdFile

int ConvertInfoBlockImage(const std::vector<uint8_t>& image, const std::string& outPath) {
    // Reads past the end give 0, so a short or empty image needs no separate length check for its
    // header bytes.
    auto at = [&](size_t offset) -> int { return offset < image.size() ? image[offset] : 0; };
    int banks = at(0);
    int maker = -1;
    for (int k = 0; k < 8 && maker < 0; ++k) {
        // Looks at bytes 32, 48, up to 144 and takes the first that is neither 0x00 nor 0xFF; byte
        // 160 is used as it stands when none qualifies.
        int b = at(32 + 16 * static_cast<size_t>(k));
        if (b != 0x00 && b != 0xFF) maker = b;
    }
    if (maker < 0) maker = at(160);

    // A deque, because push_back leaves its existing elements in place; a growing vector would
    // invalidate the key pointers already queued.
    std::deque<std::string> keys;  // the writes point into these
    std::vector<mp::ProfileWrite> writes;
    char text[32];
    snprintf(text, sizeof text, "%.2x", maker);
    writes.push_back({kBadBlockSection, "FlashMakerID", text});
    writes.push_back({kBadBlockSection, "TOTALBADBLOCK", "0"});
    int count = 0;
    for (int j = 0; j < banks; ++j) {
        size_t sector = kBankBitmapOffset + kSector * static_cast<size_t>(j);
        // A bank whose sector does not fit whole ends the scan, keeping the entries of the banks
        // before it.
        if (sector + kSector > image.size()) break;
        for (int b = 0; b < kBadBlocksPerBank; ++b) {
            // Bits count from the lowest of each byte. In bank 2, byte 1 holding 0x04 marks block
            // 10, which is written as "200a".
            if (!(image[sector + b / 8] >> (b % 8) & 1)) continue;
            keys.push_back("Bad" + std::to_string(count++));
            snprintf(text, sizeof text, "%x%.3x", j, b);
            writes.push_back({kBadBlockSection, keys.back().c_str(), text});
        }
    }
    writes.push_back({kBadBlockSection, "TOTALBADBLOCK", std::to_string(count)});
    return mp::WriteProfileBatch(outPath, writes);
}

// A merge of two lists that must already ascend by compare key; nothing here sorts them. With A =
// 0005, 1003 and B = 0005, 2000, the equal pair is skipped, then A's 1003 and B's 2000 are
// reported. No differences give an empty string.
std::string CompareBadFiles(const std::string& pathA, const std::string& pathB,
                            BadCompareMode mode) {
    std::vector<std::string> a = ReadEntries(pathA), b = ReadEntries(pathB);
    std::string nameA = BaseName(pathA), nameB = BaseName(pathB);
    std::string report;
    auto line = [&report](const std::string& name, const std::string& value) {
        if (!value.empty()) report += name + " + " + value + "\r\n";
    };
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size()) {
            const int cmp = CompareAsNumbers(CompareKey(a[i], mode), CompareKey(b[j], mode));
            if (cmp == 0) {
                // Equal keys are consumed one for one, so an entry listed twice in one file and
                // once in the other leaves one copy to report.
                ++i;
                ++j;
            } else if (cmp > 0) {
                line(nameB, b[j++]);
            } else {
                line(nameA, a[i++]);
            }
        } else if (i < a.size()) {
            line(nameA, a[i++]);
        } else {
            line(nameB, b[j++]);
        }
    }
    return report;
}

std::string DmusCompare(const std::vector<uint8_t>& data,
                        const std::function<void(int)>& progress) {
    // Rounds up so that a short last record counts too; its absent bytes read as 0.
    size_t records = (data.size() + 15) / 16;
    auto byte = [&](size_t record, size_t k) -> int {
        size_t at = record * 16 + k;
        return at < data.size() ? data[at] : 0;
    };
    std::string report;
    char text[128];
    // Starts at 1, so record 0 takes no part in the comparison.
    for (size_t k = 1; k < records; ++k) {
        int b3 = byte(k, 3), b4 = byte(k, 4);
        if (b3 != 0 || b4 != 0) {
            // Each record is compared with all later ones, so three equal records give three lines
            // (1-2, 1-3, 2-3) and the time grows with the square of the record count.
            for (size_t m = k + 1; m < records; ++m) {
                if (byte(m, 3) != b3 || byte(m, 4) != b4) continue;
                // The literal 0 after the record number makes it a byte offset in hex: record 0x12
                // prints as 0120.
                snprintf(text, sizeof text,
                         "Cmpee Idx[%.3X0] value[%.2X %.2X] Cmped Idx[%.3X0] Value[%.2X %.2X]\n",
                         static_cast<unsigned>(k), b3, b4, static_cast<unsigned>(m), b3, b4);
                report += text;
            }
        }
        // Stays below 100 even at the end: with 10 records the last call passes 80. Fewer than two
        // records give no call.
        if (progress) progress(static_cast<int>((k - 1) * 100 / records));
    }
    return report;
}
