#include "legacy/legacy_isp_update.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "device/device_tables.h"
#include "device/legacy_transport.h"
#include "device/run_globals.h"
#include "legacy/legacy_device_initial.h"
#include "legacy/legacy_download.h"
#include "legacy/legacy_maintenance.h"
#include "platform/clock.h"
#include "platform/ui_bridge.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr int kMaxReads = 129;
constexpr int kWriteLimit = 130;  // an image that needs this many writes per block is refused
constexpr int kStrongEntries = 256;
constexpr int kRunTries = 10;
constexpr uint32_t kRunPauseMs = 1000;
constexpr uint8_t kSpareRecord = 0xE4;

constexpr int kReasonStrongTable = 0x0C;
constexpr int kReasonMemory = 0x9C;
constexpr int kReasonTooManyPages = 0x25;
constexpr int kReasonTooFewStrongPages = 0x26;

bool InStrongTable(const uint16_t* table, int page) {
    for (int i = 0; i < kStrongEntries; ++i)
        if (table[i] == page) return true;
    return false;
}

uint8_t* NewBuffer(size_t size) { return new (std::nothrow) uint8_t[size](); }

// The write of one ISP image, worked out before anything on the drive changes.
struct IspWritePlan {
    LegacyUpdateGeometry g;
    int r = 0, w = 0, n = 0, size = 0;
    int k = 0;  // data writes per block
    std::unique_ptr<uint8_t[]> filler, buffer;
};

// Pages of the block (below its page limit) that the strong-page table names.
int StrongPagesOfBlock(const uint16_t* table, int pageLimit) {
    int pages = 0;
    for (int page = 0; page < pageLimit; ++page) pages += InStrongTable(table, page);
    return pages;
}

// 1 with the plan made; 0 with ErrorCode 9Fh and the reason set.
int PlanIspWrite(TY6395Job& j, const uint8_t* reply, const uint8_t* info, const uint16_t* table,
                 IspWritePlan* plan) {
    j.ErrorCode = 0x9F;
    plan->g = LegacyUpdateGeometryOf(reply, info);
    plan->r = plan->g.u * plan->g.pl;
    plan->w = plan->r * static_cast<int>(kSector);
    plan->size = j.ISPImageSize;
    if (plan->size < kLegacyIspMinSize || plan->size > kLegacyIspMaxSize) {
        j.ErrorReason = kReasonTooManyPages;
        return 0;
    }
    plan->n = LegacyUpdateWriteCount(plan->size, plan->w);
    if (plan->n >= kWriteLimit) {
        j.ErrorReason = kReasonTooManyPages;
        return 0;
    }
    const int units = plan->g.a * plan->g.e;
    plan->k = std::min(plan->n + 8 * units, units * plan->g.L);
    // Only the block's strong pages take data: when they cannot hold every write, the write
    // would run past the block's last page. That is known now, before the erase, so the drive
    // keeps both ISP copies.
    if (plan->g.S && StrongPagesOfBlock(table, plan->g.L) * units < plan->k) {
        j.ErrorReason = kReasonTooFewStrongPages;
        return 0;
    }
    if (plan->g.S) {
        plan->filler.reset(NewBuffer(plan->w));
        if (!plan->filler) {
            j.ErrorReason = kReasonMemory;
            return 0;
        }
        LegacyFillPattern(plan->filler.get(), plan->w);
    }
    plan->buffer.reset(NewBuffer(plan->w));
    if (!plan->buffer) {
        j.ErrorReason = kReasonMemory;
        return 0;
    }
    return 1;
}

