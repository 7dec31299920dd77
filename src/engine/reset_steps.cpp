// The end of the firmware bring-up: the eFuse key and product flag, the reset into the ISP and
// the wait for the drive to come back, the check that the ISP runs, and what the drive then
// reports about itself for the result logs and the port list.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include "device/drive_handle.h"
#include "device/drive_probe.h"
#include "device/flash_info.h"
#include "device/switch_block.h"
#include "device/vendor_commands.h"
#include "engine/engine_steps.h"
#include "engine/result_codes.h"
#include "platform/clock.h"
#include "platform/storage.h"

namespace {

constexpr int kEfuseBytes = 68;
constexpr int kKeyImageOffset = 128;
constexpr int kKeyBytes = 260;
constexpr int kSuperBlockTableBytes = 69;
constexpr int kSuperBlockListMax = 50;
// Parameter page words: bad blocks without the factory-marked ones, the factory-marked ones,
// and the count the text result log prints.
constexpr int kParamBadBlocks = 54;
constexpr int kParamFactoryBadBlocks = 68;
constexpr int kParamLogBadBlocks = 70;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The number of blocks the drive's capacity fills, counted in single-plane blocks (the
// smallest unit, so the largest count); 0 when the reply gives no page geometry or no real
// capacity (only the ISP reports one).
uint64_t CapacityBlocks(const FlashInfoReply& reply) {
    if (!reply.IsIspMode()) return 0;
    const uint64_t sectorsPerBlock =
        static_cast<uint64_t>(reply.PageSectors()) * static_cast<uint64_t>(reply.PagesPerBlock());
    return sectorsPerBlock ? reply.CapacitySectors(true) / sectorsPerBlock : 0;
}

// The most blocks a drive can count bad: no more than its flash has beyond what its capacity
// fills (the reply's block count on every plane of every die, in single-plane blocks, less the
// capacity's), and no more than its capacity fills, as no spare is larger than the capacity. A
// reply without a block count, or with one that does not even hold its own capacity, says
// nothing about the spare: the capacity bounds it alone. 0 when the reply gives no bound.
uint64_t MostBadBlocks(const FlashInfoReply& reply) {
    const uint64_t capacity = CapacityBlocks(reply);
    const uint64_t all = static_cast<uint64_t>(reply.Word16()) * reply.PlaneCount() *
                         reply.CeCount() * reply.ChannelCount();
    if (all <= capacity) return capacity;
    return capacity ? std::min(capacity, all - capacity) : all;
}

// Reads of the parameter page at most, as many as the flash information gets.
constexpr int kParameterReadTries = 5;

struct ParameterCounts {
    uint16_t bad, factory, log;
    bool operator==(const ParameterCounts&) const = default;
};

ParameterCounts CountsOf(const uint8_t* page) {
    return {Le16(page + kParamBadBlocks), Le16(page + kParamFactoryBadBlocks),
            Le16(page + kParamLogBadBlocks)};
}

// Each count on its own, the factory-marked one too: it joins the bad blocks when the
// super-block table is checked against the page.
bool DriveCanHold(const ParameterCounts& c, uint64_t most) {
    return most == 0 || (c.bad <= most && c.factory <= most && c.log <= most);
}

// Where the page says the super-block bad table lies: the block (bytes 32-33) and the page
// before the one that holds it (129). The table is read from there and checked against the same
// page's counts, so a corrupted place would move that check onto another page.
struct TablePlace {
    uint16_t block;
    uint8_t page;
    bool operator==(const TablePlace&) const = default;
};

TablePlace TablePlaceOf(const uint8_t* page) { return {Le16(page + 32), page[129]}; }

// The table lies in a block of one plane (it is read from plane 0); a reply without a block
// count does not bound it.
bool OnTheFlash(const TablePlace& place, const FlashInfoReply& reply) {
    return reply.Word16() == 0 || place.block < reply.Word16();
}

// Reads the parameter page until two reads give the same counts and table place, at most
// kParameterReadTries times; `parameter` holds the last read and *agreed says whether it agrees
// with an earlier one. 0 when a read fails (the step's failure is set then).
int ReadAgreeingParameterPage(TYXTest* e, uint8_t* parameter, bool* agreed) {
    struct PageRead {
        ParameterCounts counts;
        TablePlace place;
        bool operator==(const PageRead&) const = default;
    };
    PageRead reads[kParameterReadTries];
    *agreed = false;
    for (int n = 0; n < kParameterReadTries && !*agreed; ++n) {
        TransportStatus st{};
        if (!ReadParameter(&st, e->setting.drive, parameter, e->transportType)) {
            FailStep(e, SUB_READ_PARAM, st);
            return 0;
        }
        reads[n] = {CountsOf(parameter), TablePlaceOf(parameter)};
        *agreed = std::find(reads, reads + n, reads[n]) != reads + n;
    }
    return 1;
}

}  // namespace

