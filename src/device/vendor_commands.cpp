/*
 * Turns each vendor operation into a 512-byte command sector and hands it to TYX_VDR_CMD, which
 * runs the exchange with the drive. A typical builder starts from In or Out, chains Block setters
 * for its arguments and finishes through Read, Write, SectorIn, SectorOut or NoData, which all end
 * in Send. Nothing is remembered here between calls, so the order of commands is up to the caller.
 * The tunnel's plain path copies just the first 16 bytes of the sector; its signed-firmware path
 * (g_Fennix) sends all 512 and applies its own 30-second limit instead of the builder's time-out.
 */
#include "device/vendor_commands.h"

#include <algorithm>
#include <cstring>

#include "device/vendor_protocol.h"
#include "device/vendor_tunnel.h"

namespace {

// A zeroed command sector with the block's class and sub-command set.
struct Block {
    // The zero fill matters: a builder sets just the bytes it needs, and every other byte goes out
    // as 0.
    uint8_t s[512] = {};
    Block(uint8_t cls, uint8_t sub) {
        s[0] = cls;
        s[1] = sub;
    }
    // Byte 11 holds whole sectors, rounded down: 4096 bytes give 8, 1000 bytes give 1. It tops out
    // at 255 sectors; 256 would wrap to 0.
    Block& Count(uint32_t length) {
        s[11] = static_cast<uint8_t>(length / 512);
        return *this;
    }
    // Low byte first: 0x00123400 at 6 becomes 00 34 12 00 in bytes 6 to 9. The code loading and
    // activation commands take their address this way.
    Block& Le32(int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<uint8_t>(v >> (8 * i));
        return *this;
    }
    // High byte first: 0x5000000B at 2 becomes 50 00 00 0B in bytes 2 to 5. Mixing this up with
    // Le32 addresses a different location without any error here.
    Block& Be32(int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
        return *this;
    }
    Block& Be16(int at, uint16_t v) {
        s[at] = static_cast<uint8_t>(v >> 8);
        s[at + 1] = static_cast<uint8_t>(v);
        return *this;
    }
    Block& Byte(int at, uint8_t v) {
        s[at] = v;
        return *this;
    }
};

// The setters return a reference to the Block they were called on. Chaining on this temporary
// inside a call argument works because it lives until the full expression ends; a reference kept
// beyond that would dangle.
Block In(uint8_t sub) { return Block(vendor::kClassRead, sub); }
Block Out(uint8_t sub) { return Block(vendor::kClassWrite, sub); }

int Send(Status* st, Handle h, const Block& b, void* data, uint32_t length, uint32_t timeout,
         int direction, uint8_t type) {
    // On the signed-firmware path the tunnel picks the data direction from the class in byte 0,
    // not from direction, so the two must agree: In blocks go with Read, SectorIn and NoData, Out
    // blocks with Write and SectorOut.
    return TYX_VDR_CMD(st, h, b.s, 16, data, length, timeout, direction, type);
}
int Read(Status* st, Handle h, const Block& b, void* data, uint32_t length, uint32_t timeout,
         uint8_t type) {
    return Send(st, h, b, data, length, timeout, kDirDataIn, type);
}
int Write(Status* st, Handle h, const Block& b, const void* data, uint32_t length, uint32_t timeout,
          uint8_t type) {
    // The cast is needed because TYX_VDR_CMD takes one non-const pointer for both directions. With
    // an Out block and kDirDataOut it passes the data to write calls and does not read into it.
    return Send(st, h, b, const_cast<void*>(data), length, timeout, kDirDataOut, type);
}
// A data phase of one sector whose content nobody reads.
int SectorIn(Status* st, Handle h, const Block& b, uint32_t timeout, uint8_t type) {
    uint8_t scratch[512];
    return Read(st, h, b, scratch, 512, timeout, type);
}
int SectorOut(Status* st, Handle h, const Block& b, uint32_t timeout, uint8_t type) {
    // Sends defined content rather than leftover stack memory; static const because it is the same
    // for every call.
    static const uint8_t zeros[512] = {};
    return Write(st, h, b, zeros, 512, timeout, type);
}
// No data phase: length 0 with the direction in.
int NoData(Status* st, Handle h, const Block& b, uint32_t timeout, uint8_t type) {
    // A zero length makes AtaVendorDataIn choose its separate command form without a transfer.
    return Read(st, h, b, nullptr, 0, timeout, type);
}
// Reads whose byte 11 is the sector count of the data phase.
int CountedRead(Status* st, Handle h, uint8_t sub, uint8_t* buffer, uint32_t length, uint8_t type) {
    // One length feeds both the count byte and the transfer, so the two cannot disagree as long as
    // it is a multiple of 512.
    return Read(st, h, In(sub).Count(length), buffer, length, 30, type);
}

}  // namespace

