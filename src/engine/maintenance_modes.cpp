// The two runs that reset a drive instead of producing one: erasing the controller's system
// blocks so that it falls back to ROM code, and clearing the SMART data and the format of a
// drive that runs its ISP. Both end with the serial number, capacity and firmware revision the
// port list shows.
#include <cstring>

#include "device/drive_probe.h"
#include "device/flash_info.h"
#include "device/vendor_commands.h"
#include "engine/engine_steps.h"
#include "engine/port_log.h"
#include "engine/result_codes.h"
#include "platform/clock.h"

namespace {

constexpr int kRomSystemBlocks = 10;  // what a drive without a running ISP is erased over
constexpr uint8_t kCidReadMode = 0x11;

// A failing command: its sub code and error class; the step's result.
int Fail(TYXTest* e, int subCode, const TransportStatus& st) {
    FailStep(e, subCode, st);
    return 0;
}

void Log(TYXTest* e, const char* text) { WritePortLog(e->logFile, text, strlen(text)); }

int ReadInfo(TYXTest* e, FlashInfoReply* reply) {
    TransportStatus st{};
    if (ReadFlashID(&st, e->setting.drive, reply->bytes, kFlashInfoReplySize, e->transportType))
        return 1;
    return Fail(e, SUB_READ_FLASH_ID, st);
}

// The ID table's serial and firmware revision, and the capacity of the given reply.
int StoreDriveFacts(TYXTest* e, const FlashInfoReply& reply) {
    uint8_t identify[512];
    TransportStatus st{};
    if (!ReadIDTable(&st, e->setting.drive, identify, e->transportType))
        return Fail(e, SUB_READ_ID_TABLE, st);
    char serial[20];
    char firmware[8];
    GetIdentifySerial(identify, serial);
    GetIdentifyFirmware(identify, firmware);
    std::memcpy(e->serialNumber, serial, 20);
    e->serialNumber[20] = 0;
    std::memcpy(e->firmwareRevision, firmware, 8);
    e->firmwareRevision[8] = 0;
    e->capacity = reply.CapacitySectors();
    return 1;
}

}  // namespace

int EraseSystemBlock(TYXTest* e) {
    BeginStep(e, "Erase System Block");
    Log(e, "[EraseSystemBlock]: Start to issue command [0x20] \r\n");
    FlashInfoReply reply;
    if (!ReadInfo(e, &reply)) return 0;
    // A running ISP knows its last system block; the count wraps in 8 bits as the firmware
    // keeps it, so FFh erases none.
    const int count =
        reply.IsIspMode() ? static_cast<uint8_t>(reply.bytes[571] + 1) : kRomSystemBlocks;
    TransportStatus st{};
    for (int block = 0; block < count; ++block)
        if (!EraseFlashBlock(&st, e->setting.drive, static_cast<uint16_t>(block), e->transportType,
                             0))
            return Fail(e, SUB_ERASE_FLASH, st);
    mp::SleepMs(100);
    if (!e->steps->resetCpu(e)) return 0;
    mp::SleepMs(500);
    if (!ReadInfo(e, &reply)) return 0;
    if (reply.FirmwareMode() != FW_MODE_ROM) {
        e->subCode = SUB_NOT_ROM_CODE;
        return 0;
    }
    return StoreDriveFacts(e, reply);
}

int ClearSmartAndFormat(TYXTest* e) {
    BeginStep(e, "Clear Smart And UnFormat");
    Log(e, "[ClearSmartAndFormat]: Start to issue command [0x20] \r\n");
    FlashInfoReply reply;
    if (!ReadInfo(e, &reply)) return 0;
    if (reply.FirmwareMode() != FW_MODE_ISP) {
        e->subCode = SUB_NOT_ISP_CODE;
        return 0;
    }
    // Only that the information block can be read counts; its content is not used.
    const uint16_t cidBlock = static_cast<uint16_t>(reply.bytes[564] << 8 | reply.bytes[565]);
    uint8_t page[1024];
    TransportStatus st{};
    if (!ReadISPBlock(&st, e->setting.drive, cidBlock, 0, 0, kCidReadMode, page, sizeof page,
                      e->transportType))
        return Fail(e, SUB_READ_SYSTEM_BLOCK_PAGE, st);
    Log(e, "[ClearSmartAndFormat]: Start to issue command [0x0D] \r\n");
    if (!SendClearSmart(&st, e->setting.drive, 0, e->transportType))
        return Fail(e, SUB_CLEAR_SMART, st);
    mp::SleepMs(100);
    if (!e->steps->resetCpu(e)) return 0;
    mp::SleepMs(500);
    Log(e, "[ClearSmartAndFormat]: Start to issue command [0x3F] \r\n");
    return StoreDriveFacts(e, reply);
}
