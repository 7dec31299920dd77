/*
 * Reads a drive's bad-block bitmaps, run-time bad-block record and erase counts, and turns them
 * into counts per position and report text. The drive functions do their reads in a callback given
 * to WithDriveIdDrive, keep a failure text in a local string and show it after that call has
 * returned. RunDiagRead is a chain: the flash information gives the info block and the geometry,
 * the PARA page gives the page numbers, and both shape each page read. The counting and report
 * functions work on buffers alone, so they need no open drive.
 */
#include "results/flash_diagnosis.h"

#include <strings.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "config/flash_database.h"
#include "device/legacy_transport.h"
#include "device/switch_block.h"
#include "platform/message_sink.h"
#include "results/text_format.h"

namespace {

// Two sectors of 512 bytes, the count ReadFlashInfoOlder puts in byte 11 of its block; the two
// must change together.
constexpr uint32_t kFlashInfoBytes = 1024;
constexpr uint32_t kParaBytes = 1024;
constexpr uint32_t kParameterBytes = 512;
// 64 x 512 = 32,768 = kPartBytes. A part's read asks for one sector more, which is not copied.
constexpr int kPartSectors = 64;
constexpr size_t kPartBytes = 32768;
constexpr size_t kEntryBytes = 32;
constexpr int kController977 = 0x977;

// The result is handed on unchanged; callers here take 0 as failure.
int ReadOlder(DriveHandle handle, const uint8_t* block16, void* buffer, uint32_t length) {
    return SCSICommandReadByHandle(0, nullptr, nullptr, 0, 0, 0, handle, buffer, length, block16);
}

int ReadFlashInfoOlder(DriveHandle handle, FlashInfoReply* reply) {
    uint8_t block[16] = {0xF0, 0x20};
    block[11] = 2;
    return ReadOlder(handle, block, reply->bytes, kFlashInfoBytes);
}

// Both views read the same record in the same way; they are one case for RunDiagRead and differ in
// how the data is counted afterwards.
bool IsRunTime(DiagAction a) {
    return a == DiagAction::kRunTimeView || a == DiagAction::kByCauseView;
}

// The failure texts that vary by action. The plane-count and PARA page failures have one wording
// for all actions, in RunDiagRead.
struct DiagTexts {
    const char* openFail;
    const char* noInfoBlock;
    const char* noSectors;
    const char* readFail;
};

// The run-time views leave the switch and take the last return. The pointers refer to string
// literals, so the struct may outlive the call.
DiagTexts TextsOf(DiagAction a) {
    static const char* kNoInfo = "Info block is not exist!!";
    static const char* kShow3 = "Show Bad Block Info(Orig.) Fail (3)!!";
    static const char* kShow4 = "Show Bad Block Info(Orig.) Fail (4)!!";
    switch (a) {
        case DiagAction::kSaveOriginal:
            return {"Save Bad Block Info Bin File(Orig.) Fail (1)!!", kNoInfo,
                    "save Bad Block Info(Orig.) Fail (3)!!", kShow4};
        case DiagAction::kSaveOriginalNew:
            return {"Save Bad Block Info Bin File(Orig.+ NEW) Fail (1)!!", kNoInfo,
                    "save Bad Block Info(Orig.) Fail (3)!!", kShow4};
        case DiagAction::kOriginalView:
            return {"Open drive fail !!", "Can't find info block!!", kShow3, kShow4};
        case DiagAction::kOriginalNewView:
            return {"Open drive fail !!", kNoInfo, kShow3, kShow4};
        case DiagAction::kRunTimeView:
        case DiagAction::kByCauseView:
            break;
    }
    return {"Show Bad Block Info(Run Time) Fail (1)!!", kNoInfo, kShow3,
            "Show Bad Block Info(Run Time) Fail (5)!!"};
}

// The first byte is widened before its shift, as 80h or more shifted by 24 would reach the sign
// bit of an int. 12 34 56 78 gives 12345678h.
uint32_t Be32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

}  // namespace