int Program_eFuse(TYXTest* e) {
    BeginStep(e, "Program eFuse");
    WritePortLogf(e->logFile, "[Program_eFuse]: Download Signature Key [0x63] \r\n");
    // The key is the 260 bytes of the ISP image from its byte 128; a shorter image gives what
    // it has and zeros for the rest.
    uint8_t keyBlock[512] = {};
    keyBlock[0] = 1;
    const uint8_t* isp = e->setting.ispImage;
    const int have = isp != nullptr ? e->setting.ispSize - kKeyImageOffset : 0;
    if (have > 0)
        std::memcpy(keyBlock + 4, isp + kKeyImageOffset, have < kKeyBytes ? have : kKeyBytes);
    TransportStatus st{};
    if (!DownloadSignatureKey(&st, e->setting.drive, keyBlock, e->transportType)) {
        FailStep(e, SUB_DL_EFUSE_KEY, st);
        return 0;
    }
    WritePortLogf(e->logFile, "[Program_eFuse]: Write eFuse [0x64] \r\n");
    int offset = 0;
    int left = kEfuseBytes;
    while (left != 0) {
        const int length = left < 255 ? left : 255;
        if (!WriteEFuse(&st, e->setting.drive, static_cast<uint8_t>(offset),
                        static_cast<uint8_t>(length), e->transportType)) {
            FailStep(e, SUB_WRITE_EFUSE_KEY, st);
            return 0;
        }
        left -= length;
        offset += length;
    }
    WritePortLogf(e->logFile, "[Program_eFuse]: Write Product flag [0x6F] \r\n");
    if (!WriteProductFlag(&st, e->setting.drive, e->transportType)) {
        FailStep(e, SUB_WRITE_PRODUCT_FLAG, st);
        return 0;
    }
    return 1;
}

namespace {

// After a reset the system may have replaced the drive (new firmware answers IDENTIFY with
// another model or serial, a bridge drops off and comes back): the port's handle then reaches a
// device that is gone, and the drive is a new device at the same place. 1: the drive is back
// and the engine works on it from now on; 0: nothing new there yet; -1: another kind of disk,
// or another port's drive, came there.
int TakeDriveBackAfterReset(TYXTest* e) {
    DriveHandle back = kInvalidDriveHandle;
    const DiskBack found =
        TakeDiskBackAtItsPlace(e->setting.port, e->setting.drive, e->transportType, &back);
    if (found == DiskBack::kNothingYet) return 0;
    if (found == DiskBack::kRefused) {
        WritePortLogf(e->logFile,
                      "[WaitTestUnitReady]: another disk came in the drive's place\r\n");
        return -1;
    }
    WritePortLogf(e->logFile, "[WaitTestUnitReady]: the drive came back as a new device\r\n");
    if (e->ownDrive != kInvalidDriveHandle) UnlockAndCloseDrive(e->ownDrive);
    e->ownDrive = back;
    e->setting.drive = back;
    return 1;
}

}  // namespace

