// The disk-size check: the capacity the controller reports must be the LBA count the drive
// announces in its IDENTIFY data. On a pass the drive's capacity, serial number and firmware
// revision are kept for the result text and the port list.
#include <cstdio>
#include <cstring>

#include "device/drive_probe.h"
#include "device/flash_info.h"
#include "device/run_globals.h"
#include "device/vendor_commands.h"
#include "engine/engine_steps.h"
#include "engine/result_codes.h"
#include "platform/ui_bridge.h"

namespace {

uint64_t LeBytes(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// The LBA count of IDENTIFY data: the 48-bit count when the drive supports 48-bit addressing
// (word 83 bit 10), else the 28-bit count.
uint64_t IdentifyLbaCount(const uint8_t* identify) {
    const uint16_t word83 = static_cast<uint16_t>(identify[166] | identify[167] << 8);
    if (word83 & (1 << 10)) return LeBytes(identify + 200, 8);
    return LeBytes(identify + 120, 4);
}

void SetCell(TYXTest* e, int logicalColumn, const char* text) {
    const int column = g_ListColumnIndex[logicalColumn];
    if (column > 0) e->portList->SetCellText(e->setting.row, column, text);
}

}  // namespace

int VerifyDiskSize(TYXTest* e) {
    BeginStep(e, "Verify Disk Size");
    FlashInfoReply reply;
    TransportStatus st{};
    if (!ReadFlashID(&st, e->setting.drive, reply.bytes, kFlashInfoReplySize, e->transportType)) {
        FailStep(e, SUB_READ_FLASH_ID, st);
        return 0;
    }
    // Byte 24 counts here whatever the firmware mode says.
    const uint64_t reported = reply.CapacitySectors(true);
    uint8_t identify[512] = {};
    if (!ReadIDTable(&st, e->setting.drive, identify, e->transportType)) {
        FailStep(e, SUB_READ_ID_TABLE, st);
        return 0;
    }
    if (IdentifyLbaCount(identify) != reported) {
        e->subCode = SUB_CARD_SIZE;
        return 0;
    }
    std::memset(e->serialNumber, 0, sizeof e->serialNumber);
    std::memset(e->firmwareRevision, 0, sizeof e->firmwareRevision);
    GetIdentifySerial(identify, e->serialNumber);
    GetIdentifyFirmware(identify, e->firmwareRevision);
    e->capacity = reported;
    return 1;
}

void SetCapacityText(TYXTest* e) {
    if (e->portList == nullptr) return;
    char text[64];
    const uint64_t megabytes = e->capacity / 2048;
    // 1024 MB is what a drive still in ROM code reports.
    snprintf(text, sizeof text, megabytes == 1024 ? "%d MB(romcode)" : "%d MB",
             static_cast<int>(megabytes));
    SetCell(e, COL_CAPACITY, text);
    SetCell(e, COL_SERIAL, e->serialNumber);
    snprintf(text, sizeof text, "%d", e->badBlockCount);
    SetCell(e, COL_BADBLOCK, text);
}