int WritePlannedIsp(TY6395Test* t, const uint8_t* reply, const uint16_t* table, const uint8_t* isp,
                    IspWritePlan& plan) {
    TY6395Job& j = t->Job;
    j.ErrorCode = 0x9F;
    const LegacyUpdateGeometry& g = plan.g;
    const int units = g.a * g.e;
    const size_t w = static_cast<size_t>(plan.w);
    uint8_t* buffer = plan.buffer.get();
    for (int at : {564, 566}) {
        const int block = reply[at] << 8 | reply[at + 1];
        int k = plan.k;
        int offset = 0, s = 0;
        for (int m = 0; m < k; ++m) {
            const int page = m / units, ce = m % g.e, channel = (m / g.e) % g.a;
            // The plan keeps every write inside the block; should it not, the write fails at
            // the block's last page instead of running on through pages the block lacks.
            if (page >= g.L) return 0;
            uint8_t sector[kSector] = {0xF0, 0x0B, static_cast<uint8_t>(block >> 8),
                                       static_cast<uint8_t>(block), static_cast<uint8_t>(page)};
            sector[7] = static_cast<uint8_t>(page >> 8);
            sector[8] = g.A ? 0x11 : 0x01;
            sector[10] = static_cast<uint8_t>((channel & 7) << 3 | (ce & 7));
            memset(sector + 256, kSpareRecord, std::min(32 * g.pl, 256));
            sector[257] = static_cast<uint8_t>(LegacyIspSlot(s, plan.r, plan.n));
            if (g.S && !InStrongTable(table, page)) {
                ++k;
                if (!g.N && !SCSICommandWrite(t, sector, plan.filler.get(), plan.w)) return 0;
                continue;
            }
            memset(buffer, 0, w);
            if (m == 0) {
                memcpy(buffer, isp, 1024);
                offset = 1024;
            } else {
                // Never past the image: the last page takes what is left.
                const size_t take = std::min(w, static_cast<size_t>(plan.size - offset));
                memcpy(buffer, isp + offset, take);
                offset += static_cast<int>(take);
            }
            if (!SCSICommandWrite(t, sector, buffer, plan.w)) return 0;
            ++s;
            if (offset >= plan.size) offset = 1024;
        }
    }
    return 1;
}

// The two bytes of every pair of an IDENTIFY text, second byte first, up to the first zero.
std::string IdentifyText(const uint8_t* page, int offset, int length) {
    std::string text;
    for (int i = 0; i + 1 < length; i += 2)
        for (uint8_t c : {page[offset + i + 1], page[offset + i]}) {
            if (c == 0) return text;
            text += static_cast<char>(c);
        }
    return text;
}

uint32_t Be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

int LegacyPageUnit(const uint8_t* r) {
    const int sizes[4] = {8, 16, 32, 64};
    for (int bit = 0; bit < 4; ++bit)
        if (r[43] >> bit & 1) return sizes[bit];
    return 8;
}

LegacyUpdateGeometry LegacyUpdateGeometryOf(const uint8_t* r, const uint8_t* info) {
    LegacyUpdateGeometry g;
    g.u = LegacyPageUnit(r);
    const uint8_t b43 = r[43];
    g.L = b43 & 0x10     ? 128
          : b43 & 0x20   ? 256
          : b43 & 0x40   ? 192
          : b43 & 0x80   ? 258
          : r[47] & 0x80 ? 512
                         : 64;
    g.a = (r[11] & 7) + 1;
    // The shift comes from the drive: bounded so that a wild byte cannot overflow the count.
    if ((r[10] & 1) && info[62]) g.a <<= std::min<int>(info[62], 5);
    g.e = ((r[11] >> 3) & 7) + 1;
    g.pl = r[45] / 32 + 1;
    g.A = (r[47] & 0x26) || (r[44] & 1);
    g.S = (r[42] & 0x40) && !g.A;
    g.N = (r[47] & 0x26) || (r[42] & 0x80) || (r[44] & 0x11);
    return g;
}

int LegacyUpdateWriteCount(int size, int w) { return (size - 1024 + w - 1) / w + 1; }

void LegacyPatchIdentityText(uint8_t* isp, int ispOffset, int identifyOffset, const char* text,
                             int width, uint8_t pad) {
    std::vector<uint8_t> field(width, pad);
    memcpy(field.data(), text, strnlen(text, width));
    for (int i = 0; i + 1 < width; i += 2) std::swap(field[i], field[i + 1]);
    memcpy(isp + ispOffset, field.data(), width);
    uint8_t* id = isp + kLegacyIspIdentifyOffset + identifyOffset;
    uint32_t sum = Be32(isp + 1020);
    for (int i = 0; i < width; ++i) sum += field[i] - id[i];
    memcpy(id, field.data(), width);
    for (int i = 0; i < 4; ++i) isp[1020 + i] = static_cast<uint8_t>(sum >> (24 - 8 * i));
}

void LegacyAtaText(const uint8_t* field, int width, char* out) {
    for (int i = 0; i + 1 < width; i += 2) {
        out[i] = static_cast<char>(field[i + 1]);
        out[i + 1] = static_cast<char>(field[i]);
    }
}

