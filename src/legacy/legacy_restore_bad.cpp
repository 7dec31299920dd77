/*
 * Hands a run-time bad-block table back to the controller and checks bad counts against the job's
 * limits. LegacyRestoreBadJob makes sure the information block can be read, loads the table into
 * host memory and passes it to LegacyRestoreBad, which clears a running ISP, loads the MPISP,
 * sends the table in pieces and then triggers its use. LegacyCheckNewBad and the small readers at
 * the end work on their own and send nothing but reads. The procedures return 1 or 0 and leave
 * details in the job, where ErrorCode is often preset before the work starts, so the return value
 * decides, not ErrorCode.
 */
#include "legacy/legacy_restore_bad.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/page_globals.h"
#include "device/device_tables.h"
#include "device/legacy_transport.h"
#include "device/utilities.h"
#include "legacy/legacy_device_initial.h"
#include "legacy/legacy_isp_update.h"
#include "legacy/legacy_long_write.h"
#include "legacy/legacy_rdt.h"
#include "platform/clock.h"

namespace {

constexpr int kRestoreBadCode = 0x39;
constexpr int kNewBadCode = 0xDE;
constexpr int kInitialBadCode = 0xDF;
// Compared over its 10 characters, without the terminator.
constexpr char kInfoBlockTag[] = "TY6395PARA";
constexpr uint32_t kInfoPageBytes = 8192;

int RestoreFail(TY6395Test* t, int sub) {
    t->Job.ErrorCode = kRestoreBadCode;
    t->Job.SubErrorCode = sub;
    return 0;
}

// The callers pass the length twice: byte11 counts 512-byte sectors and length counts bytes, so
// 8192 bytes go with 16. The two must be changed together.
int Read(TY6395Test* t, uint8_t sub, uint16_t block, uint8_t byte4, uint8_t byte8, uint8_t byte11,
         void* buffer, uint32_t length) {
    return LegacyVendorRead(t, 0xF0, sub, block, byte4, byte8, byte11, buffer, length);
}

// A class F1h write: the command block (byte 2, and byte 19 of the sector), then the data.
int Write(TY6395Test* t, uint8_t sub, uint8_t byte2, uint8_t byte19, const void* data,
          uint32_t length) {
    uint8_t sector[512] = {0xF1, sub, byte2};
    sector[19] = byte19;
    return SCSICommandWrite(t, sector, data, length);
}

bool UsesBusyTimer() { return g_AttachKind == ATTACH_TESTER_BOARD || g_TesterBoardKind != 0; }

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

}  // namespace

int LegacyCheckInfoBlock(TY6395Test* t) {
    uint8_t page[1024];
    // A failed read returns before FailDetailText and ItemCode are touched; those report only a
    // page that was read and lacks the tag.
    if (!Read(t, 0x0A, 0, 1, 0x11, 2, page, sizeof(page))) return 0;
    if (std::memcmp(page, kInfoBlockTag, 10) == 0) {
        t->Job.ItemCode = 0;
        return 1;
    }
    std::snprintf(t->Job.FailDetailText, sizeof(t->Job.FailDetailText), "Info block not exist!");
    t->Job.ItemCode = 0xB3;
    return 0;
}

int LegacyEraseInfoBlocks(TY6395Test* t) {
    int ok = 1;
    for (int k = 0; k < 2; ++k) {
        const uint16_t block = LegacySystemBlock(t->Job, k);
        // Without this skip the erase command would go to block 0, the block LegacyCheckInfoBlock
        // reads its page from.
        if (block == 0) continue;
        uint8_t reply[512];
        // A failed erase does not stop the loop, so the second block is still tried. The erase is
        // sent as a read command because it returns one sector of reply.
        if (!Read(t, 0x0C, block, 0, 0, 1, reply, sizeof(reply))) ok = 0;
    }
    return ok;
}

int LegacyRestoreBadJob(TY6395Test* t) {
    TY6395Job& j = t->Job;
    j.ErrorCode = kRestoreBadCode;
    uint8_t reply[1024];
    if (!t->ReadFlashID(reply, 1)) return RestoreFail(t, 1);
    // The MPISP is loaded when reply byte 4 is 0 or the ISP-running bit of byte 9 is clear;
    // otherwise the running code serves the reads below.
    if ((reply[4] == 0 || !(reply[9] & 0x80)) && !t->DownloadMPISP()) return 0;
    if (!LegacyCheckInfoBlock(t)) return 0;
    // The run-time half of block 0's table area; an area larger than the table is refused
    // before anything is read.
    std::vector<uint8_t> table(kLegacyBadTableBytes);
    if (!LegacyReadBadTable(t, table.data(), 1, 1)) {
        j.ErrorCode = 0x7F;
        return 0;
    }
    // The whole table is in host memory by now, which matters because the restore may erase the
    // system blocks and reset the CPU.
    return LegacyRestoreBad(t, table.data(), kLegacyBadTableBytes);
}

