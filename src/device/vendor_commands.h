// One builder per vendor command: each fills a command block in a zeroed 512-byte command
// sector, picks the data length, direction and time-out that belong to the command and sends
// it through TYX_VDR_CMD. The result and the status record pass through unchanged.
#pragma once

#include <cstdint>

#include "device/transport.h"

// Each value goes into byte 1 of the command sector. On the signed-firmware path the tunnel also
// repeats it in the FEATURES register of the data phase, so one value has to serve both places.
enum VENDOR_SUBCMD : uint8_t {
    VSC_READ_PARAMETER = 0x04,
    VSC_READ_ERASE_COUNT = 0x06,
    VSC_READ_FLASH_PAGE = 0x0A,
    VSC_ERASE_FLASH_BLOCK = 0x0C,
    VSC_CLEAR_SMART = 0x0D,
    VSC_READ_ISP_BLOCK = 0x12,
    // One code for both directions: the class byte alone separates ReadPPID from WritePPID.
    VSC_PPID = 0x19,
    VSC_READ_BACKUP_CAP_TIMER = 0x1E,
    VSC_READ_FLASH_ID = 0x20,
    VSC_MOVE_CODE = 0x27,
    VSC_ACTIVE_SHIM = 0x28,
    VSC_READ_DEVICE_MEMORY = 0x2A,
    VSC_WRITE_DEVICE_MEMORY = 0x2B,
    // Covers four builders: reset and force-ROM, each with a one-sector read or with no data
    // phase.
    VSC_RESET_CPU = 0x2C,
    VSC_WRITE_ID_TABLE = 0x37,
    VSC_READ_SMART = 0x3E,
    VSC_READ_ID_TABLE = 0x3F,
    VSC_ACTIVE_CODE = 0x60,
    VSC_RUN_PRETEST = 0x61,
    VSC_DOWNLOAD_SIGNATURE_KEY = 0x63,
    VSC_WRITE_EFUSE = 0x64,
    // Sent with the read class, as WriteEFuse has no data to send along.
    VSC_ACTIVE_SIGNED = 0x66,
    VSC_WRITE_PRODUCT_FLAG = 0x6F,
    VSC_FIND_INFO_BLOCK = 0x70,
    VSC_READ_RDT_RESULT = 0xBC,
    VSC_READ_RDT_ERASE_COUNT = 0xBD,
    VSC_READ_LTS_INFO = 0xBE,
    VSC_READ_RDT_RETRY_INFO = 0xBF,
    VSC_READ_ISP_DOWNLOAD_STATUS = 0xC1,
    VSC_MICRON_INTEL_CHECK = 0xC2,
    VSC_INTEL_PART_CHECK = 0xC3,
    VSC_READ_IO_SETTING = 0xC4,
    // Reading and writing have separate codes here, 0xCD and 0xCC, unlike VSC_PPID. Swapping them
    // would pair the wrong code with the class.
    VSC_PSID_MSID = 0xCD,
    VSC_WRITE_PSID_MSID = 0xCC,
    VSC_READ_DIE_MAP = 0xDE,
    VSC_READ_DIE_GRADE = 0xDF,
    // These last two codes equal the class bytes kClassRead and kClassWrite but sit in byte 1, so
    // the blocks begin F0 F0 and F1 F1.
    VSC_VENDOR_F0 = 0xF0,
    VSC_VENDOR_F1 = 0xF1,
};

// The largest data phase one vendor command carries.
constexpr uint32_t kMaxVendorTransfer = 65536;

// Where a device register holding the chip version lives.
constexpr uint32_t kChipVersionAddress = 0x5000000B;

using Status = TransportStatus;
using Handle = DriveHandle;

// As with the other reads that take no length, buffer must have room for 512 bytes.
int ReadParameter(Status* s, Handle h, uint8_t* buffer, uint8_t type);
// Reads that take a length fill buffer with that many bytes. Except for ReadRDTResult they send a
// single command, so length should be a multiple of 512 and at most kMaxVendorTransfer.
int ReadEraseCount(Status* s, Handle h, uint8_t* buffer, uint32_t length, uint8_t type);
int ReadFlashPage(Status* s, Handle h, uint16_t block, uint16_t page, uint8_t byte5, uint8_t byte6,
                  uint8_t readMode, uint8_t position1, uint8_t position2, uint8_t byte13,
                  uint8_t byte14, uint8_t byte15, uint8_t* buffer, uint32_t length, uint8_t type);
// Here type comes before option, the reverse of the usual order with type last. Both are uint8_t,
// so swapped arguments compile silently.
int EraseFlashBlock(Status* s, Handle h, uint16_t block, uint8_t type, uint8_t option);
int SendClearSmart(Status* s, Handle h, uint8_t value, uint8_t type);
int ReadISPBlock(Status* s, Handle h, uint16_t block, uint16_t page, uint8_t plane,
                 uint8_t readMode, uint8_t* buffer, uint32_t length, uint8_t type);
int ReadPPID(Status* s, Handle h, uint8_t* buffer, uint8_t type);
int WritePPID(Status* s, Handle h, const uint8_t* data, uint8_t type);
int ReadBackupCapTimer(Status* s, Handle h, uint8_t value, uint8_t* buffer, uint32_t length,
                       uint8_t type);
