/*
 * Reads two kinds of page data from a drive and turns them into display rows. The mark-bad path
 * takes a block number from the flash information, reads a parameter page there to learn which
 * page holds the record, gathers that record plane by plane and parses it into entries. The other
 * path walks the LBA range with translation reads and keeps the entries that pass a flag test.
 * Both refuse a zero sectors-per-page value, and both show their message only after the drive
 * access has returned.
 */
#include "results/mark_bad_info.h"

#include <cstdio>
#include <cstring>

#include "device/legacy_transport.h"
#include "device/vendor_commands.h"
#include "platform/message_sink.h"
#include "results/rdt_result.h"
#include "results/text_format.h"

namespace {

constexpr uint32_t kFlashInfoBytes = 1024;
constexpr uint32_t kParaBytes = 1024;
constexpr int kParaPage = 2;
constexpr size_t kParaRecordPageByte = 133;
constexpr size_t kEntryBytes = 32;
constexpr uint32_t kTranslateBytes = 16384;
constexpr int kTranslateEntries = 4096;
constexpr uint64_t kLba32End = 1ull << 32;

int ReadOlder(DriveHandle handle, const uint8_t* block16, void* buffer, uint32_t length) {
    return SCSICommandReadByHandle(0, nullptr, nullptr, 0, 0, 0, handle, buffer, length, block16);
}

// The block number is stored high byte first, unlike the little-endian fields of the record: bytes
// 01 2C mean block 300.
uint16_t MarkBadBlock(const FlashInfoReply& r) {
    return static_cast<uint16_t>(r.bytes[560] << 8 | r.bytes[561]);
}

}  // namespace

MarkBadList ParseMarkBadRecord(const uint8_t* record, size_t bytes) {
    MarkBadList list;
    if (bytes < 2) return list;
    // The count shares the first entry's space: it sits in bytes 0 and 1, and entry 0 also starts
    // at offset 0 with its own fields from byte 2 on. It is kept as stored, so it can exceed the
    // number of entries parsed.
    list.count = record[0] | record[1] << 8;
    for (size_t i = 0; i < static_cast<size_t>(list.count); ++i) {
        if ((i + 1) * kEntryBytes > bytes) break;  // only the entries inside the result
        const uint8_t* e = record + i * kEntryBytes;
        MarkBadEntry m;
        m.block = e[2] | e[3] << 8;
        m.page = e[4] | e[5] << 8;
        m.reason = e[6] & 0x0F;
        m.eccBits = e[7];
        m.ce = e[8];
        m.channel = e[9];
        m.plane = e[14];
        // The cast of the last byte makes the whole sum unsigned, so a count with its top bit set
        // does not turn negative.
        m.eraseCount = e[16] | e[17] << 8 | e[18] << 16 | static_cast<uint32_t>(e[19]) << 24;
        m.hours = e[20] | e[21] << 8 | e[22] << 16 | static_cast<uint32_t>(e[23]) << 24;
        list.entries.push_back(m);
    }
    return list;
}

// Code 4 gets its own wording here; the other codes share the RDT texts.
const char* MarkBadReasonText(int code) { return code == 4 ? "Pattern 0xFF" : RdtReasonText(code); }

std::vector<std::string> MarkBadRowCells(const MarkBadEntry& e, bool uncColumn) {
    std::vector<std::string> cells;
    // The empty leading cell keeps the later cells in line when the list has the extra column.
    if (uncColumn) cells.emplace_back();
    cells.push_back(FormatText("%d (%Xh)", e.block, e.block));
    cells.push_back(FormatText("%d (%Xh)", e.page, e.page));
    cells.emplace_back(MarkBadReasonText(e.reason));
    // The bit count is shown for reason 3 alone; other reasons get a filler of asterisks.
    cells.push_back(e.reason == 3 ? FormatText("%d", e.eccBits) : std::string("************"));
    cells.push_back(FormatText("%d", e.ce));
    cells.push_back(FormatText("%d", e.channel));
    cells.push_back(e.plane == 0xFF ? std::string("*") : FormatText("%d", e.plane));
    cells.push_back(FormatText("%u", e.eraseCount));
    cells.push_back(FormatText("%u", e.hours));
    return cells;
}