// For 1, 2 and 4 planes both formulas give the same S, namely 1, 2 or 4 times p. They part at
// other counts: 3 planes make 3p in the Original view and 2p elsewhere.
DiagGeometry DiagGeometryOf(const FlashInfoReply& reply, bool originalView) {
    DiagGeometry g;
    g.p = reply.PageSectors();
    g.planes = reply.PlaneCount();
    g.s = originalView ? g.p * g.planes : g.p * (1 << (g.planes / 2));
    // 32 x 4 and 64 x 2 are both 128 sectors in two parts, yet their second part needs different
    // bits (80h against 40h), so the total alone cannot choose them. 64 x 4 is 256 sectors in four
    // parts.
    if (g.s >= 128) {
        g.readSectors = kPartSectors + 1;
        g.keepBytes = kPartBytes;
        if (g.p == 32 && g.planes == 4) {
            g.parts = 2;
            g.partBits = {0x00, 0x80, 0, 0};
        } else if (g.p == 64 && g.planes == 2) {
            g.parts = 2;
            g.partBits = {0x00, 0x40, 0, 0};
        } else if (g.p == 64 && g.planes == 4) {
            g.parts = 4;
            g.partBits = {0x00, 0x40, 0x80, 0xC0};
        }
    } else {
        // One read takes the whole of S and one sector more, which is dropped: S = 32 reads 33
        // sectors and keeps 16,384 bytes.
        g.readSectors = g.s + 1;
        g.keepBytes = static_cast<size_t>(g.s) * 512u;
    }
    return g;
}

// An odd count gives its extra page to the second half: 10 to 15 is c = 5, so pages 10-11 and then
// 12-14. The 8-bit difference lets the end wrap: first 250 and end 4 give c = 10. Equal values
// give no pages.
PageRange BadPageRange(int firstPage, int endPage, bool originalNewHalf) {
    const int c = static_cast<uint8_t>(endPage - firstPage);  // computed in 8 bits
    if (!originalNewHalf) return {firstPage, c / 2};
    return {firstPage + c / 2, c - c / 2};
}

void BuildBadPageReadBlock(uint8_t block16[16], int infoBlock, int page, const DiagGeometry& g,
                           int part) {
    // readPart passes an uninitialised array, so the bytes not set below must be cleared here.
    std::memset(block16, 0, 16);
    block16[0] = 0xF0;
    block16[1] = 0x33;
    block16[2] = static_cast<uint8_t>(infoBlock >> 8);
    block16[3] = static_cast<uint8_t>(infoBlock);
    // The mask keeps the index inside the four entries of partBits. Part 3 of a 64 x 4 page gives
    // 11h + C0h = D1h.
    block16[8] = static_cast<uint8_t>(0x11 + g.partBits[static_cast<size_t>(part & 3)]);
    block16[9] = static_cast<uint8_t>(page >> 8);
    block16[10] = static_cast<uint8_t>(page);
    block16[11] = static_cast<uint8_t>(g.readSectors);
}

// Each step clears the lowest set bit, so the loop runs once per set bit: B0h, A0h, 80h, 0 makes
// 3.
int CountSetBits(uint32_t value) {
    int n = 0;
    for (; value; value &= value - 1) ++n;
    return n;
}

// Every four bytes belong to one CE, and the CE repeats after eight groups; byte b of a group
// holds channel 2b in its low nibble and 2b + 1 in its high one. With 2 planes, byte 38 = 32h is
// group 9, CE 1, b = 2: it adds 1 to channel 4 and 2 to channel 5. Up to three bytes left over at
// the end are ignored.
BadGrid CountBadBlockBin(const uint8_t* image, size_t bytes, int planes) {
    const uint8_t low = planes == 1 ? 0x01 : planes == 2 ? 0x03 : planes == 4 ? 0x0F : 0;
    const uint8_t high = static_cast<uint8_t>(low << 4);
    BadGrid grid = {};
    for (size_t group = 0; (group + 1) * 4 <= bytes; ++group) {
        auto& row = grid[group % 8];
        for (int b = 0; b < 4; ++b) {
            const uint8_t v = image[group * 4 + static_cast<size_t>(b)];
            row[static_cast<size_t>(2 * b)] += CountSetBits(v & low);
            row[static_cast<size_t>(2 * b + 1)] += CountSetBits(v & high);
        }
    }
    return grid;
}

