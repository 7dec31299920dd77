/*
 * Turns the texts of the address edits into a 12-byte flash address and lays that address into
 * 512-byte vendor command blocks. BuildFlashAddrArgs comes first; the page read, erase and program
 * builders then share PlaceAddress, which clears the block before it fills it. Nothing here sends
 * a command or keeps state, so a caller builds a block and passes it on itself.
 */
#include "engineering/view_cid_commands.h"

#include <cstring>

#include "device/utilities.h"
#include "device/vendor_commands.h"

namespace {

uint32_t HexValue(const std::string& text) {
    return static_cast<uint32_t>(HexTextToInt(text.c_str()));
}

// Bytes 2..12 carry the address, then the sector count and the option take 11 and 13.
void PlaceAddress(uint8_t cls, uint8_t sub, const FlashAddrArgs& a, int count, uint8_t* cmd) {
    std::memset(cmd, 0, 512);
    cmd[0] = cls;
    cmd[1] = sub;
    // The eleven bytes also bring the option into byte 11, so the count must be stored after the
    // copy; the option is then repeated in byte 13.
    std::memcpy(cmd + 2, a.bytes, 11);
    cmd[11] = static_cast<uint8_t>(count);
    cmd[13] = a.bytes[9];
}

}  // namespace

FlashAddrArgs BuildFlashAddrArgs(const std::string (&texts)[kAddrEditCount]) {
    FlashAddrArgs a;
    // Block and page are split into two bytes each: block 0x1234 gives 0x12 and 0x34, while page
    // 0x105 puts 0x05 in byte 2 and 0x01 in byte 5.
    const uint32_t block = HexValue(texts[kAddrBlock]);
    const uint32_t page = HexValue(texts[kAddrPage]);
    const uint32_t gp = HexValue(texts[kAddrGP]);
    const uint8_t option = static_cast<uint8_t>(HexValue(texts[kAddrOption]));
    a.bytes[0] = static_cast<uint8_t>(block >> 8);
    a.bytes[1] = static_cast<uint8_t>(block);
    a.bytes[2] = static_cast<uint8_t>(page);
    a.bytes[3] = static_cast<uint8_t>(HexValue(texts[kAddrChunk]));
    a.bytes[4] = static_cast<uint8_t>(HexValue(texts[kAddrRetry]));
    a.bytes[5] = static_cast<uint8_t>(page >> 8);
    a.bytes[6] = static_cast<uint8_t>(HexValue(texts[kAddrIntlv]));
    a.bytes[7] = static_cast<uint8_t>(gp >> 8);
    a.bytes[8] = static_cast<uint8_t>(gp);
    a.bytes[9] = option;
    a.bytes[10] = 0;
    // PlaceAddress takes the option from byte 9, while the block tools take it from byte 11, so
    // both must hold the same value.
    a.bytes[11] = option;
    return a;
}

void BuildCdbFromTexts(const std::string (&texts)[16], uint8_t* cdb16) {
    for (int i = 0; i < 16; ++i) cdb16[i] = static_cast<uint8_t>(HexValue(texts[i]));
}

int ClampBufferIndex(int index) { return index >= 0 && index <= 5 ? index : 0; }

// Index 0 gives 2 sectors (1K) and index 5 gives 64 (32K). The clamp also keeps a negative index
// out of the shift.
int BufferSectorsOfIndex(int index) { return 2 << ClampBufferIndex(index); }

bool TakesSoftModeAndStep(int controllerIcVersion) {
    return controllerIcVersion == 2423 || controllerIcVersion == 2424;
}

void BuildReadFlashPageBlock(const FlashAddrArgs& a, int bufferSectors, int controllerIcVersion,
                             int softMode, int stepSize, uint8_t* cmd512) {
    PlaceAddress(VSC_VENDOR_F0, VSC_READ_FLASH_PAGE, a, bufferSectors + 1, cmd512);
    if (TakesSoftModeAndStep(controllerIcVersion)) {
        cmd512[14] = static_cast<uint8_t>(softMode);
        cmd512[15] = static_cast<uint8_t>(stepSize);
    }
}

void BuildEraseFlashBlock(const FlashAddrArgs& a, uint8_t* cmd512) {
    PlaceAddress(VSC_VENDOR_F0, VSC_ERASE_FLASH_BLOCK, a, 0, cmd512);
}

void BuildWriteFlashPageBlock(const FlashAddrArgs& a, int sectorsPerPage, uint8_t* cmd512) {
    PlaceAddress(VSC_VENDOR_F1, VSC_WRITE_FLASH_PAGE, a, sectorsPerPage, cmd512);
}

void BuildWriteMemBlock(const FlashAddrArgs& a, uint8_t* cmd512) {
    std::memset(cmd512, 0, 512);
    cmd512[0] = VSC_VENDOR_F1;
    cmd512[1] = VSC_WRITE_MEM8;
    std::memcpy(cmd512 + 2, a.bytes, 8);
    cmd512[11] = 2;
    cmd512[13] = a.bytes[9];
}

void BuildRegisterBlock(uint8_t cls, uint8_t sub, uint8_t* cmd512) {
    std::memset(cmd512, 0, 512);
    cmd512[0] = cls;
    cmd512[1] = sub;
    cmd512[11] = 1;
}

int SectorsPerPageFromReply(const uint8_t* reply) {
    // The tests run upwards so that the highest set bit wins. Byte 43 = 0x06 gives 32, and byte 45
    // = 0x20 gives 2 planes, 64 sectors in all. The result can reach 64 * 8 = 512, so callers
    // compare it with kMaxProgramSectors.
    int base = 8;
    if (reply[43] & 0x01) base = 8;
    if (reply[43] & 0x02) base = 16;
    if (reply[43] & 0x04) base = 32;
    if (reply[43] & 0x08) base = 64;
    const int planes = (reply[45] >> 5) + 1;
    return base * planes;
}