MarkBadGeometry MarkBadGeometryOf(const FlashInfoReply& reply) {
    MarkBadGeometry g;
    const int pageCode = reply.PageSectors();
    // A page code of 0 selects 8 sectors, which also keeps the plane reads from having zero
    // length.
    g.pageSectors = pageCode ? pageCode : 8;
    g.planes = reply.PlaneCount();
    g.sectorsPerPage = reply.SectorsPerPage();
    return g;
}

void BuildMarkBadReadBlock(uint8_t block16[16], int markBadBlock, int plane, int page,
                           int pageSectors) {
    std::memset(block16, 0, 16);
    block16[0] = 0xF0;
    block16[1] = 0x33;
    block16[2] = static_cast<uint8_t>(markBadBlock >> 8);
    block16[3] = static_cast<uint8_t>(markBadBlock);
    // The plane goes into bits 6 and 7 above the fixed 0x15: plane 0 gives 0x15, plane 1 gives
    // 0x55.
    block16[8] = static_cast<uint8_t>(0x15 | (plane & 3) << 6);
    block16[9] = static_cast<uint8_t>(page >> 8);
    block16[10] = static_cast<uint8_t>(page);
    // One sector more than the page data is requested, and the caller's buffer must have room for
    // it: 8 page sectors make a 9-sector, 4608-byte read.
    block16[11] = static_cast<uint8_t>(pageSectors + 1);
}

int ReadPlaneRecord(DriveHandle handle, const FlashInfoReply& reply, int page, const char* failText,
                    std::vector<uint8_t>* result, std::string* message) {
    const MarkBadGeometry g = MarkBadGeometryOf(reply);
    // This check is what keeps the copies below inside the result, which holds exactly
    // sectorsPerPage sectors. Two planes of 8 sectors need at least 16.
    if (g.planes * g.pageSectors > g.sectorsPerPage) {
        *message = "Sector per page count fail !!";
        return 0;
    }
    result->assign(static_cast<size_t>(g.sectorsPerPage) * 512u, 0);
    const size_t keep = static_cast<size_t>(g.pageSectors) * 512u;
    std::vector<uint8_t> read((static_cast<size_t>(g.pageSectors) + 1) * 512u);
    for (int plane = 0; plane < g.planes; ++plane) {
        uint8_t block[16];
        BuildMarkBadReadBlock(block, MarkBadBlock(reply), plane, page, g.pageSectors);
        std::fill(read.begin(), read.end(), 0);
        if (!ReadOlder(handle, block, read.data(), static_cast<uint32_t>(read.size()))) {
            *message = failText;
            return 0;
        }
        // The extra last sector is dropped, so the planes lie back to back: with 8 page sectors,
        // plane 1 starts at byte 4096. A later plane's failure returns 0 with the earlier planes
        // already copied.
        std::memcpy(result->data() + static_cast<size_t>(plane) * keep, read.data(), keep);
    }
    return 1;
}

// Works on a handle the caller has already opened and hands back the failure text instead of
// showing it.
int ReadRunTimeBadInfo(DriveHandle handle, int page, std::vector<uint8_t>* result,
                       const FlashInfoReply& reply, std::string* message) {
    return ReadPlaneRecord(handle, reply, page, "Read RunTime Bad information fail !!", result,
                           message);
}

bool ReadMarkBadForShow(int port, AccessTrigger trigger, MarkBadList* list) {
    std::string message;
    bool read = false;
    const AccessResult r = WithDriveIdDrive(port, trigger, [&](const ResultDrive& d) {
        FlashInfoReply reply = {};
        TransportStatus st{};
        if (!ReadFlashID(&st, d.handle, reply.bytes, kFlashInfoBytes, d.transport)) {
            message = "Read Flash ID Fail !!";
            return;
        }
        if (reply.SectorsPerPage() == 0) {
            message = "Can't get SectorsPerPage information !! ";
            return;
        }
        std::vector<uint8_t> para(kParaBytes, 0);
        if (!LegacyReadFlashPage(d.handle, MarkBadBlock(reply), kParaPage, para.data(),
                                 kParaBytes)) {
            message = "Read PARA Fail !!";
            return;
        }
        std::vector<uint8_t> record;
        // The parameter byte is the page number of the record, so that read has to come first. The
        // caller's list is replaced only once all the planes have been read.
        if (!ReadPlaneRecord(d.handle, reply, para[kParaRecordPageByte],
                             "Read MarkBad information fail !!", &record, &message))
            return;
        *list = ParseMarkBadRecord(record.data(), record.size());
        read = true;
    });
    if (r == AccessResult::kNoDrive || r == AccessResult::kOpenFailed)
        message = "Open Drive Fail !!";
    if (!message.empty()) mp::ShowMessage(message, "");
    return read;
}