namespace {

// Calls fn(ce, channel, cause) for each usable entry. The count is the little-endian word at the
// start of the record, and entry 0 begins at that same offset, so the two overlap. A count larger
// than the buffer holds stops at the last whole entry.
template <typename Fn>
void ForEachRecordEntry(const uint8_t* record, size_t bytes, Fn fn) {
    if (bytes < 2) return;
    const size_t count = record[0] | record[1] << 8;
    for (size_t i = 0; i < count && (i + 1) * kEntryBytes <= bytes; ++i) {
        const uint8_t* e = record + i * kEntryBytes;
        // CE and channel index 8 x 8 grids, so larger values must not reach fn. A skipped entry
        // still uses up one of the count. The cause is masked to 0-3 for the same reason.
        if (e[8] >= 8 || e[9] >= 8) continue;
        fn(e[8], e[9], e[6] & 3);
    }
}

}  // namespace

BadGrid CountRunTimeRecord(const uint8_t* record, size_t bytes) {
    BadGrid grid = {};
    ForEachRecordEntry(record, bytes, [&](int ce, int ch, int) { ++grid[ce][ch]; });
    return grid;
}

// The four causes of a cell add up to the same cell of CountRunTimeRecord, as both walk the same
// entries.
CauseGrid CountRecordByCause(const uint8_t* record, size_t bytes) {
    CauseGrid grid = {};
    ForEachRecordEntry(record, bytes, [&](int ce, int ch, int cause) { ++grid[ce][ch][cause]; });
    return grid;
}

int GridTotal(const BadGrid& grid) {
    int total = 0;
    for (const auto& row : grid)
        for (int v : row) total += v;
    return total;
}

// Either kind of slash ends the folder, so "dir.Bad/x" becomes "dir.Bad/x.Bad". The check against
// n must come before the comparison, which would otherwise start in front of the name. A name that
// is just ".Bad" passes unchanged.
std::string WithExtensionRule(const std::string& path, const char* extension) {
    const size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t n = std::strlen(extension);
    if (name.size() >= 4 && name.size() >= n &&
        strcasecmp(name.c_str() + name.size() - n, extension) == 0)
        return path;
    return path + extension;
}

// Every action but kSaveOriginal gets the "Orig.+ NEW" wording, so call this and DiagSaveDoneText
// for the two save actions.
const char* DiagSaveFailText(DiagAction a) {
    return a == DiagAction::kSaveOriginal ? "Save Bad Block Info Bin File(Orig.) Fail (5)!!"
                                          : "Save Bad Block Info Bin File(Orig.+ NEW) Fail (5)!!";
}

const char* DiagSaveDoneText(DiagAction a) {
    return a == DiagAction::kSaveOriginal ? "Save Bad Block Info Bin File(Orig.) Success!!"
                                          : "Save Bad Block Info Bin File(Orig.+ NEW) Success!!";
}