int ReadFlashID(Status* s, Handle h, uint8_t* buffer, uint32_t length, uint8_t type);
// address goes out low byte first, while ReadDeviceMemory sends its address high byte first;
// callers pass a plain number to either.
int MoveCode(Status* s, Handle h, uint32_t address, const uint8_t* data, uint32_t length,
             uint8_t type);
// Same command as MoveCode, and it does no splitting of its own: address and length describe one
// piece.
int MoveCodeChunk(Status* s, Handle h, uint32_t address, const uint8_t* data, uint32_t length,
                  uint8_t type);
int ActiveShimCode(Status* s, Handle h, uint32_t address, uint8_t type);
int ReadDeviceMemory(Status* s, Handle h, uint32_t address, uint8_t* buffer, uint32_t length,
                     uint8_t type);
int WriteDeviceMemory(Status* s, Handle h, uint32_t address, uint16_t value, const uint8_t* data,
                      uint32_t length, uint8_t type);
int ResetCPU(Status* s, Handle h, uint8_t type);
int ForceRomCode(Status* s, Handle h, uint8_t type);
// Same block as ResetCPU, but without the sector read after it and with a 30-second time-out
// instead of 3000.
int ResetCPUNoData(Status* s, Handle h, uint8_t type);
int ForceRomCodeNoData(Status* s, Handle h, uint8_t type);
// table1024 must hold 1024 bytes; they go out in one data phase.
int WriteIDTable(Status* s, Handle h, const uint8_t* table1024, uint8_t type);
int ReadSmartData(Status* s, Handle h, uint8_t* buffer, uint8_t type);
int ReadIDTable(Status* s, Handle h, uint8_t* buffer, uint8_t type);
int ActiveCode(Status* s, Handle h, uint32_t address, uint8_t type);
// Has the longest time-out here, 30000 seconds on the tunnel's plain path, so a call can block for
// hours.
int SendRunPretest(Status* s, Handle h, uint8_t type);
int DownloadSignatureKey(Status* s, Handle h, const uint8_t* keyBlock, uint8_t type);
int WriteEFuse(Status* s, Handle h, uint8_t offset, uint8_t length, uint8_t type);
// Shares VSC_ACTIVE_SIGNED with ActiveMPPackage, ActiveDramSet and ActivePretest; what differs is
// how much of the image header follows the address.
int ActiveSignedCode(Status* s, Handle h, uint32_t address, uint8_t type);
// Reads just the first two bytes of header.
int ActiveMPPackage(Status* s, Handle h, uint32_t address, const uint8_t* header, uint8_t type);
// Forwards to ActiveMPPackage, so the drive receives an identical block and a change there affects
// both.
int ActiveDramSet(Status* s, Handle h, uint32_t address, const uint8_t* header, uint8_t type);
// header is the signed pretest image's header (at least 665 bytes).
int ActivePretest(Status* s, Handle h, uint32_t address, const uint8_t* header, uint8_t type);
int WriteProductFlag(Status* s, Handle h, uint8_t type);
int SendFindInfoBlock(Status* s, Handle h, uint8_t type);
// Reads a result block of any whole number of sectors, in pieces of at most kMaxVendorTransfer.
int ReadRDTResult(Status* s, Handle h, uint8_t* buffer, uint32_t length, uint8_t type);
int ReadRDTEraseCount(Status* s, Handle h, uint8_t* buffer, uint32_t length, uint8_t type);
int ReadLTSInfo(Status* s, Handle h, uint8_t* buffer, uint32_t length, uint8_t type);
int ReadRDTRetryInfo(Status* s, Handle h, uint8_t* buffer, uint32_t length, uint8_t channel,
                     uint8_t ce, uint8_t plane, uint8_t type);
int ReadISPDownloadStatus(Status* s, Handle h, uint8_t* buffer, uint8_t type);
int SendMicronIntelCheck(Status* s, Handle h, uint8_t type);
// Pass 0 to have byte 2 sent as 1; any non-zero flag sends 0.
int SendIntelPartCheck(Status* s, Handle h, int flag, uint8_t type);
int ReadIOSetting(Status* s, Handle h, uint8_t* buffer, uint32_t length, uint8_t type);
int WritePSIDMSID(Status* s, Handle h, const uint8_t* data, uint8_t type);
int ReadPSIDMSID(Status* s, Handle h, uint8_t* buffer, uint8_t type);
int ReadDieMap(Status* s, Handle h, uint8_t* buffer, uint32_t length, uint8_t type);
int ReadDieGrade(Status* s, Handle h, uint8_t* buffer, uint32_t length, uint8_t type);
int ReadVendorF0(Status* s, Handle h, uint8_t* buffer, uint8_t type);
// length sets both the sector count and the size of the data phase, so data must hold all of it.
int WriteVendorF1(Status* s, Handle h, const uint8_t* data, uint32_t length, uint8_t type);
// Byte 0 of the chip-version register (0 AA, 1 AB, 2 AC, 3 AD), or -1 when it cannot be read.
int ReadChipVersion(Status* s, Handle h, uint8_t type);