int LegacyRestoreBad(TY6395Test* t, const uint8_t* table, uint32_t byteCount) {
    TY6395Job& j = t->Job;
    j.ErrorCode = kRestoreBadCode;
    j.SubErrorCode = 0;
    t->SetPortStatus("Restore bad Start");
    uint8_t reply[1024];
    if (!t->ReadFlashID(reply, 1)) return RestoreFail(t, 2);
    // LegacyEraseInfoBlocks takes its block addresses from the job, so this reply has to be stored
    // there first.
    LegacyTakeSystemBlocks(j, reply);
    j.ISPRunning = (reply[9] & 0x80) != 0;
    if (j.ISPRunning) {
        if (!LegacyEraseInfoBlocks(t)) return RestoreFail(t, 3);
        mp::SleepMs(1000);
        const int reset = t->ResetCPU();
        // The reset counts as done only when a fresh reply shows the ISP-running bit cleared.
        if (!reset || !t->ReadFlashID(reply, 1) || (reply[9] & 0x80)) return RestoreFail(t, 4);
    }
    t->DownloadMPISP();  // the result bit below tells whether the MPISP took the table

    LegacyBusyTimerScope busy(j.DeviceHandle);
    if (UsesBusyTimer()) {
        // Twice the card timeout, capped at 65535: a timeout of 30 gives 60, and 40000 gives
        // 65535.
        if (!SetTesterBusyTimer(j.DeviceHandle, 1, std::min(2 * g_InitCardTimeoutSec, 65535)))
            return RestoreFail(t, 1);
        // Set only after the timer has been armed, so the flag matches the board's state on every
        // return from here on.
        busy.on = true;
    }
    j.ErrorCode = kRestoreBadCode;
    // Rounds up, so 65536 bytes make one piece and 65537 make two. The piece number travels in one
    // command byte, which limits a table to 256 pieces.
    const uint32_t pieces = (byteCount + kLegacyRestorePieceBytes - 1) / kLegacyRestorePieceBytes;
    std::vector<uint8_t> piece(kLegacyRestorePieceBytes);
    for (uint32_t i = 0; i < pieces; ++i) {
        // A last piece shorter than 64 KiB goes out zero-filled: nothing is read past the table.
        const uint32_t at = i * kLegacyRestorePieceBytes;
        const uint32_t bytes = std::min(kLegacyRestorePieceBytes, byteCount - at);
        std::fill(piece.begin(), piece.end(), 0);
        std::memcpy(piece.data(), table + at, bytes);
        if (!Write(t, 0x11, static_cast<uint8_t>(i), 0, piece.data(), kLegacyRestorePieceBytes))
            return RestoreFail(t, 5);
    }

    t->SetPortStatus("Restore bad ...");
    int restored = 0;
    {
        // The long-write scope covers only the 6Bh command and ends before the status update and
        // the next read.
        LegacyLongWriteScope longWrite;
        const uint8_t zeros[512] = {};
        restored = Write(t, 0x6B, 0, j.ParamByte19, zeros, sizeof(zeros));
    }
    if (!restored) {
        t->SetPortStatus("Restore bad Fail");
        return RestoreFail(t, 6);
    }
    t->SetPortStatus("Check Restore bad Result");
    if (!t->ReadFlashID(reply, 1)) return RestoreFail(t, 8);
    // A completed 6Bh transfer is not enough: bit 0 of reply byte 1 must confirm the result.
    if (!(reply[1] & 1)) return RestoreFail(t, 7);
    // The timer is switched off before the CPU reset, and the flag is cleared so that the scope
    // has nothing left to undo.
    if (busy.on) {
        SetTesterBusyTimer(j.DeviceHandle, 0, 0);
        busy.on = false;
    }
    if (!t->ResetCPU()) {
        t->SetPortStatus("Restore bad Fail");
        return 0;
    }
    t->SetPortStatus("Restore bad success");
    return 1;
}