int TY6395Test::ReadStrongPageTable(uint16_t* table) {
    uint8_t raw[1024] = {};
    uint8_t block[16] = {0xF0, 0x1B};
    block[11] = 2;
    const int ok = SCSICommandRead(this, block, raw, sizeof(raw));
    for (int i = 0; i < 512; ++i)
        table[i] = static_cast<uint16_t>(raw[2 * i] | raw[2 * i + 1] << 8);
    return ok;
}

int TY6395Test::DumpOriginalISP(const uint8_t* reply, const uint8_t* info, uint16_t* table,
                                uint8_t* output) {
    TY6395Job& j = Job;
    j.ErrorCode = 0x9D;
    const LegacyUpdateGeometry g = LegacyUpdateGeometryOf(reply, info);
    if (g.S && !ReadStrongPageTable(table)) {
        j.ErrorReason = kReasonStrongTable;
        return 0;
    }
    const bool split = g.u * g.pl >= 128;
    const int r = split ? g.u : g.u * g.pl;
    const int ceStep = split ? g.pl : 1, channelStep = split ? g.e * g.pl : g.e;
    const int units = g.a * g.e;
    const size_t readBytes = size_t(r + 1) * kSector, keep = size_t(r) * kSector;
    std::unique_ptr<uint8_t[]> page(NewBuffer(readBytes));
    if (!page) {
        j.ErrorReason = kReasonMemory;
        return 0;
    }
    const int span = r * static_cast<int>(kSector);
    const int n = std::min((kLegacyIspMaxSize - 2 * span + span - 1) / span + 1, g.L);
    size_t collected = 0;
    int reads = 0;
    for (int i = 0; i < n && reads < kMaxReads; ++i) {
        const int index = split ? i / g.pl / units : i / units;
        const int plane = split ? i % g.pl : 0;
        const int ce = (i / ceStep) % g.e, channel = (i / channelStep) % g.a;
        // Only the first page's first unit holds the CID page alone in its first plane.
        if (split && index == 0 && ce == 0 && channel == 0 && plane != 0) continue;
        if (g.S && !InStrongTable(table, index)) continue;
        uint8_t block[16] = {0xF0, 0x0A, reply[564], reply[565], static_cast<uint8_t>(index)};
        block[7] = static_cast<uint8_t>(index >> 8);
        block[8] = static_cast<uint8_t>((g.A ? 0x15 : 0x05) | plane << 6);
        block[10] = static_cast<uint8_t>((channel & 7) << 3 | (ce & 7));
        block[11] = static_cast<uint8_t>(r + 1);
        if (!SCSICommandRead(this, block, page.get(), static_cast<uint32_t>(readBytes))) return 0;
        const size_t take = reads == 0 ? 1024 : keep;
        if (collected + take > size_t(kLegacyIspMaxSize)) break;
        memcpy(output + collected, page.get(), take);
        collected += take;
        ++reads;
    }
    j.ISPImageSize = static_cast<int>(collected);
    return 1;
}

int TY6395Test::PatchModelName(uint8_t* isp) {
    LegacyPatchIdentityText(isp, kLegacyIspModelOffset, kLegacyIdModelOffset, Job.ModelName, 40,
                            ' ');
    return 1;
}

int TY6395Test::PatchFirmwareVersion(uint8_t* isp) {
    LegacyPatchIdentityText(isp, kLegacyIspFirmwareOffset, kLegacyIdFirmwareOffset,
                            Job.FirmwareVersion, 8, ' ');
    return 1;
}

int TY6395Test::PatchVendorSpecific(uint8_t* isp) {
    LegacyPatchIdentityText(isp, kLegacyIspVendorOffset, kLegacyIdVendorOffset, Job.VendorSpecific,
                            62, 0);
    return 1;
}

int TY6395Test::PatchSerialNumber(uint8_t* isp) {
    LegacyPatchIdentityText(isp, kLegacyIspSerialOffset, kLegacyIdSerialOffset, Job.SerialNumber,
                            20, ' ');
    return 1;
}

int TY6395Test::EraseISPBlocks(const uint8_t* reply) {
    Job.ErrorCode = 0x9E;
    for (int at : {564, 566}) {
        uint8_t block[16] = {0xF0, 0x0C, reply[at], reply[at + 1]};
        block[11] = 1;
        uint8_t scratch[kSector];
        if (!SCSICommandRead(this, block, scratch, kSector)) return 0;
    }
    Job.ErrorCode = 0;
    return 1;
}