// Each early return in the callback leaves ok false, and the data is then emptied, so a caller
// gets a complete result or none. planes may be set even when ok is false.
DiagRead RunDiagRead(DiagAction action, int port, AccessTrigger trigger,
                     ResultDriveAccess& access) {
    DiagRead out;
    const DiagTexts texts = TextsOf(action);
    std::string message;
    const AccessResult r = WithDriveIdDrive(
        port, trigger,
        [&](const ResultDrive& d) {
            // A failed read leaves the zero-filled reply, which then fails the info-block check.
            FlashInfoReply reply = {};
            ReadFlashInfoOlder(d.handle, &reply);
            // High byte first: 01h and 2Ch make block 300.
            const int infoBlock = reply.bytes[560] << 8 | reply.bytes[561];
            const bool hasInfo =
                action == DiagAction::kOriginalView ? (reply.bytes[9] & 3) != 0 : infoBlock != 0;
            if (!hasInfo) {
                message = texts.noInfoBlock;
                return;
            }
            const DiagGeometry g = DiagGeometryOf(reply, action == DiagAction::kOriginalView);
            if (g.s == 0) {
                message = texts.noSectors;
                return;
            }
            // CountBadBlockBin has masks for these counts alone; with another count it would find
            // nothing, which would look like a drive without bad blocks.
            if (g.planes != 1 && g.planes != 2 && g.planes != 4) {
                message = FormatText(
                    "Bad block diagnosis supports 1, 2 or 4 planes; this drive has %d !!",
                    g.planes);
                return;
            }
            std::vector<uint8_t> para(kParaBytes, 0);
            // This page supplies the page numbers used below: byte 133 for the run-time record,
            // bytes 128 and 129 for the range of the bitmaps.
            if (!LegacyReadFlashPage(d.handle, infoBlock,
                                     g_ControllerIcVersion == kController977 ? 2 : 1, para.data(),
                                     kParaBytes)) {
                message = "Read Info block Fail!!";
                return;
            }
            std::vector<uint8_t> read(static_cast<size_t>(g.readSectors) * 512u);
            // All parts share one buffer; clearing it first keeps the bytes of an earlier part out
            // of a later one.
            auto readPart = [&](int page, int part) {
                uint8_t block[16];
                BuildBadPageReadBlock(block, infoBlock, page, g, part);
                std::fill(read.begin(), read.end(), 0);
                return ReadOlder(d.handle, block, read.data(), static_cast<uint32_t>(read.size()));
            };
            out.planes = g.planes;
            if (IsRunTime(action)) {
                // The record's parts go to the start of a buffer of (S + 1) x 512 bytes.
                out.data.assign((static_cast<size_t>(g.s) + 1) * 512u, 0);
                for (int part = 0; part < g.parts; ++part) {
                    if (!readPart(para[133], part)) {
                        message = texts.readFail;
                        return;
                    }
                    // Parts follow one another without their extra sector: part 2 starts at
                    // 65,536. For S = 256 four parts fill 131,072 bytes and the last 512 of the
                    // buffer stay zero.
                    std::memcpy(out.data.data() + static_cast<size_t>(part) * g.keepBytes,
                                read.data(), g.keepBytes);
                }
                out.ok = true;
                return;
            }
            const bool newHalf =
                action == DiagAction::kOriginalNewView || action == DiagAction::kSaveOriginalNew;
            const PageRange range = BadPageRange(para[128], para[129], newHalf);
            // The image has a fixed size, and whatever the pages do not fill stays zero and so
            // counts as no bad blocks.
            out.data.assign(kBadBlockBinBytes, 0);
            size_t at = 0;
            for (int page = range.first; page < range.first + range.count; ++page)
                for (int part = 0; part < g.parts && at < kBadBlockBinBytes; ++part) {
                    if (!readPart(page, part)) {
                        message = texts.readFail;
                        return;
                    }
                    // Cuts the last copy at the end of the image; eight parts of 32,768 bytes fill
                    // it.
                    const size_t n = std::min(g.keepBytes, kBadBlockBinBytes - at);
                    std::memcpy(out.data.data() + at, read.data(), n);
                    at += n;
                }
            out.ok = true;
        },
        access);
    if (r == AccessResult::kNoDrive || r == AccessResult::kOpenFailed) message = texts.openFail;
    if (!message.empty()) mp::ShowMessage(message, "");
    if (!out.ok) out.data.clear();
    return out;
}

