// The flash information reply: the 1024-byte record every firmware stage answers to
// ReadFlashID, and the readers the station uses. Multi-byte numbers are big-endian.
#pragma once

#include <cstdint>

enum FW_MODE : uint8_t {
    FW_MODE_ROM = 0,
    FW_MODE_MPISP = 1,
    FW_MODE_ISP = 2,
    FW_MODE_SHIM = 3,
    FW_MODE_ISP_ALT = 4,
};

constexpr int kFlashInfoReplySize = 1024;

// The reply's layout as every reader decodes it, also from a reply kept as raw bytes (a saved
// device information file, a step's own buffer): byte 11 holds the channel count (bits 0-2) and
// the CE count of each channel (bits 3-5), each minus 1, as the flash-page read packs a
// position; the flash-ID table holds the 8-byte entry of CE c (0-7) and channel h (0-3) at
// 48 + c * 32 + h * 8.
inline int ReplyChannelCount(const uint8_t* reply) { return (reply[11] & 7) + 1; }
inline int ReplyCeCount(const uint8_t* reply) { return ((reply[11] >> 3) & 7) + 1; }
inline const uint8_t* ReplyFlashIdEntry(const uint8_t* reply, int ce, int channel) {
    return reply + 48 + ce * 32 + channel * 8;
}

struct FlashInfoReply {
    uint8_t bytes[kFlashInfoReplySize];

    uint8_t PretestResult() const { return bytes[1]; }
    uint8_t SectorsPerPage() const { return bytes[3]; }
    uint8_t FirmwareMode() const { return bytes[4]; }
    bool IsIspMode() const { return bytes[4] == FW_MODE_ISP || bytes[4] == FW_MODE_ISP_ALT; }
    uint8_t SystemBlockFlags() const { return bytes[9]; }
    // Array dimensions from byte 11: channels (bits 0-2) and chip enables (bits 3-5).
    int ChannelCount() const { return ReplyChannelCount(bytes); }
    int CeCount() const { return ReplyCeCount(bytes); }
    uint8_t FailDieFirst() const { return bytes[14]; }
    uint8_t FailDieSecond() const { return bytes[15]; }
    uint16_t Word16() const { return static_cast<uint16_t>(bytes[16] << 8 | bytes[17]); }
    // Capacity in sectors; byte 24 counts only in ISP mode unless allModes is set (the
    // disk-size check and the copy-compare test add it in every mode).
    uint64_t CapacitySectors(bool allModes = false) const;
    const uint8_t* DriveFlashId() const { return bytes + 32; }
    // 'S', 'M' or 'T'.
    char CellType() const { return bytes[42] & 0x80 ? 'T' : bytes[42] & 0x40 ? 'M' : 'S'; }
    // Page size in sectors from byte 43 (8, 16, 32, 64), 0 when no code is set.
    int PageSectors() const;
    int PagesPerBlock() const;
    int PlaneCount() const { return ((bytes[45] >> 5) & 7) + 1; }
    // Sectors of one multi-plane page (RDT readers); 0 stops a reader.
    int SectorsPerMultiPlanePage() const { return PageSectors() * PlaneCount(); }
    // Entry of CE c (0-7) and channel h (0-3) of the flash-ID table.
    const uint8_t* FlashIdEntry(int ce, int channel) const {
        return ReplyFlashIdEntry(bytes, ce, channel);
    }
    // The first table entry whose maker byte is a known maker; nullptr when none.
    const uint8_t* FirstKnownFlashId() const;
    uint8_t SignedDownloadStatus() const { return bytes[480]; }
    // System block number i (0, 1 information block copies; 2, 3 ISP block copies), -1 when
    // its flag bit is clear.
    int SystemBlock(int i) const;
    uint8_t SystemBlockCount() const { return bytes[571]; }
    uint16_t PureSpareBlocks() const { return static_cast<uint16_t>(bytes[608] << 8 | bytes[609]); }
    uint16_t RunningSpareBlocks() const {
        return static_cast<uint16_t>(bytes[610] << 8 | bytes[611]);
    }
    const uint8_t* ControllerModel() const { return bytes + 679; }
    uint8_t DieGrade(int ce, int channel) const { return bytes[704 + ce * 4 + channel]; }
};
static_assert(sizeof(FlashInfoReply) == 1024, "FlashInfoReply is 1024 bytes");

// Decoders of the reply shared by the scans and the engine.
int IsValidFlashID(const uint8_t* id);
int CountFlashIdEntries(const uint8_t* reply);
int CountChannelMaskBits(uint8_t mask);
int PageSizeCodeToKB(uint8_t code);
// True for the JEDEC maker codes the station knows.
bool IsKnownFlashMaker(uint8_t maker);