int LegacyCheckNewBad(TY6395Test* t) {
    TY6395Job& j = t->Job;
    t->SetPortStatus("Check New Bad");
    j.ErrorCode = kNewBadCode;
    uint8_t reply[1024];
    if (!t->ReadFlashID(reply, 1) || reply[4] != 2) return 0;
    uint8_t parameter[512];
    if (!t->ReadInfoPage(parameter)) return 0;
    const int total = static_cast<int>(Le16(parameter + 54));
    const int initial = static_cast<int>(Le16(parameter + 70));
    // With 120 bad blocks in total and 100 initial ones, 20 are new.
    const int newBad = total - initial;
    const int first = parameter[128], last = parameter[129];
    // This address is stored high byte first, unlike the little-endian counts of the parameter
    // page.
    const uint16_t infoBlock = static_cast<uint16_t>(reply[560] << 8 | reply[561]);
    if (infoBlock == 0) return 0;
    const LegacyRdtGeometry g = LegacyRdtGeometryOf(reply);
    // Two 512-byte sectors per KiB, doubled for 2 planes and quadrupled for 4: 8 KiB pages with 2
    // planes give 16 << 1 = 32.
    const int u = (2 * g.pageKiB) << (g.planes / 2);
    if (u == 0) return 0;
    uint8_t low = 0, high = 0;
    if (g.planes == 1) low = 0x01, high = 0x10;
    if (g.planes == 2) low = 0x03, high = 0x30;
    if (g.planes == 4) low = 0x0F, high = 0xF0;

    // The run-time half of the table area; a last page below the first reads nothing, and an
    // area larger than the table is refused before anything is read.
    const int n = last - first;
    std::vector<uint8_t> table(kLegacyBadTableBytes, 0);
    if (n > 0 && !LegacyReadTablePages(t, infoBlock, 0x11, first, n / 2, n - n / 2, u, false,
                                       table.data(), kLegacyBadTableBytes))
        return 0;

    int counters[8][8] = {};
    // Every 32 bytes hold eight groups of four, one group per row, and each byte feeds two
    // columns. Byte 37 is in group 9 at k = 1, so its low half adds to counters[1][2] and its high
    // half to counters[1][3].
    for (uint32_t group = 0; group < kLegacyBadTableBytes / 4; ++group) {
        const uint8_t* b = &table[4 * group];
        int* row = counters[group % 8];
        for (int k = 0; k < 4; ++k) {
            row[2 * k] += CountBits(b[k] & low);
            row[2 * k + 1] += CountBits(b[k] & high);
        }
    }
    // The limits are inclusive, so a count equal to its limit passes. The first check that fails
    // decides the code, with new bad blocks ahead of initial ones.
    if (j.DoNewBadCheck && newBad > j.NewBadLimit) return 0;
    if (j.DoInitialBadCheck && initial > j.InitialBadLimit) {
        j.ErrorCode = kInitialBadCode;
        return 0;
    }
    if (j.DoRunTimeBadCellCheck)
        for (const auto& row : counters)
            for (int count : row)
                if (count > j.RunTimeBadCellLimit) {
                    j.ErrorCode = kInitialBadCode;
                    return 0;
                }
    return 1;
}

// Fills only entries 0..3 of the second dimension; the others keep what the caller put there. The
// tag is not checked here, and a failed read changes none of the outputs.
int LegacyReadInfoBlockBadCounts(TY6395Test* t, int counts[8][8][4], uint8_t* page512) {
    TY6395Job& j = t->Job;
    std::vector<uint8_t> page(kInfoPageBytes);
    if (!Read(t, 0x0A, 0, 1, 0x11, 16, page.data(), kInfoPageBytes)) return 0;
    std::memcpy(page512, page.data(), 512);
    // The counts are 16-bit values packed from byte 5952: i = 1, k = 2, m = 3 is number 27 and
    // lies at byte 6006.
    for (int i = 0; i < 8; ++i)
        for (int k = 0; k < 4; ++k)
            for (int m = 0; m < 4; ++m)
                counts[i][k][m] = static_cast<int>(Le16(&page[5952 + 2 * ((i * 4 + k) * 4 + m)]));
    std::memset(j.InfoBlockText, 0, sizeof(j.InfoBlockText));
    std::memcpy(j.InfoBlockText, &page[5888], 30);
    std::memset(j.SerialNumber, 0, sizeof(j.SerialNumber));
    LegacyAtaText(&page[5932], 20, j.SerialNumber);
    return 1;
}

int LegacyReadTablePage(TY6395Test* t, const uint8_t* page512, uint8_t* out, int n) {
    // Computed as an int so that a stored 255 becomes page 256, sent as bytes 01h 00h.
    const int page = page512[134] + 1;
    uint8_t cdb[16] = {0xF0, 0x33};
    cdb[8] = 0x11;
    cdb[9] = static_cast<uint8_t>(page >> 8);
    cdb[10] = static_cast<uint8_t>(page);
    // The sector count is a single byte in the command, so n must not exceed 255, and out must
    // hold n * 512 bytes.
    cdb[11] = static_cast<uint8_t>(n);
    return SCSICommandRead(t, cdb, out, uint32_t(n) * 512);
}

int LegacyReadRDTResultSectors(TY6395Test* t, uint8_t* out, int n) {
    return Read(t, 0xBC, 0, 0, 0, static_cast<uint8_t>(n), out, uint32_t(n) * 512);
}

int LegacyReadLTSInfoSectors(TY6395Test* t, uint8_t* out, int n) {
    return Read(t, 0xBE, 0, 0, 0, static_cast<uint8_t>(n), out, uint32_t(n) * 512);
}