int ReadParameter(Status* s, Handle h, uint8_t* buffer, uint8_t type) {
    return CountedRead(s, h, VSC_READ_PARAMETER, buffer, 512, type);
}
int ReadEraseCount(Status* s, Handle h, uint8_t* buffer, uint32_t length, uint8_t type) {
    return CountedRead(s, h, VSC_READ_ERASE_COUNT, buffer, length, type);
}
int ReadFlashPage(Status* s, Handle h, uint16_t block, uint16_t page, uint8_t byte5, uint8_t byte6,
                  uint8_t readMode, uint8_t position1, uint8_t position2, uint8_t byte13,
                  uint8_t byte14, uint8_t byte15, uint8_t* buffer, uint32_t length, uint8_t type) {
    // The page number is split around other fields: page 0x0123 puts 0x23 in byte 4 and 0x01 in
    // byte 7. Byte 10 packs two 3-bit positions, position1 in bits 0-2 and position2 in bits 3-5,
    // so 2 and 3 give 0x1A; higher bits of either are dropped.
    Block b = In(VSC_READ_FLASH_PAGE);
    b.Be16(2, block)
        .Byte(4, page & 0xFF)
        .Byte(7, page >> 8)
        .Byte(5, byte5)
        .Byte(6, byte6)
        .Byte(8, readMode)
        .Byte(10, static_cast<uint8_t>(((position2 * 8) & 0x38) | (position1 & 7)))
        .Byte(13, byte13)
        .Byte(14, byte14)
        .Byte(15, byte15)
        .Count(length);
    return Read(s, h, b, buffer, length, 30, type);
}
int EraseFlashBlock(Status* s, Handle h, uint16_t block, uint8_t type, uint8_t option) {
    return SectorIn(s, h, In(VSC_ERASE_FLASH_BLOCK).Be16(2, block).Byte(13, option).Count(512), 30,
                    type);
}
int SendClearSmart(Status* s, Handle h, uint8_t value, uint8_t type) {
    return SectorIn(s, h, In(VSC_CLEAR_SMART).Byte(2, value).Count(512), 60, type);
}
int ReadISPBlock(Status* s, Handle h, uint16_t block, uint16_t page, uint8_t plane,
                 uint8_t readMode, uint8_t* buffer, uint32_t length, uint8_t type) {
    Block b = In(VSC_READ_ISP_BLOCK);
    // Unlike ReadFlashPage, the page is kept together, high byte first in bytes 9 and 10, directly
    // before the count in byte 11.
    b.Be16(2, block).Byte(5, plane).Byte(8, readMode).Be16(9, page).Count(length);
    return Read(s, h, b, buffer, length, 30, type);
}
int ReadPPID(Status* s, Handle h, uint8_t* buffer, uint8_t type) {
    return CountedRead(s, h, VSC_PPID, buffer, 512, type);
}
int WritePPID(Status* s, Handle h, const uint8_t* data, uint8_t type) {
    return Write(s, h, Out(VSC_PPID), data, 512, 30, type);
}
int ReadBackupCapTimer(Status* s, Handle h, uint8_t value, uint8_t* buffer, uint32_t length,
                       uint8_t type) {
    return Read(s, h, In(VSC_READ_BACKUP_CAP_TIMER).Byte(2, value).Count(length), buffer, length,
                30, type);
}
int ReadFlashID(Status* s, Handle h, uint8_t* buffer, uint32_t length, uint8_t type) {
    return CountedRead(s, h, VSC_READ_FLASH_ID, buffer, length, type);
}
int MoveCode(Status* s, Handle h, uint32_t address, const uint8_t* data, uint32_t length,
             uint8_t type) {
    // Sends the whole length as one data phase and does not split it, so larger images must be cut
    // up by the caller, with the address advanced for each piece.
    return Write(s, h, Out(VSC_MOVE_CODE).Le32(6, address), data, length, 3000, type);
}
int MoveCodeChunk(Status* s, Handle h, uint32_t address, const uint8_t* data, uint32_t length,
                  uint8_t type) {
    return MoveCode(s, h, address, data, length, type);
}
int ActiveShimCode(Status* s, Handle h, uint32_t address, uint8_t type) {
    // The one activation here with a data-out phase; the others read a sector back or move no
    // data.
    return SectorOut(s, h, Out(VSC_ACTIVE_SHIM).Le32(6, address), 3000, type);
}
int ReadDeviceMemory(Status* s, Handle h, uint32_t address, uint8_t* buffer, uint32_t length,
                     uint8_t type) {
    return Read(s, h, In(VSC_READ_DEVICE_MEMORY).Be32(2, address).Count(length), buffer, length, 30,
                type);
}
// The address goes low byte first, as this builder has always sent it. The engineering
// window's memory writes send it high byte first, like every memory read, and that is the
// layout the controller reads; this builder has no caller.
int WriteDeviceMemory(Status* s, Handle h, uint32_t address, uint16_t value, const uint8_t* data,
                      uint32_t length, uint8_t type) {
    Block b = Out(VSC_WRITE_DEVICE_MEMORY);
    b.Le32(2, address).Be16(6, value).Count(length);
    return Write(s, h, b, data, length, 3000, type);
}
int ResetCPU(Status* s, Handle h, uint8_t type) {
    return SectorIn(s, h, In(VSC_RESET_CPU), 3000, type);
}
int ForceRomCode(Status* s, Handle h, uint8_t type) {
    // Shares its sub-command with ResetCPU; byte 2 set to 1 is all that tells the two blocks
    // apart.
    return SectorIn(s, h, In(VSC_RESET_CPU).Byte(2, 1), 30, type);
}
int ResetCPUNoData(Status* s, Handle h, uint8_t type) {
    return NoData(s, h, In(VSC_RESET_CPU), 30, type);
}
int ForceRomCodeNoData(Status* s, Handle h, uint8_t type) {
    return NoData(s, h, In(VSC_RESET_CPU).Byte(2, 1), 30, type);
}
int WriteIDTable(Status* s, Handle h, const uint8_t* table1024, uint8_t type) {
    return Write(s, h, Out(VSC_WRITE_ID_TABLE), table1024, 1024, 300, type);
}
int ReadSmartData(Status* s, Handle h, uint8_t* buffer, uint8_t type) {
    return Read(s, h, In(VSC_READ_SMART).Byte(3, 0xD0).Count(512), buffer, 512, 30, type);
}
int ReadIDTable(Status* s, Handle h, uint8_t* buffer, uint8_t type) {
    return CountedRead(s, h, VSC_READ_ID_TABLE, buffer, 512, type);
}
int ActiveCode(Status* s, Handle h, uint32_t address, uint8_t type) {
    return SectorIn(s, h, In(VSC_ACTIVE_CODE).Le32(6, address), 3000, type);
}
int SendRunPretest(Status* s, Handle h, uint8_t type) {
    return SectorIn(s, h, In(VSC_RUN_PRETEST), 30000, type);
}
int DownloadSignatureKey(Status* s, Handle h, const uint8_t* keyBlock, uint8_t type) {
    return Write(s, h, Out(VSC_DOWNLOAD_SIGNATURE_KEY), keyBlock, 512, 30, type);
}
int WriteEFuse(Status* s, Handle h, uint8_t offset, uint8_t length, uint8_t type) {
    // Uses the read class although it is named a write: offset and length travel in the block, and
    // the sector that comes back is dropped.
    return SectorIn(s, h, In(VSC_WRITE_EFUSE).Byte(2, offset).Byte(4, length), 30, type);
}
int ActiveSignedCode(Status* s, Handle h, uint32_t address, uint8_t type) {
    return NoData(s, h, In(VSC_ACTIVE_SIGNED).Le32(6, address), 3000, type);
}
int ActiveMPPackage(Status* s, Handle h, uint32_t address, const uint8_t* header, uint8_t type) {
    Block b = In(VSC_ACTIVE_SIGNED);
    // Bytes 16 and 17 lie beyond the 16 bytes the tunnel's plain path copies, so they reach the
    // drive just on the signed-firmware path.
    b.Le32(6, address).Byte(16, header[0]).Byte(17, header[1]);
    return NoData(s, h, b, 3000, type);
}
int ActiveDramSet(Status* s, Handle h, uint32_t address, const uint8_t* header, uint8_t type) {
    return ActiveMPPackage(s, h, address, header, type);
}
int ActivePretest(Status* s, Handle h, uint32_t address, const uint8_t* header, uint8_t type) {
    Block b = In(VSC_ACTIVE_SIGNED);
    b.Le32(6, address);
    // Pieces of the signed pretest header, where the controller expects each.
    static const struct {
        // Offsets in the header, offsets in the command sector, and byte counts. The targets do
        // not overlap: they fill 16 to 408 and 432 to 511, ending exactly at the sector's end.
        // Header bytes 320 to 511 are not sent.
        int from, to, length;
    } kPieces[] = {{0, 16, 240},   {240, 432, 80}, {512, 256, 32}, {544, 288, 32},
                   {576, 320, 20}, {596, 340, 16}, {612, 356, 40}, {652, 396, 13}};
    // No piece starts below 16, so the class, sub-command and address already set stay intact. The
    // last source piece ends at 652 + 13 = 665, which is the least the header must hold.
    for (const auto& p : kPieces) std::memcpy(b.s + p.to, header + p.from, p.length);
    return NoData(s, h, b, 3000, type);
}
int WriteProductFlag(Status* s, Handle h, uint8_t type) {
    return SectorIn(s, h, In(VSC_WRITE_PRODUCT_FLAG), 30, type);
}
int SendFindInfoBlock(Status* s, Handle h, uint8_t type) {
    return SectorIn(s, h, In(VSC_FIND_INFO_BLOCK), 3000, type);
}
int ReadRDTResult(Status* s, Handle h, uint8_t* buffer, uint32_t length, uint8_t type) {
    // The result block (up to 256 KiB) is larger than one data phase may be: it is read in
    // pieces, each naming its first sector in bytes 2-3.
    for (uint32_t done = 0; done < length;) {
        // For 102400 bytes the pieces are 65536 and 36864: the second names first sector 128 and
        // counts 72. The piece limit is a multiple of 512, which keeps done / 512 exact.
        const uint32_t piece = std::min(length - done, kMaxVendorTransfer);
        Block b = In(VSC_READ_RDT_RESULT);
        b.Be16(2, static_cast<uint16_t>(done / 512)).Count(piece);
        // Stops at the first failure with status from that piece; earlier pieces are already in
        // buffer, so its content is partial.
        if (!Read(s, h, b, buffer + done, piece, 30, type)) return 0;
        done += piece;
    }
    // Also reached for length 0, where no command is sent and status is left untouched.
    return 1;
}
int ReadRDTEraseCount(Status* s, Handle h, uint8_t* buffer, uint32_t length, uint8_t type) {
    return CountedRead(s, h, VSC_READ_RDT_ERASE_COUNT, buffer, length, type);
}
int ReadLTSInfo(Status* s, Handle h, uint8_t* buffer, uint32_t length, uint8_t type) {
    return CountedRead(s, h, VSC_READ_LTS_INFO, buffer, length, type);
}
int ReadRDTRetryInfo(Status* s, Handle h, uint8_t* buffer, uint32_t length, uint8_t channel,
                     uint8_t ce, uint8_t plane, uint8_t type) {
    Block b = In(VSC_READ_RDT_RETRY_INFO);
    b.Byte(4, channel).Byte(5, ce).Byte(6, plane).Count(length);
    return Read(s, h, b, buffer, length, 30, type);
}
int ReadISPDownloadStatus(Status* s, Handle h, uint8_t* buffer, uint8_t type) {
    return CountedRead(s, h, VSC_READ_ISP_DOWNLOAD_STATUS, buffer, 512, type);
}
int SendMicronIntelCheck(Status* s, Handle h, uint8_t type) {
    return SectorIn(s, h, In(VSC_MICRON_INTEL_CHECK).Count(512), 30, type);
}
int SendIntelPartCheck(Status* s, Handle h, int flag, uint8_t type) {
    // The flag is inverted on the wire: 0 sends 1 in byte 2, and any other value sends 0.
    return SectorIn(s, h, In(VSC_INTEL_PART_CHECK).Byte(2, flag == 0 ? 1 : 0).Count(512), 30, type);
}
int ReadIOSetting(Status* s, Handle h, uint8_t* buffer, uint32_t length, uint8_t type) {
    return CountedRead(s, h, VSC_READ_IO_SETTING, buffer, length, type);
}
int WritePSIDMSID(Status* s, Handle h, const uint8_t* data, uint8_t type) {
    return Write(s, h, Out(VSC_WRITE_PSID_MSID), data, 512, 30, type);
}
int ReadPSIDMSID(Status* s, Handle h, uint8_t* buffer, uint8_t type) {
    return Read(s, h, In(VSC_PSID_MSID), buffer, 512, 30, type);
}
int ReadDieMap(Status* s, Handle h, uint8_t* buffer, uint32_t length, uint8_t type) {
    return CountedRead(s, h, VSC_READ_DIE_MAP, buffer, length, type);
}
int ReadDieGrade(Status* s, Handle h, uint8_t* buffer, uint32_t length, uint8_t type) {
    return CountedRead(s, h, VSC_READ_DIE_GRADE, buffer, length, type);
}
int ReadVendorF0(Status* s, Handle h, uint8_t* buffer, uint8_t type) {
    return CountedRead(s, h, VSC_VENDOR_F0, buffer, 512, type);
}
int WriteVendorF1(Status* s, Handle h, const uint8_t* data, uint32_t length, uint8_t type) {
    return Write(s, h, Out(VSC_VENDOR_F1).Count(length), data, length, 30, type);
}
int ReadChipVersion(Status* s, Handle h, uint8_t type) {
    uint8_t sector[512];
    // Reads a full sector although one byte is wanted, because the count byte works in whole
    // sectors.
    if (!ReadDeviceMemory(s, h, kChipVersionAddress, sector, 512, type)) return -1;
    return sector[0];
}