int TY6395Test::WriteISPBlocks(const uint8_t* reply, const uint8_t* info, const uint16_t* table,
                               const uint8_t* isp) {
    IspWritePlan plan;
    return PlanIspWrite(Job, reply, info, table, &plan) &&
           WritePlannedIsp(this, reply, table, isp, plan);
}

int TY6395Test::UpdateISP() {
    TY6395Job& j = Job;
    SetPortStatus("Initial ....");
    uint8_t reply[1024];
    if (!ReadFlashID(reply, 1)) {
        j.ErrorCode = 0x02;
        return 0;
    }
    if (reply[kReplyFirmwareMode] != 2) {
        j.ErrorCode = 0x9B;
        return 0;
    }
    uint8_t info[512];
    if (!ReadInfoPage(info)) {
        j.ErrorCode = 0x0A;
        return 0;
    }
    SetPortStatus("Dump original ISP  ....");
    j.ErrorCode = 0x9D;
    std::unique_ptr<uint8_t[]> isp(NewBuffer(kLegacyIspMaxSize));
    if (!isp) {
        j.ErrorReason = kReasonMemory;
        return 0;
    }
    uint16_t table[512] = {};
    if (!DumpOriginalISP(reply, info, table, isp.get())) return 0;

    SetPortStatus("Update CID & ID information  ....");
    if (j.UpdateModelName) PatchModelName(isp.get());
    if (j.UpdateFirmwareVersion) PatchFirmwareVersion(isp.get());
    if (j.UpdateVendorSpecific) PatchVendorSpecific(isp.get());
    if (j.UpdateCID) memcpy(isp.get() + kLegacyIspCidOffset, j.CIDBytes, sizeof(j.CIDBytes));
    if (j.UpdateSerialNumber && j.SerialMode != 1) PatchSerialNumber(isp.get());

    // The write is worked out (count and buffers) before the erase, so an image that cannot be
    // written leaves the drive its ISP.
    IspWritePlan plan;
    if (!PlanIspWrite(j, reply, info, table, &plan)) return 0;
    SetPortStatus("Erase ISP Blocks ....");
    if (!EraseISPBlocks(reply)) return 0;
    SetPortStatus("Update ISP  ....");
    return WritePlannedIsp(this, reply, table, isp.get(), plan);
}

int TY6395Test::CardReset() {
    TY6395Job& j = Job;
    SetPortStatus("Card Reset ...");
    if (!ResetCPU() || !LegacyTestUnitReadyLoop(this)) return 0;
    SetPortStatus("Check ISP running");
    j.ErrorCode = 0x50;
    if (g_AttachKind == ATTACH_TESTER_BOARD && !LegacyWaitBoardReady(this)) {
        j.SubErrorCode = 1;
        return 0;
    }
    for (int attempt = 0; attempt < kRunTries; ++attempt) {
        mp::SleepMs(kRunPauseMs);
        uint8_t reply[1024];
        if (ReadFlashID(reply, 0) && reply[kReplyFirmwareMode] == 2) return 1;
    }
    return 0;
}

int TY6395Test::ShowIdentifyFields() {
    uint8_t page[512];
    if (!ReadIdentifyPage(page)) {
        Job.ErrorCode = 0x09;
        return 0;
    }
    mp::PortListSink* list = Job.PortList;
    if (!list) return 1;
    const struct {
        int on, column, offset, length;
    } fields[] = {
        {Job.UpdateSerialNumber, g_ListColumnIndex[COL_SERIAL], kLegacyIdSerialOffset, 20},
        {Job.UpdateModelName, g_ListColumnIndex[COL_VIDPID], kLegacyIdModelOffset, 40},
        {Job.UpdateFirmwareVersion, g_ListColumnIndex[COL_INQUIRY], kLegacyIdFirmwareOffset, 8},
    };
    for (const auto& f : fields)
        if (f.on && f.column > 0)
            list->SetCellText(Job.RowIndex, f.column, IdentifyText(page, f.offset, f.length));
    return 1;
}

int LegacyUpdateISPStep(TY6395Test* t) { return t->UpdateISP(); }
int LegacyCardResetStep(TY6395Test* t) { return t->CardReset(); }
int LegacyShowIdentifyFieldsStep(TY6395Test* t) { return t->ShowIdentifyFields(); }