int WaitTestUnitReady(TYXTest* e) {
    e->subCode = 0;
    e->errorClass = 0;
    for (int i = 0; i < 10; ++i) {
        char text[64];
        if (i == 0) {
            snprintf(text, sizeof text, "Test Unit Ready");
        } else {
            snprintf(text, sizeof text, "Test Unit Ready (%d) ", i);
        }
        ShowStepStatus(e, text);
        TransportStatus st{};
        if (TestUnitReady(&st, e->setting.drive)) return 1;
        // A drive that went away may come back at its place as a new device within the loop's
        // tries; one that timed out will not, nor another disk that came there.
        const int back = st.lastError == mp::kErrDeviceGone ? TakeDriveBackAfterReset(e) : 0;
        if (back < 0 || (back == 0 && IsFinalError(st.lastError))) e->errorClass = st.errorClass;
        if (back < 0 || (back == 0 && st.lastError == mp::kErrTimeout)) break;
        if (CheckStopRequest(e)) return 0;
        mp::SleepMs(1000);
    }
    e->subCode = SUB_TEST_UNIT_READY;
    return 0;
}

int DoResetCPU(TYXTest* e) {
    BeginStep(e, "Reset CPU to Run ISP");
    WritePortLogf(e->logFile, "[DoResetCPU]: Send Reset CPU CMD [0x2C]\r\n");
    TransportStatus st{};
    const int sent = e->signedMode ? ResetCPUNoData(&st, e->setting.drive, e->transportType)
                                   : ResetCPU(&st, e->setting.drive, e->transportType);
    if (!sent) {
        FailStep(e, SUB_CMD_168, st);
        return 0;
    }
    mp::SleepMs(500);
    WritePortLogf(e->logFile, "[DoResetCPU]: Do Test Unit ready Loop\r\n");
    return WaitTestUnitReady(e);
}

uint8_t RunningIspMode(const TYXTest* e) {
    return e->setting.rdtFirmware ? FW_MODE_ISP_ALT : FW_MODE_ISP;
}

int DoCheckISPRunning(TYXTest* e) {
    BeginStep(e, "Check ISP Running");
    WritePortLogf(e->logFile,
                  "[DoCheckISPRunning]: Send Read FlashID CMD [0x20] to get FW status\r\n");
    FlashInfoReply reply;
    TransportStatus st{};
    if (!RetryToReadFlashID(&st, e->setting.drive, reply.bytes, kFlashInfoReplySize,
                            e->transportType)) {
        FailStep(e, SUB_GET_FW_STATUS, st);
        return 0;
    }
    if (reply.FirmwareMode() != RunningIspMode(e)) {
        e->subCode = SUB_NOT_ISP_MODE;
        return 0;
    }
    return 1;
}

int DoGetSuperBlockBadNum(TYXTest* e, const uint8_t* parameterPage) {
    BeginStep(e, "Get Device information");
    WritePortLogf(e->logFile,
                  "[DoGetSuperBlockBadNum]: Send  CMD [0x12] to get super block bad table "
                  "information\r\n");
    uint8_t table[512] = {};
    TransportStatus st{};
    if (!ReadSuperBlockBadTable(&st, e->setting.drive, parameterPage, table)) {
        FailStep(e, SUB_GET_SUPER_BLOCK_BAD, st);
        return 0;
    }
    char* list = e->report.superBlockBadList;
    std::memset(list, 0, sizeof e->report.superBlockBadList);
    // Every bad super block holds at least one bad block: a table listing more of them than
    // the parameter page counts bad blocks is not this drive's table.
    int marked = 0;
    for (int i = 0; i < kSuperBlockTableBytes; ++i) marked += std::popcount(table[i]);
    if (marked >
        Le16(parameterPage + kParamBadBlocks) + Le16(parameterPage + kParamFactoryBadBlocks)) {
        e->subCode = SUB_GET_SUPER_BLOCK_BAD;
        return 0;
    }
    int count = 0;
    size_t used = 0;
    for (int i = 0; i < kSuperBlockTableBytes && count < kSuperBlockListMax; ++i) {
        for (int b = 0; b < 8 && count < kSuperBlockListMax; ++b) {
            if (!(table[i] & (1 << b))) continue;
            used += snprintf(list + used, sizeof e->report.superBlockBadList - used, "%.4X,",
                             i * 8 + b);
            ++count;
        }
    }
    return 1;
}