// Widening x first matters: 70,000 x 70,000 is already beyond 32 bits, while the product of two
// 32-bit values fits in 64.
double WriteAmplification(uint32_t x, uint32_t m, uint64_t h) {
    if (h == 0) return 0.0;
    return static_cast<double>(static_cast<uint64_t>(x) * m) / static_cast<double>(h);
}

// The table has one byte per block, which is an offset to a 32-bit base stored behind the last
// block. Bit 7 of reply byte 42 splits the blocks into an SLC and a TLC part with a base and a sum
// of their own.
std::vector<uint8_t> BuildEraseCountReport(const EraseCountInputs& in, bool allBlocks) {
    const uint8_t* r = in.reply.bytes;
    const bool split = (r[42] & 0x80) != 0;
    uint64_t h = 0;
    for (int i = 0; i < 8; ++i) h = h << 8 | r[592 + i];
    const uint32_t e = Be32(r + 600), m = Be32(r + 604), t = split ? Be32(r + 612) : 0;
    const double wai = WriteAmplification(e, m, h);
    const double tlcWai = split ? WriteAmplification(t, m, h) : 0.0;

    // Little-endian, unlike the reply and the trailer. With an empty parameter page start and end
    // are 0, so no block is listed and the sums stay 0.
    auto le16 = [&](size_t at) {
        return in.parameter.size() >= at + 2 ? in.parameter[at] | in.parameter[at + 1] << 8 : 0;
    };
    const int start = le16(48), end = le16(64), bad = le16(70), spare = le16(74);
    const std::vector<uint8_t>& table = in.table;
    // A trailer field that does not lie wholly inside the table reads as absent.
    auto field = [&](size_t at, int width) -> uint32_t {
        if (at + static_cast<size_t>(width) > table.size()) return 0;
        uint32_t v = 0;
        for (int i = 0; i < width; ++i) v = v << 8 | table[at + static_cast<size_t>(i)];
        return v;
    };
    // The trailer begins at offset end. For end = 1000 the base is in bytes 1000-1003 and, when
    // split, the SLC base in 1004-1007 and the boundary in 1008-1009.
    const size_t trailer = static_cast<size_t>(end);
    const uint32_t base = field(trailer, 4);
    const uint32_t slcBase = split ? field(trailer + 4, 4) : 0;
    const uint32_t boundary = split ? field(trailer + 8, 2) : 0;

    std::string text;
    if (allBlocks) text += "       FBlock / Erase Counts         XX is mean to bad block\r\n";
    uint32_t total = 0, slcSum = 0, tlcSum = 0;
    int n = 0;
    for (int i = start; i < end && static_cast<size_t>(i) < table.size(); ++i) {
        const uint8_t b = table[static_cast<size_t>(i)];
        if (b == 0xFE) {
            if (!allBlocks) continue;
            text += FormatText("       %X        XX ", n) + "\r\n";
            ++n;
            continue;
        }
        // With base 100, SLC base 2000 and boundary 20, a byte of 3 means 2003 in block 19 and 103
        // in block 20.
        const bool slc = split && static_cast<uint32_t>(i) < boundary;
        const uint32_t v = b + (slc ? slcBase : base);
        text += FormatText("       %X        %d ", n, static_cast<int>(v)) + "\r\n";
        ++n;
        total += v;
        (slc ? slcSum : tlcSum) += v;
    }
    // Built once because it has two places: instead of the SLC and TLC lines when not split, and
    // after them whenever allBlocks is set.
    const std::string totalLine =
        FormatText("-Total Erase Count #-----------------------%d\r\n", static_cast<int>(total));
    text += "-------------------------------------------\r\n";
    text += FormatText("-MAX spare counts #------------------------%d\r\n", spare);
    text += FormatText("-Bad #-------------------------------------%d\r\n", bad);
    if (split) {
        text += FormatText("-Total Erase Count(part of SLC) #-----------------------%d\r\n",
                           static_cast<int>(slcSum));
        text += FormatText("-Total Erase Count(part of TLC) #-----------------------%d\r\n",
                           static_cast<int>(tlcSum));
    } else {
        text += totalLine;
    }
    if (allBlocks) text += totalLine;
    text += FormatText("-W.A.I.(since Power-On) #------------------%16.12f\r\n", wai);
    if (split)
        text += FormatText("-W.A.I.(since Power-On) with TLC block #------------------%16.12f\r\n",
                           tlcWai);
    text +=
        FormatText("-Host Write Sector Count(since Power-On) #-0x%-" PRIx64 "(%-" PRId64 ")\r\n", h,
                   static_cast<int64_t>(h));
    // This is the reply's own counter, not the sum over the table, so it can differ from the
    // totals above.
    text +=
        FormatText("-Total Erase Count(since Power-On) #-------0x%-" PRIx64 "(%-" PRId64 ")\r\n",
                   static_cast<uint64_t>(e), static_cast<int64_t>(e));
    std::vector<uint8_t> area(kEraseReportBytes, 0);
    std::memcpy(area.data(), text.data(), std::min(text.size(), area.size()));
    return area;
}

