/*
 * Builds a bad block list file from entered fields, with or without an existing file to start
 * from. CheckFields clears the map and sets the bank, plane and wanted counts; ReadSource or
 * NoSource then settles the starting map and header values; CheckFits has to succeed before Draw,
 * which adds random blocks; Writes turns the map into profile entries and WriteBadBlockFile puts
 * them on disk. The steps share the object's map and counts, so their order matters. Failing steps
 * return 0 and fill the error text.
 */
#include "tools/bad_block_info_file.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/msvc_rand.h"
#include "platform/paths.h"

namespace {

// The edits are read into buffers of these sizes (the text keeps one less character).
constexpr size_t kTotalBbChars = 64;
constexpr size_t kTextChars = 32;

std::string Clip(const std::string& text, size_t bufferChars) {
    return text.substr(0, bufferChars - 1);
}

// The leading decimal number of a text, as the run-time library's atoi reads it (0 when there
// is none), held within int.
int LeadingNumber(const std::string& text) {
    const long long v = strtoll(text.c_str(), nullptr, 10);
    return static_cast<int>(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Format(const char* format, int a, int b = 0, int c = 0) {
    char buf[128];
    snprintf(buf, sizeof buf, format, a, b, c);
    return buf;
}

std::string InFile(const std::string& file) { return "\r\nFile = " + file; }

// "Bad<i>" for every entry a file can hold; the profile writes keep pointers to their keys.
const char* EntryKey(int i) {
    // Built once on the first call and not resized afterwards, so the pointers handed out stay
    // valid. The index has to be below banks times blocks per bank.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k(kBadBlockBanks * kBadBlocksPerBank);
        for (size_t n = 0; n < k.size(); ++n) k[n] = "Bad" + std::to_string(n);
        return k;
    }();
    return keys[static_cast<size_t>(i)].c_str();
}

}  // namespace

int BadBlockMap::Cell(int bank, int block) const {
    // Two blocks share a byte, the even one in the low half: bank 1, block 5 is the high half of
    // byte 514.
    const uint8_t byte = bytes_[static_cast<size_t>(bank * 512 + block / 2)];
    return (block & 1) ? byte >> 4 : byte & 0x0F;
}

void BadBlockMap::Mark(int bank, int block, int flags) {
    // OR keeps flags already set, so two entries for one block merge into one cell.
    bytes_[static_cast<size_t>(bank * 512 + block / 2)] |=
        static_cast<uint8_t>((flags & 0x0F) << ((block & 1) ? 4 : 0));
}

int BadBlockMap::FreeBlocks(int bank) const {
    int free = 0;
    for (int b = 0; b < kBadBlocksPerBank; ++b) free += Cell(bank, b) == 0;
    return free;
}

int BadBlockGenerator::CheckFields(const BadBlockFields& fields, std::string* error) {
    map_.Clear();
    agand_ = fields.agand;
    totalMuText_ = Clip(fields.totalMu, kTextChars);
    banks_ = LeadingNumber(totalMuText_);
    subFields_ = agand_ ? LeadingNumber(Clip(fields.pageNo, kTotalBbChars)) : 1;
    // A count of 0 or less passes here; ReadSource replaces it with the source's count, NoSource
    // raises a negative one to 0.
    wanted_ = LeadingNumber(Clip(fields.totalBb, kTotalBbChars));
    sourceCount_ = 0;
    if (banks_ < 1 || banks_ > kBadBlockBanks) {
        *error = "Total MU: \"" + totalMuText_ + "\" is not a bank count of 1 to 16.";
        return 0;
    }
    if (subFields_ < 1 || subFields_ > kBadBlockSubFields) {
        *error = "Page No: \"" + Clip(fields.pageNo, kTotalBbChars) +
                 "\" is not a plane count of 1 to 4.";
        return 0;
    }
    return 1;
}

int BadBlockGenerator::ReadSource(const std::string& file, std::string* error) {
    if (!mp::FileExists(file)) {
        *error = "Can't open the bad block file." + InFile(file);
        return 0;
    }
    const mp::ProfileSnapshot source(file);
    char text[kTextChars];
    // An empty or absent count is refused along with one holding a non-digit, so a sign or blank
    // fails too.
    if (!source.GetString(kBadBlockSection, "TOTALBADBLOCK", "", text, sizeof text) ||
        !std::all_of(text, text + strlen(text), [](char c) { return isdigit(c); })) {
        *error = "Not a bad block file: [BADBLOCK] TOTALBADBLOCK holds no count." + InFile(file);
        return 0;
    }
    const int count = LeadingNumber(text);
    map_.Clear();
    for (int i = 0; i < count; ++i) {
        char key[24];
        snprintf(key, sizeof key, "BAD%d", i);
        const size_t n = source.GetString(kBadBlockSection, key, "", text, sizeof text);
        const std::string entry(text, n);
        const auto refuse = [&](const std::string& why) {
            *error = std::string("Bad") + std::to_string(i) + " = \"" + entry + "\" " + why +
                     InFile(file);
            return 0;
        };
        int digits[4 + 2 * kBadBlockSubFields] = {};
        for (size_t c = 0; c < std::size(digits); ++c) {
            // Plane fields the entry does not carry read as 00.
            if (c >= n || (c >= 4 && !agand_)) break;
            digits[c] = HexDigit(entry[c]);
            // A non-hex character is refused just in the bank, block and planes in use; digits of
            // planes beyond subFields_ are not read later.
            if (digits[c] < 0 && (c < 4 || c < 4 + 2 * static_cast<size_t>(subFields_)))
                return refuse("is not a bad block entry.");
        }
        if (n < 4) return refuse("is not a bad block entry.");
        const int bank = digits[0];
        // "20A5" names bank 2, block 0 * 256 + 10 * 16 + 5 = 165.
        const int block = digits[1] * 256 + digits[2] * 16 + digits[3];
        if (bank >= banks_)
            return refuse(Format("lies in bank %d, beyond Total MU: %d.", bank, banks_));
        if (block >= kBadBlocksPerBank)
            return refuse(Format("names block %d, beyond the %d blocks of a bank.", block,
                                 kBadBlocksPerBank));
        int flags = 1;
        if (agand_ && n > 4) {
            flags = 0;
            // Each two-digit field that is not 00 sets its plane's bit: "20A50F00" with two planes
            // gives flags 1.
            for (int k = 0; k < subFields_; ++k)
                if (digits[4 + 2 * k] * 16 + digits[5 + 2 * k] != 0) flags |= 1 << (k % 4);
        } else if (agand_) {
            // An entry without plane fields (a Non-AGAND file) names a whole bad block: every
            // plane in use stays bad rather than the block vanishing from the new file.
            flags = (1 << subFields_) - 1;
        }
        map_.Mark(bank, block, flags);
    }
    sourceCount_ = count;
    bankNumber_ = mp::ProfileString(file, kBadBlockSection, "BANKNUMBER", "0", kTextChars - 1);
    makerId_ = mp::ProfileString(file, kBadBlockSection, "FlashMakerID", "", kTextChars - 1);
    if (wanted_ <= 0) wanted_ = sourceCount_;
    return 1;
}

// Takes the place of ReadSource when there is no file to start from; it needs the Total MU text
// that CheckFields stored.
void BadBlockGenerator::NoSource() {
    map_.Clear();
    sourceCount_ = 0;
    if (wanted_ < 0) wanted_ = 0;
    bankNumber_ = makerId_ = totalMuText_;
}

std::vector<int> BadBlockGenerator::BankShares() const {
    std::vector<int> shares(static_cast<size_t>(banks_), 0);
    const int added = NewBlocks();
    if (added == 0) return shares;
    // Rounded up: 10 new blocks on 4 banks give a share of 3 and the split 3, 3, 3 and 1. Draw
    // works out the same split, so the two have to change together.
    const int share = (added + banks_ - 1) / banks_;
    // Bank j takes the new blocks j * share .. (j + 1) * share - 1; the last takes what is left.
    for (int j = 0; j < banks_; ++j) {
        const int from = j * share;
        const int to = j + 1 == banks_ ? added : std::min(added, from + share);
        // Rounding up can use up the blocks early: 5 on 4 banks give 2, 2, 1, and the last bank's
        // range runs from 6 to 5, hence the floor of 0.
        shares[static_cast<size_t>(j)] = std::max(0, to - from);
    }
    return shares;
}

int BadBlockGenerator::CheckFits(std::string* error) const {
    const std::vector<int> shares = BankShares();
    for (int j = 0; j < banks_; ++j) {
        const int free = map_.FreeBlocks(j);
        if (shares[static_cast<size_t>(j)] > free) {
            *error = Format("Total BB: %d does not fit: bank %d", wanted_, j) +
                     Format(" takes %d new bad blocks but has only %d good blocks left.",
                            shares[static_cast<size_t>(j)], free);
            return 0;
        }
    }
    return 1;
}

void BadBlockGenerator::Draw(BadBlockProgress* progress) {
    BadBlockProgress quiet;
    if (!progress) progress = &quiet;
    mp::Srand(static_cast<uint32_t>(mp::GetClock().UnixSeconds()));
    const int added = NewBlocks();
    if (added == 0) return;
    const int share = (added + banks_ - 1) / banks_;
    int bank = 0;
    for (int i = 0; i < added; ++i) {
        if (i / share > bank && bank < banks_ - 1) ++bank;
        int block;
        // Draws again until the block is unmarked; with none left in the bank this would not end,
        // which is why CheckFits comes first.
        do {
            block = mp::Rand() % kBadBlocksPerBank;
            progress->Pump();
        } while (map_.Cell(bank, block) != 0);
        // New AGAND blocks get one bad plane each, in turn: with two planes the flags run 1, 2, 1,
        // 2.
        map_.Mark(bank, block, agand_ ? 1 << (i % subFields_) : 1);
        progress->Pump();
    }
}

std::vector<mp::ProfileWrite> BadBlockGenerator::Writes(BadBlockProgress* progress) const {
    BadBlockProgress quiet;
    if (!progress) progress = &quiet;
    std::vector<mp::ProfileWrite> writes;
    writes.push_back({kBadBlockSection, "BANKNUMBER", bankNumber_});
    writes.push_back({kBadBlockSection, "FlashMakerID", makerId_});
    // TOTALBADBLOCK goes in twice, here with the wanted number and after the loops with the
    // entries really emitted, so the later write has to be applied last.
    writes.push_back({kBadBlockSection, "TOTALBADBLOCK", std::to_string(wanted_)});
    int entries = 0;
    for (int bank = 0; bank < banks_; ++bank) {
        for (int block = 0; block < kBadBlocksPerBank; ++block) {
            const int cell = map_.Cell(bank, block);
            if (cell != 0) {
                char value[32];
                if (agand_) {
                    int field[kBadBlockSubFields];
                    // Cell value 5 with four planes gives 0F 00 0F 00, so bank 2, block 165 is
                    // written as "20A50F000F00".
                    for (int k = 0; k < kBadBlockSubFields; ++k)
                        field[k] = (cell >> k & 1) && k < subFields_ ? 0x0F : 0x00;
                    snprintf(value, sizeof value, "%X%.3X%.2X%.2X%.2X%.2X", bank, block, field[0],
                             field[1], field[2], field[3]);
                } else {
                    snprintf(value, sizeof value, "%X%.3X", bank, block);
                }
                writes.push_back({kBadBlockSection, EntryKey(entries++), value});
            }
            // Integer division keeps the last step at 99, so 100 is not reported from here.
            progress->SetProgress((bank * kBadBlocksPerBank + block) * 100 /
                                  (banks_ * kBadBlocksPerBank));
            progress->Pump();
        }
    }
    writes.push_back({kBadBlockSection, "TOTALBADBLOCK", std::to_string(entries)});
    return writes;
}

int WriteBadBlockFile(const std::string& file, const std::vector<mp::ProfileWrite>& writes,
                      std::string* error) {
    // The writes go to a new file beside the target, which then takes the target's place.
    const std::string target = mp::NativePath(file);
    // Staying in the target's folder lets rename replace it in one step; the process number keeps
    // two running programs apart.
    const std::string fresh = target + ".~new" + std::to_string(getpid());
    ::unlink(fresh.c_str());
    // If the batch or the rename fails, the new file is removed and the old target stays as it
    // was.
    if (!mp::WriteProfileBatch(fresh, writes) || ::rename(fresh.c_str(), target.c_str()) != 0) {
        ::unlink(fresh.c_str());
        *error = "Can't write file = " + file;
        return 0;
    }
    return 1;
}

int WriteEmptyBadBlockFile(const std::string& file, std::string* error) {
    if (!mp::WriteFileAtomic(file, "", 0)) {
        *error = "Can't write file = " + file;
        return 0;
    }
    return 1;
}
