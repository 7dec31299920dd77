// The command blocks of the engineering window's flash console: the 12-byte flash address its
// row of hex edits describes, and the vendor command blocks built on it. Pure functions, so
// every byte can be checked without a drive.
#pragma once

#include <cstdint>
#include <string>

// Sub-commands only the engineering window sends.
constexpr uint8_t VSC_WRITE_FLASH_PAGE = 0x0B;  // F1: program one page
constexpr uint8_t VSC_WRITE_MEM8 = 0xFF;        // F1: write controller memory
constexpr uint8_t VSC_READ_SFR = 0x26;          // F0: read the controller's register page
constexpr uint8_t VSC_WRITE_WPRO = 0x10;        // F1: write the write-protect registers

// The flash address of the address edits:
//   0-1 block (high byte first), 2 page low byte, 3 chunk, 4 retry, 5 page high byte,
//   6 interleave, 7-8 G.P (high byte first), 9 option, 10 zero, 11 option again.
struct FlashAddrArgs {
    uint8_t bytes[12] = {};
};

// The ten address edits in the order of their [ARGFlashRW] keys ARG0..ARG9.
enum FlashAddrEdit : int {
    kAddrHidden = 0,  // the hidden edit; feeds nothing
    kAddrPage,
    kAddrChunk,
    kAddrRetry,
    kAddrIntlv,
    kAddrGP,
    kAddrBlock,
    kAddrCdb0,  // the CDB byte 0 and 1 edits share the keys; they feed nothing here
    kAddrCdb1,
    kAddrOption,
    kAddrEditCount
};

// Parses the texts as hexadecimal (no digits: 0) and keeps the low byte of every field.
FlashAddrArgs BuildFlashAddrArgs(const std::string (&texts)[kAddrEditCount]);

// The low byte of each text's hexadecimal value.
void BuildCdbFromTexts(const std::string (&texts)[16], uint8_t* cdb16);

// The page-size choices: index 0..5 ("1K" .. "32K") and the data sectors a page read moves
// besides its spare sector. Indexes outside 0..5 count as 0.
int BufferSectorsOfIndex(int index);
int ClampBufferIndex(int index);

// Controllers whose page read takes the SoftMode and StepSZ bytes.
bool TakesSoftModeAndStep(int controllerIcVersion);

// F0 0A: a page read of bufferSectors + 1 sectors into cmd512 (zeroed first).
void BuildReadFlashPageBlock(const FlashAddrArgs& a, int bufferSectors, int controllerIcVersion,
                             int softMode, int stepSize, uint8_t* cmd512);
// F0 0C: the block erase, one sector of status in.
void BuildEraseFlashBlock(const FlashAddrArgs& a, uint8_t* cmd512);
// F1 0B: a page program of sectorsPerPage sectors.
void BuildWriteFlashPageBlock(const FlashAddrArgs& a, int sectorsPerPage, uint8_t* cmd512);
// F1 FF: a controller memory write; the address bytes come from the flash address.
void BuildWriteMemBlock(const FlashAddrArgs& a, uint8_t* cmd512);
// A fixed register command (F0 26, F1 10): class and sub-command, one sector, nothing else.
void BuildRegisterBlock(uint8_t cls, uint8_t sub, uint8_t* cmd512);

// Sectors of one program from a flash information reply: the page's sectors (byte 43 bits
// 0..3: 8, 16, 32, 64; the last set bit wins, none: 8) times the planes ((byte 45 >> 5) + 1).
int SectorsPerPageFromReply(const uint8_t* reply);
// A program of this many sectors or more cannot be sent.
constexpr int kMaxProgramSectors = 256;
// The smallest data buffer of a page program: the largest page read plus a sector.
constexpr int kMinProgramBuffer = 66048;
