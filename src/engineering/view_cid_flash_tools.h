// The pieces of the engineering window's flash maintenance, copy-and-compare, SMART, chunk-ECC
// and authentication tools that need no drive: the address steppers, the flash option bits of
// the "Debug/Setting" dialog, the copy-and-compare pattern schedule, the hex-view fill, the SMART
// update block, the chunk-status geometry and report, and the authentication offsets check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The field one pair of ">" / "<" buttons steps in the window's step address (FlashAddrArgs
// bytes 0..7).
enum StepField { kStepPage, kStepChunk, kStepRetry, kStepBlock };
// Steps the field one up (next) or down and returns the text its edit gets: page +-1 with carry
// into byte 5; chunk 0..F (16 gives 0, 0 stays 0 going down); retry wrapping at 256 up, 0 stays
// 0 down; block in 16 bits where a result above 4000h becomes 0.
std::string StepFlashAddr(uint8_t* stepAddr, StepField field, bool next);

// The record the "Debug/Setting" dialog edits.
struct DebugSettingRecord {
    uint8_t channel = 0;      // 0..3
    uint8_t ce = 0;           // 0..7 ("IntlvOddA")
    uint8_t programMode = 0;  // 0 auto, 1 TLC, 3 SLC
    uint8_t planeBits = 0;    // plane switch << 6
    int forceOnePlane = 0;
    int eccEnable = 1;
    int strongPage = 0;
    int scramble = 0;
    int noOrphanTable = 0;
};
// The record as the "Intlv", "G.P" and "Option" bytes give it, and the bytes rebuilt from the
// record alone (bits the dialog does not show become 0).
DebugSettingRecord DebugSettingFromBytes(uint8_t intlv, uint8_t gp, uint8_t option);
void DebugSettingToBytes(const DebugSettingRecord& r, uint8_t* intlv, uint8_t* gp, uint8_t* option);

// The copy-and-compare settings of the window's settings file.
struct CopyCmpSettings {
    std::string schedule;
    uint32_t startBlock = 0, endBlock = 0, startPage = 0, endPage = 0;
    int loops = 1;
    int table[64] = {};  // 256 "0-255", 257..259 "Customize1".."3", else the fill byte
    std::string customize[3];
};
CopyCmpSettings LoadCopyCmpSettings(const std::string& file);
// The value of one [CopyCmpPattern] entry text.
int PatternEntryValue(const std::string& text);

// The 512-byte pattern buffer of the test, kept from step to step.
class CopyCmpPattern {
public:
    // Builds the buffer for one schedule character; false when the step is skipped (a
    // Customize file that cannot be read or is empty).
    bool Build(char ch, const CopyCmpSettings& s);
    const uint8_t* Data() const { return buffer_; }

private:
    uint8_t buffer_[512] = {};
    int lastEntry_ = -1;  // the entry last chosen by "1".."8" or "C"
};

// "Fill Data": the pattern edit's text spread over length bytes. Empty: random bytes from the
// station's generator (seeded by the caller).
std::vector<uint8_t> FillPatternData(const std::string& text, size_t length);

// The SMART update block (F0 3E, byte 3 FFh, ID in 4, six value bytes in 5..10, byte 11 = 1).
void BuildSmartUpdateBlock(const std::string& idText, const std::string& valueText,
                           uint8_t* block16);

// The chunk-status geometry of a flash information reply: chunks per plane, reads per chunk,
// planes, and the reply length rounded up to whole sectors (0 when the reads are 0).
struct ChunkGeometry {
    int chunks = 0, reads = 0, planes = 1;
    uint32_t replyBytes = 0;
};
ChunkGeometry ChunkGeometryOf(const uint8_t* flashInfo);
// The F0 4A block of one page.
void BuildChunkStatusBlock(uint16_t block, uint16_t page, int channel, int ce, uint32_t replyBytes,
                           uint8_t* block16);
// One page of the report (the block's blank lines are the caller's).
std::string ChunkReportPage(uint16_t block, uint16_t page, const ChunkGeometry& g,
                            const uint8_t* reply);
// The report's path: ".txt" appended unless the name ends in ".txt" (any case).
std::string ChunkReportPath(const std::string& chosen);

// "FW Authentication": the first pair of equal offsets (1-based, later one first); false when
// all 32 differ.
bool FindRepeatedOffset(const std::vector<std::string>& texts, int* later, int* earlier);