int DoGetDeviceInfo(TYXTest* e) {
    BeginStep(e, "Get Device information");
    WritePortLogf(e->logFile,
                  "[DoGetDeviceInfo]: Send Read FlashID CMD [0x20] to get device information\r\n");
    FlashInfoReply reply;
    TransportStatus st{};
    if (!RetryToReadFlashID(&st, e->setting.drive, reply.bytes, kFlashInfoReplySize,
                            e->transportType)) {
        FailStep(e, SUB_READ_FLASH_ID, st);
        return 0;
    }
    e->deviceInfoMode = reply.FirmwareMode();
    // Inputs of the separate Linux download tool; a station without its folders simply has no
    // use for them, so a failed write is not an error here.
    const std::string folder(e->toolFolder);
    WriteSharedOutputFile(folder + "\\File For Linux Tool\\FLASHID.bin", reply.bytes,
                          sizeof reply.bytes);
    if (g_Fennix) {
        WriteSharedOutputFile(folder + "\\File For Linux Tool\\RSABin\\FLASHID.bin", reply.bytes,
                              sizeof reply.bytes);
    }
    // The page's counts and the place of its super-block table are what the record and the
    // table check rest on: they are used only when two reads of the page give the same (any two
    // of at most five), so no single corrupted reply is taken, whatever it says. Agreeing reads
    // whose table lies off the flash, or whose counts the drive's flash cannot hold, are a
    // corrupted page all the same.
    uint8_t parameter[512] = {};
    bool agreed = false;
    if (!ReadAgreeingParameterPage(e, parameter, &agreed)) return 0;
    const ParameterCounts counts = CountsOf(parameter);
    const TablePlace place = TablePlaceOf(parameter);
    const uint64_t most = MostBadBlocks(reply);
    char refusal[sizeof e->failDetail] = {};
    if (!agreed) {
        snprintf(refusal, sizeof refusal, "no two of %d reads of the parameter page agree",
                 kParameterReadTries);
    } else if (!OnTheFlash(place, reply)) {
        snprintf(refusal, sizeof refusal,
                 "super-block table at block %.4Xh page %.2Xh is not on this flash (%u blocks)",
                 static_cast<unsigned>(place.block), place.page + 1u,
                 static_cast<unsigned>(reply.Word16()));
    } else if (!DriveCanHold(counts, most)) {
        snprintf(refusal, sizeof refusal,
                 "bad block count %u (log %u, factory-marked %u) is more than this flash can "
                 "have (%llu)",
                 static_cast<unsigned>(counts.bad), static_cast<unsigned>(counts.log),
                 static_cast<unsigned>(counts.factory), static_cast<unsigned long long>(most));
    }
    if (refusal[0]) {
        e->subCode = SUB_READ_PARAM;
        // The parameter page was read: what failed is what it holds, so the text says what.
        snprintf(e->failDetail, sizeof e->failDetail, "%s", refusal);
        WritePortLogf(e->logFile, "[DoGetDeviceInfo]: %s\r\n", e->failDetail);
        return 0;
    }
    e->badBlockCount = counts.bad;
    e->report.logBadBlockCount = counts.log;
    if (!DoGetSuperBlockBadNum(e, parameter)) {
        e->subCode = SUB_GET_SUPER_BLOCK_BAD;
        return 0;
    }
    return 1;
}
