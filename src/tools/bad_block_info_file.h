// Bad-block information files made up for tests: a [BADBLOCK] profile file that lists bad
// blocks as "Bad0".."Bad<n-1>" entries of bank and block (banks of 1024 blocks), with
// TOTALBADBLOCK = n, BANKNUMBER and FlashMakerID. The generator either adds randomly drawn bad
// blocks to an existing file until a wanted total is reached, or makes a file of random bad
// blocks only, in one of two entry layouts:
//   Non-AGAND  "%X%.3X"                    bank, block
//   AGAND      "%X%.3X%.2X%.2X%.2X%.2X"    bank, block and four plane fields (0F bad, 00 good)
//
// Everything the operator typed and everything read from the source file is checked before the
// destination is touched; the new file is built in memory and written in one replace, so a
// refused input or a failed write leaves whatever file was there before.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/profile.h"

inline constexpr int kBadBlockBanks = 16;
inline constexpr int kBadBlocksPerBank = 1024;
inline constexpr int kBadBlockSubFields = 4;
inline constexpr const char* kBadBlockSection = "BADBLOCK";
// The chooser filter of the source and destination files.
inline constexpr const char* kBadBlockFileFilter = "bad Files (*.bad)|*.bad|All Files(*.*)|*.*||";

// 16 banks x 1024 blocks, one 4-bit cell per block: block b of bank j is the low nibble of
// byte j * 512 + b / 2 for an even b, the high nibble for an odd b. 0 is a good block; in the
// AGAND layout bits 0..3 of a cell stand for the plane fields 0..3, in the Non-AGAND layout a
// bad block is 1.
class BadBlockMap {
public:
    void Clear() { bytes_.fill(0); }
    int Cell(int bank, int block) const;
    // ORs flags (0..15) into the block's cell.
    void Mark(int bank, int block, int flags);
    int FreeBlocks(int bank) const;
    const uint8_t* Bytes() const { return bytes_.data(); }

private:
    std::array<uint8_t, kBadBlockBanks * kBadBlocksPerBank / 2> bytes_{};
};

// The dialog's texts as typed, of the layout chosen.
struct BadBlockFields {
    bool agand = true;
    std::string totalMu;  // "Total MU:": the number of banks
    std::string pageNo;   // "Page No:": plane fields used per entry (AGAND only)
    std::string totalBb;  // "Total BB:": the wanted total of bad blocks
};

// Told as the generator works; the dialog keeps its window alive through Pump.
class BadBlockProgress {
public:
    virtual ~BadBlockProgress() = default;
    virtual void Pump() {}
    virtual void SetProgress(int /*percent*/) {}
};

// One button press: CheckFields, then ReadSource ("Add BadBlock") or NoSource ("Create New
// BadBlock"), then CheckFits; after these the destination is chosen, and WritesFile() says
// whether Draw and Writes follow or the destination is left empty. Every check answers 1 when
// the input is usable, else 0 with a message that names the value.
class BadBlockGenerator {
public:
    int CheckFields(const BadBlockFields& fields, std::string* error);
    // Reads the source's entries into the map and takes its BANKNUMBER and FlashMakerID. In
    // the AGAND layout an entry that carries no plane fields is bad on every plane in use.
    int ReadSource(const std::string& file, std::string* error);
    // No source: the file is new, BANKNUMBER and FlashMakerID are the "Total MU:" text.
    void NoSource();
    // Every bank's share of the new blocks fits into its free blocks.
    int CheckFits(std::string* error) const;

    // False when the wanted total is below the source's count: only an empty file is left.
    bool WritesFile() const { return wanted_ >= sourceCount_; }
    int NewBlocks() const { return wanted_ > sourceCount_ ? wanted_ - sourceCount_ : 0; }
    // The number of new blocks drawn in each bank.
    std::vector<int> BankShares() const;

    // Seeds the station's rand from the clock and marks the new blocks. progress may be null.
    void Draw(BadBlockProgress* progress);
    // The [BADBLOCK] writes in the order the file gets them.
    std::vector<mp::ProfileWrite> Writes(BadBlockProgress* progress) const;

    const BadBlockMap& Map() const { return map_; }
    int Banks() const { return banks_; }
    int SubFields() const { return subFields_; }
    bool Agand() const { return agand_; }

private:
    BadBlockMap map_;
    bool agand_ = true;
    int banks_ = 0;
    int subFields_ = 1;
    int wanted_ = 0;  // as typed until the source count is known
    int sourceCount_ = 0;
    std::string totalMuText_;
    std::string bankNumber_ = "0";
    std::string makerId_;
};

// Replaces the file by a new one holding exactly the writes (the bytes that many
// WritePrivateProfileString calls on an emptied file give); 0 with a message when it cannot be
// written, the old file unchanged then.
int WriteBadBlockFile(const std::string& file, const std::vector<mp::ProfileWrite>& writes,
                      std::string* error);
// Leaves an empty file; 0 with a message when it cannot be written.
int WriteEmptyBadBlockFile(const std::string& file, std::string* error);