// After false, *in may hold some of the replies; no report should be built from it.
bool ReadEraseCountInputs(int port, AccessTrigger trigger, EraseCountInputs* in,
                          ResultDriveAccess& access) {
    std::string message;
    bool ok = false;
    const AccessResult r = WithDriveIdDrive(
        port, trigger,
        [&](const ResultDrive& d) {
            *in = EraseCountInputs{};
            if (!ReadFlashInfoOlder(d.handle, &in->reply)) {
                message = "Read flash information fail, no erase count file is saved !!";
                return;
            }
            // Other controllers skip this read and leave parameter empty, which
            // BuildEraseCountReport accepts.
            if (g_ControllerIcVersion == kController977) {
                in->parameter.assign(kParameterBytes, 0);
                if (!LegacyReadParameter(d.handle, in->parameter.data(), kParameterBytes)) {
                    message = "Read parameter page fail, no erase count file is saved !!";
                    return;
                }
            }
            in->table.assign(kEraseTableBytes, 0);
            if (!LegacyReadEraseCount(d.handle, in->table.data(), kEraseTableBytes)) {
                message = "Read erase count table fail, no erase count file is saved !!";
                return;
            }
            ok = true;
        },
        access);
    if (r == AccessResult::kNoDrive || r == AccessResult::kOpenFailed)
        message = "Open drive fail !!";
    if (!message.empty()) mp::ShowMessage(message, "");
    return ok;
}

// true with an empty list means the drive was read but had no valid ID or no match. reply lives
// outside the callback because the search below runs after it.
bool LookUpDriveFlash(int port, AccessTrigger trigger, const std::string& dbPath, int useBeta,
                      std::vector<std::string>* names) {
    names->clear();
    std::string message;
    bool read = false;
    const uint8_t* id = nullptr;
    FlashInfoReply reply = {};
    const AccessResult r = WithDriveIdDrive(port, trigger, [&](const ResultDrive& d) {
        if (!ReadFlashInfoOlder(d.handle, &reply)) {
            message = "Read Flash ID Fail !!";
            return;
        }
        read = true;
    });
    if (r == AccessResult::kNoDrive || r == AccessResult::kOpenFailed)
        message = "Open drive fail !!";
    if (!message.empty()) mp::ShowMessage(message, "");
    if (!read) return false;
    // The four channels of CE 0 come first, then CE 1; a hit ends both loops.
    for (int ce = 0; ce < 8 && !id; ++ce)
        for (int ch = 0; ch < 4 && !id; ++ch)
            if (IsValidFlashID(reply.FlashIdEntry(ce, ch))) id = reply.FlashIdEntry(ce, ch);
    if (!id) return true;
    for (const FoundFlash& f : MatchFlashParts(dbPath, useBeta, id)) {
        if (static_cast<int>(names->size()) == kMaxDiagFlashNames) break;
        names->emplace_back(f.name);
    }
    return true;
}