// The top bit of the first byte must be set, but an FF in either of the first two bytes rules the
// entry out: 80 12 passes, FF FF does not.
bool IsUncEntry(const uint8_t* e) { return (e[0] & 0x80) && e[0] != 0xFF && e[1] != 0xFF; }

void BuildTranslateBlock(uint8_t block16[16], uint64_t lba) {
    std::memset(block16, 0, 16);
    block16[0] = 0xF0;
    block16[1] = 0x32;
    // The LBA goes in high byte first and only its low 32 bits fit: 0x00020000 becomes 00 02 00
    // 00.
    for (int i = 0; i < 4; ++i) block16[2 + i] = static_cast<uint8_t>(lba >> (24 - 8 * i));
    block16[11] = 0x20;
}

void AppendUncRows(const uint8_t* reply, uint64_t lba, int sectorsPerPage,
                   std::vector<UncRow>* rows) {
    // The row's first number is a page index, not an LBA. With 32 sectors per page, LBA 131072
    // gives 4096, and entry k adds k to it.
    const uint64_t first = lba / static_cast<uint64_t>(sectorsPerPage);
    for (int k = 0; k < kTranslateEntries; ++k) {
        const uint8_t* e = reply + 4 * k;
        if (!IsUncEntry(e)) continue;
        rows->push_back({FormatText("0x%X", static_cast<uint32_t>(first + k)),
                         FormatText("0x%X", e[0] << 8 | e[1]),
                         FormatText("0x%X", e[2] << 8 | e[3])});
    }
}

UncWalk WalkUncPages(int port, AccessTrigger trigger) {
    UncWalk walk;
    std::string message;
    const AccessResult r = WithDriveIdDrive(port, trigger, [&](const ResultDrive& d) {
        walk.opened = true;
        FlashInfoReply reply = {};
        uint8_t block[16] = {0xF0, 0x20};
        // Two sectors match the 1024-byte reply buffer. The block array is reused by the walk,
        // where each build clears it first.
        block[11] = 2;
        if (!ReadOlder(d.handle, block, reply.bytes, kFlashInfoBytes)) {
            message = "Read Flash ID Fail !!";
            return;
        }
        const int spp = reply.SectorsPerPage();
        if (spp == 0) {  // the walk would never advance
            message = "Can't get SectorsPerPage information !! ";
            return;
        }
        const uint64_t capacity = reply.CapacitySectors();
        // One reply holds 4096 four-byte entries, one per page, so with 32 sectors per page each
        // read moves the walk on by 131072 sectors.
        const uint64_t step = static_cast<uint64_t>(spp) * kTranslateEntries;
        // The walk stops at 2^32 because the command has only four LBA bytes; beyond that the
        // address would wrap to the start.
        const uint64_t end = capacity < kLba32End ? capacity : kLba32End;
        std::vector<uint8_t> data(kTranslateBytes);
        walk.started = true;
        for (uint64_t lba = 0; lba < end; lba += step) {
            BuildTranslateBlock(block, lba);
            std::fill(data.begin(), data.end(), 0);
            if (!ReadOlder(d.handle, block, data.data(), kTranslateBytes)) {
                message = "Read TransLBA Fail !!";
                // Rows found before the failure stay in the result; started without completed
                // marks such a partial walk.
                return;
            }
            AppendUncRows(data.data(), lba, spp, &walk.rows);
        }
        walk.completed = true;
        if (walk.rows.empty()) {
            message = kUncNoPageText;
        } else {
            walk.status = kUncDoneStatus;
        }
        // The note is appended even when no rows were found, so the status then holds it alone.
        if (capacity > kLba32End) {
            walk.status += FormatText(
                "Sectors from 4294967296 to %llu were not covered: the translation read "
                "addresses 32-bit LBAs only.",
                static_cast<unsigned long long>(capacity - 1));
        }
    });
    if (r == AccessResult::kNoDrive || r == AccessResult::kOpenFailed)
        message = "Open Drive Fail !!";
    if (!message.empty()) mp::ShowMessage(message, "");
    return walk;
}
