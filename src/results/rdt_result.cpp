/*
 * Turns the raw bytes of an RDT run into records, list rows, labels and a text report, and names
 * the files they are saved under. ParseRdtResult and ParseRdtSettings decode the result record and
 * the settings block; the list path then runs through RdtListEntries, optionally SortRdtEntries,
 * and RdtListRows, while BuildRdtResultReport does its own parsing from the same bytes. A bad
 * block's kind is not stored with it but follows from its position, so the parsed order must stay
 * intact until RdtListEntries has fixed the kind. The retry functions at the end handle a separate
 * record.
 */
#include "results/rdt_result.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "app/page_globals.h"
#include "device/utilities.h"
#include "engine/rdt_check.h"
#include "engine/rdt_record.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"

namespace {

// Bounds the erase count list, and with it the bytes read from the caller's array, to 16384 * 4 =
// 65,536.
constexpr int kMaxListedBlocks = 16384;

// Declared apart from its definition to carry the attribute, with which the compiler checks
// arguments against the format.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // Results longer than 255 characters are cut, so text of open length, such as the file name in
    // MayReplaceDriveReport, is joined outside.
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Left-justified in a field of the width; a longer text stays whole.
void Padded(std::string* out, const std::string& text, size_t width) {
    out->append(text);
    // A width of 0 adds no padding, which suits the last column of a line.
    if (text.size() < width) out->append(width - text.size(), ' ');
}

// Most significant byte first, as the drive geometry has it, unlike the Le16 fields of the result
// record: 01 23 gives 291.
int Be16(const uint8_t* p) { return p[0] << 8 | p[1]; }

// 291 becomes "0x123 / 291"; the hexadecimal part has at least three digits.
std::string HexAndDecimal(int v) { return Format("0x%03X / %d", v, v); }

std::string ModeText(int mode) { return mode >= 1 && mode <= 4 ? Format("%d", mode) : "N/A"; }

std::string Dashes(int n) { return std::string(static_cast<size_t>(n), '-') + "\r\n"; }

}  // namespace

// A record shorter than its fixed part yields a default RdtResultRecord, so no field is read past
// the end.
RdtResultRecord ParseRdtResult(const uint8_t* p, uint32_t bytes) {
    RdtResultRecord r;
    if (bytes < static_cast<uint32_t>(rdt::kFirstEntry)) return r;
    // The signature is noted, not enforced: the remaining fields are parsed either way, and the
    // caller decides what a missing one means.
    r.hasSignature =
        p[rdt::kSignature] == 'R' && p[rdt::kSignature + 1] == 'D' && p[rdt::kSignature + 2] == 'T';
    r.runTenths = rdt::Le32(p + rdt::kRunTenths);
    r.eccCount = rdt::Le16(p + rdt::kEccFailCount);
    r.programCount = rdt::Le16(p + rdt::kProgramFailCount);
    r.eraseCount = rdt::Le16(p + rdt::kEraseFailCount);
    r.totalCount = rdt::Le16(p + rdt::kTotalFailCount);
    r.flags = p[rdt::kFlags];
    r.temperature = p[rdt::kHighestTemperature];
    // The counts come from the record and may promise more entries than the bytes hold. The loop
    // stops at those inside, and truncated tells the caller that the list is shorter than the
    // three counts add up to.
    const int inside = rdt::EntriesInside(p, bytes);
    r.truncated = inside < r.eccCount + r.programCount + r.eraseCount;
    for (int i = 0; i < inside; ++i) {
        const uint8_t* f = rdt::Entry(p, i);
        RdtBadBlockEntry e;
        e.block = rdt::Le16(f + rdt::kEntryBlock);
        e.page = rdt::Le16(f + rdt::kEntryPage);
        e.reason = f[rdt::kEntryReason];
        e.eccBits = f[rdt::kEntryEccBits];
        e.ce = f[rdt::kEntryCe];
        e.channel = f[rdt::kEntryChannel];
        e.timeTenths = rdt::Le32(f + rdt::kEntryTimeTenths);
        e.plane = f[rdt::kEntryPlane];
        e.mode = rdt::Le16(f + rdt::kEntryMode);
        e.lun = f[rdt::kEntryLun];
        e.slcLoop = f[rdt::kEntrySlcLoop];
        e.tlcLoop = f[rdt::kEntryTlcLoop];
        r.entries.push_back(e);
    }
    return r;
}

// The entries lie in three runs: ECC, program, erase. With eccCount 2 and programCount 3, indexes
// 0 and 1 are kind 0, 2 to 4 kind 1, and 5 onwards kind 2. i must therefore be the index in the
// parsed record, not in a sorted or filtered list.
int RdtEntryKind(const RdtResultRecord& record, int i) {
    if (i < record.eccCount) return 0;
    return i < record.eccCount + record.programCount ? 1 : 2;
}

RdtSettings ParseRdtSettings(const uint8_t* c) {
    RdtSettings s;
    s.tlcEccBits = c[rdt::kCidTlcEccBitThreshold];
    s.slcEccBits = c[rdt::kCidSlcEccBitThreshold];
    s.eccFail = c[rdt::kCidEccFailThreshold];
    s.programFail = c[rdt::kCidProgramFailThreshold];
    s.eraseFail = c[rdt::kCidEraseFailThreshold];
    s.totalFail = c[rdt::kCidTotalFailThreshold];
    s.temperature = c[rdt::kCidTemperatureThreshold];
    s.slcLoops = c[rdt::kCidSlcLoops];
    s.tlcLoops = c[rdt::kCidTlcLoops];
    s.mt1In = c[rdt::kCidMt1In];
    s.mt1Delta = c[rdt::kCidMt1Delta];
    s.flashClock = rdt::Le16(c + rdt::kCidMt1FlashClock);
    s.systemClock = rdt::Le16(c + rdt::kCidMt1SystemClock);
    s.ldpcClock = rdt::Le16(c + rdt::kCidMt1LdpcClock);
    // The shift binds tighter than the mask, so this picks bit 5 alone: 20h gives 1, DFh gives 0.
    // The next two lines take bit 4 and bit 1 of their bytes the same way.
    s.retry = c[rdt::kCidRetry] >> 5 & 1;
    s.throttling = c[rdt::kCidThermalThrottling] >> 4 & 1;
    s.writeAllThenRead = c[rdt::kCidRdtMode] >> 1 & 1;
    return s;
}

const char* RdtReasonText(int code) {
    static const char* const kTexts[] = {"ECC Fail",          "Program Fail", "Erase Fail",
                                         "Early Retire",      "Pattern FF",   "Wrong Meta",
                                         "Early Read Disturb"};
    // The bound 6 is the last index of kTexts; a new text needs both changed.
    return code >= 0 && code <= 6 ? kTexts[code] : "Unknown Fail";
}

// Blocks below the start block are SLC. Above it the error bits can still make an entry SLC, when
// they lie strictly between the two thresholds: with start block 100 and thresholds 10 and 40,
// block 150 is SLC at 25 bits, but TLC (or MLC) at 10 or 40.
int RdtRegionOf(int block, int eccBits, int tlcStartBlock, int slcEccBits, int tlcEccBits,
                bool intelL06B) {
    if (block < tlcStartBlock) return kRdtSlc;
    if (slcEccBits < eccBits && eccBits < tlcEccBits) return kRdtSlc;
    return intelL06B ? kRdtMlc : kRdtTlc;
}

const char* RdtRegionName(int region) {
    return region == kRdtSlc ? "SLC" : region == kRdtMlc ? "MLC" : "TLC";
}

// The bits are tested in order and the first one set decides, so flags 05h report the block fail
// count and leave out the temperature.
RdtVerdictText RdtResultText(uint8_t flags, int temperatureThreshold) {
    if (flags == 0) return {"RDT PASS !", false};
    if (flags & 1) return {"RDT Fail:  Block Fail Count over Threshold", true};
    if (flags & 2) return {"RDT Warning:  Bad Block Count too Much", true};
    // A threshold of 255 stands for "Don't Care" in the labels, so the temperature bit then gives
    // a warning instead of a failure.
    if (flags & 4)
        return {std::string(temperatureThreshold != 255 ? "RDT Fail:  " : "RDT Warning:  ") +
                    "Temperature over Threshold",
                true};
    if (flags & 8) return {"RDT Warning:  Total RDT Fail Count over Threshold", true};
    return {Format("RDT Fail:  Unknown Result (0x%02X)", flags), true};
}

std::vector<RdtListEntry> RdtListEntries(const RdtResultRecord& record, int tlcStartBlock,
                                         const RdtSettings& settings, bool intelL06B) {
    std::vector<RdtListEntry> list;
    for (size_t i = 0; i < record.entries.size(); ++i) {
        const RdtBadBlockEntry& e = record.entries[i];
        RdtListEntry l;
        // Fixes the kind while the index still matches the record; after this the entries may be
        // reordered freely.
        l.kind = RdtEntryKind(record, static_cast<int>(i));
        l.block = e.block;
        l.page = e.page;
        l.reason = e.reason;
        l.eccBits = e.eccBits;
        l.channel = e.channel;
        l.ce = e.ce;
        l.lun = e.lun;
        l.plane = e.plane;
        // Whole seconds, rounded down: 1239 tenths become 123.
        l.seconds = e.timeTenths / 10;
        // Keeps the low byte only, so 0102h is listed as mode 2.
        l.mode = e.mode & 0xFF;
        l.region = RdtRegionOf(e.block, e.eccBits, tlcStartBlock, settings.slcEccBits,
                               settings.tlcEccBits, intelL06B);
        list.push_back(l);
    }
    return list;
}

// Builds twelve cells per entry, whose indexes 1 to 11 are the column numbers SortRdtEntries
// takes. The list looks different after a sort: LUN reads "N/A" and the mode is spelled out from
// its bits.
std::vector<RdtRow> RdtListRows(const std::vector<RdtListEntry>& entries, bool afterSort) {
    static const char* const kItems[] = {"ECC Fail %d", "Program Fail %d", "Erase Fail %d"};
    // One counter per kind, advanced in list order: the numbers belong to positions, so an entry
    // can get another number once the list is sorted.
    int numbers[3] = {};
    std::vector<RdtRow> rows;
    for (const RdtListEntry& e : entries) {
        // Keeps the index inside kItems and numbers, which have three elements each.
        const int kind = std::clamp(e.kind, 0, 2);
        std::string mode;
        if (afterSort) {
            // Bits 0 to 3 become the digits 1 to 4: mode 5 gives "13", and a mode with none of
            // them set gives an empty cell.
            for (int bit = 0; bit < 4; ++bit)
                if (e.mode >> bit & 1) mode += static_cast<char>('1' + bit);
        } else {
            mode = ModeText(e.mode);
        }
        char item[32];
        std::snprintf(item, sizeof item, kItems[kind], ++numbers[kind]);
        rows.push_back({item, RdtRegionName(e.region), HexAndDecimal(e.block),
                        kind == 2 ? "NA" : HexAndDecimal(e.page), RdtReasonText(e.reason),
                        Format("%d", e.eccBits), Format("%d", e.channel), Format("%d", e.ce),
                        afterSort ? "N/A" : Format("%d", e.lun), Format("%d", e.plane),
                        Format("%u", e.seconds), mode});
    }
    return rows;
}

// Sorts ascending within each kind and returns a new list, with the ECC, program and erase groups
// still in that order. The input is left as it was.
std::vector<RdtListEntry> SortRdtEntries(const std::vector<RdtListEntry>& entries, int column) {
    // One signed type wide enough for every field lets a single comparison serve all columns.
    auto key = [column](const RdtListEntry& e) -> long long {
        switch (column) {
            case 1:
                return e.region;
            case 2:
                return e.block;
            case 3:
                return e.page;
            case 4:
                return e.reason;
            case 5:
                return e.eccBits;
            case 6:
                return e.channel;
            case 7:
                return e.ce;
            case 8:
                return e.lun;
            case 9:
                return e.plane;
            case 10:
                return e.seconds;
            case 11:
                return e.mode;
            default:
                return 0;
        }
    };
    // Column 0, the item name, and numbers past the last column have no key, so the entries come
    // back in the order given.
    if (column < 1 || column > 11) return entries;
    std::vector<RdtListEntry> sorted;
    // Clamped as in RdtListRows, so an entry with a kind out of range joins the nearest group and
    // is not lost.
    for (int kind = 0; kind < 3; ++kind) {
        std::vector<RdtListEntry> group;
        for (const RdtListEntry& e : entries)
            if (std::clamp(e.kind, 0, 2) == kind) group.push_back(e);
        // Bubble sort over adjacent pairs, swapping only a greater first: equal keys keep their
        // order. The erase group has no page to sort by.
        bool swapped = !(kind == 2 && column == 3);
        // Runs until a pass makes no swap. The comparison must stay strict: swapping equal keys
        // would set swapped on each pass and never end.
        while (swapped) {
            swapped = false;
            for (size_t i = 1; i < group.size(); ++i)
                if (key(group[i - 1]) > key(group[i])) {
                    std::swap(group[i - 1], group[i]);
                    swapped = true;
                }
        }
        sorted.insert(sorted.end(), group.begin(), group.end());
    }
    return sorted;
}

RdtGrid RdtGridCounts(const std::vector<RdtBadBlockEntry>& entries) {
    // The braces zero the counters, which are only incremented below.
    RdtGrid grid{};
    // Entries beyond channel 3 or CE 7 have no cell and are skipped, so the grid's sum can be
    // smaller than the number of entries.
    for (const RdtBadBlockEntry& e : entries)
        if (e.channel <= 3 && e.ce <= 7) ++grid[e.channel][e.ce];
    return grid;
}

// These are the values alone; the captions come from the label functions. The run time is cut to
// whole seconds, 12345 tenths giving "1234 Secs".
RdtFigures RdtFiguresOf(const RdtResultRecord& r, int tlcStartBlock) {
    RdtFigures f;
    f.startBlock = HexAndDecimal(tlcStartBlock);
    f.runTime = Format("%u Secs", r.runTenths / 10);
    f.ecc = Format("%d", r.eccCount);
    f.program = Format("%d", r.programCount);
    f.erase = Format("%d", r.eraseCount);
    f.total = Format("%d", r.totalCount);
    f.temperature = Format("%d'C", r.temperature);
    return f;
}

// Captions without values. The nine positions must match those of RdtThresholdLabels, so that
// either array can fill the same labels.
std::array<std::string, kRdtThresholdLabels> RdtBareThresholdLabels(bool intelL06B) {
    return {intelL06B ? "MLC ECC Bit TH :" : "TLC ECC Bit TH :",
            "SLC ECC Bit TH : ",
            "ECC Fail TH :",
            "Prog. Fail TH : ",
            "Erase Fail TH : ",
            "Comp. Fail TH : ",
            "Temperature TH : ",
            "Total Fail TH : ",
            intelL06B ? "MLC Start Block : " : "TLC Start Block : "};
}

std::array<std::string, kRdtThresholdLabels> RdtThresholdLabels(const RdtSettings& s,
                                                                bool intelL06B) {
    // For the count thresholds 0 means "Don't Care"; the temperature below uses 255 for that, so
    // it can't share this helper.
    auto counts = [](const char* label, int v) {
        return std::string(label) + (v == 0 ? "Don't Care" : Format("%d counts", v));
    };
    return {Format("TLC ECC Bit TH : %d bits", s.tlcEccBits),
            Format("SLC ECC Bit TH : %d bits", s.slcEccBits),
            counts("ECC Fail TH : ", s.eccFail),
            counts("Prog. Fail TH : ", s.programFail),
            counts("Erase Fail TH : ", s.eraseFail),
            "Comp. Fail TH : ",
            s.temperature == 255 ? "Temperature TH : Don't Care"
                                 : Format("Temperature TH : %d'C", s.temperature),
            counts("Total Fail TH : ", s.totalFail),
            intelL06B ? "MLC Start Block :" : "TLC Start Block :"};
}

std::string RdtSettingsText(const RdtSettings& s) {
    std::string t = Format("TLC Loop Count : %d\r\n", s.tlcLoops);
    t += s.retry ? "Enable RDT Retry\r\n" : "Disable RDT Retry\r\n";
    t += s.throttling ? "Enable RDT Thermal Throttling\r\n" : "Disable RDT Thermal Throttling\r\n";
    // The std::string makes the + a concatenation; two plain C strings can't be added.
    t += std::string("MT1 Flash Clock :\r\n") + GetFlashClockText(s.flashClock) + "\r\n";
    t += std::string("MT1 System Clock :") + GetFlashClockText(s.systemClock) + "\r\n";
    t += std::string("MT1 LDPC Clock :") + GetFlashClockText(s.ldpcClock) + "\r\n";
    t += Format("MT1 In: %d\r\nMT1 Delta: %d\r\n", s.mt1In, s.mt1Delta);
    t += s.writeAllThenRead ? "RDT mode:Write All then Read\r\n"
                            : "RDT mode:One Block Write_Read \r\n";
    return t;
}

// Reads as far as byte 637, so r must hold at least 638 bytes; there is no length to check
// against.
RdtDriveGeometry RdtGeometryOf(const uint8_t* r) {
    RdtDriveGeometry g;
    g.sectorsPerPage = r[3];
    g.fwMode = r[4];
    const uint8_t code = r[43];
    // The lowest set bit decides: 06h gives 16, and 0 is returned when none of the four low bits
    // is set.
    g.pageSectors = code & 1 ? 8 : code & 2 ? 16 : code & 4 ? 32 : code & 8 ? 64 : 0;
    // The top three bits hold the plane count minus one: 20h gives 2, and the range is 1 to 8.
    g.planes = (r[45] >> 5) + 1;
    g.blockCount = Be16(r + 16);
    g.ispBlock = Be16(r + 564);
    g.tlcStartBlock = Be16(r + 636);
    return g;
}

// Writes the sections in a fixed order with CR LF line ends. Only the result record is checked
// against a length: cid must hold the whole settings block, and eraseCounts four bytes for each
// block listed.
std::string BuildRdtResultReport(const uint8_t* record, uint32_t bytes, const uint8_t* eraseCounts,
                                 const uint8_t* cid, int blockCount, int tlcStartBlock,
                                 bool intelL06B) {
    const RdtResultRecord r = ParseRdtResult(record, bytes);
    const RdtSettings s = ParseRdtSettings(cid);
    // Any flag counts as a failure here, including those that RdtResultText words as warnings.
    std::string t = r.flags == 0 ? "RDT Result ==> PASS!\r\n\r\n" : "RDT Result ==> Fail!\r\n\r\n";
    t += "<< RDT Setting >>\r\n" + Dashes(59);
    t += Format("SLC Loop counts : %d\r\n", s.slcLoops);
    t += Format("TLC Loop counts : %d\r\n", s.tlcLoops);
    t += Format("TLC ECC Error Bit Threshold : %d\r\n", s.tlcEccBits);
    t += Format("SLC ECC Error Bit Threshold : %d\r\n", s.slcEccBits);
    t += Format("ECC Fail Count Threshold    : %d\r\n", s.eccFail);
    t += Format("Program Fail Count Threshold: %d\r\n", s.programFail);
    t += Format("Erase Fail Count Threshold  : %d\r\n", s.eraseFail);
    t += Format("Total Fail Count Threshold  : %d\r\n", s.totalFail);
    t += s.temperature == 255 ? std::string("Temperature Threshold : Don't Care\r\n")
                              : Format("Temperature Threshold : %d\r\n", s.temperature);
    t += s.retry ? "RDT Retry : Enable\r\n" : "RDT Retry : Disable\r\n";
    t += s.throttling ? "Enable RDT Thermal Throttling\r\n" : "Disable RDT Thermal Throttling\r\n";
    t += "MT1 Flash Clock :387.5MHz\r\n";
    t += Format("MT1 System Clock : %s\r\n", GetFlashClockText(s.systemClock));
    t += Format("MT1 LDPC Clock : %s\r\n", GetFlashClockText(s.ldpcClock));
    t += Format("MT1 In: %d\r\nMT1 Delta: %d\r\n", s.mt1In, s.mt1Delta);

    t += "\r\n<< RDT Result >>\r\n" + Dashes(59);
    t += Format("Total Run Time = %u seconds.\r\n", r.runTenths / 10);
    t += Format("ECC fail Counts = %d\r\n", r.eccCount);
    t += Format("Program fail Counts = %d\r\n", r.programCount);
    t += Format("Erase fail Counts = %d\r\n", r.eraseCount);
    t += Format("Total fail Counts = %d\r\n", r.totalCount);
    t += Format("Highest Recorded Temperature = %d'C\r\n", r.temperature);
    t += Format("TLC Start Block = %d\r\n", tlcStartBlock);

    const RdtGrid grid = RdtGridCounts(r.entries);
    t += "\r\n<< Total Bad Count of each CH/CE >>\r\n" + Dashes(71);
    t += "        CE0     CE1     CE2     CE3     CE4     CE5      CE6      CE7\r\n";
    for (int ch = 0; ch < 4; ++ch) {
        const auto& c = grid[ch];
        // %.3d pads with zeros, 7 becoming "007", which keeps the columns aligned up to 999.
        t += Format(
            "CH%d     %.3d     %.3d     %.3d     %.3d     %.3d     %.3d      %.3d      %.3d"
            "\r\n",
            ch, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    }

    // Titles and widths are shared by the heading and the rows. The order and number must match
    // the fields array below, which indexes kColumns by position.
    static const struct {
        const char* title;
        size_t width;
    } kColumns[] = {{"Block", 10},        {"Page", 10},          {"Fail Reason", 19},
                    {"ECC Err bits", 16}, {"Channel", 10},       {"CE", 5},
                    {"Lun", 6},           {"Plane", 8},          {"Time Stamp(Secs)", 19},
                    {"Mode", 7},          {"SLC Fail Loop", 16}, {"TLC Fail Loop", 0}};
    t += "\r\n<< Bad Block information >>\r\n" + Dashes(181);
    // As wide as the label that starts each row, so the titles stand above their fields.
    t += std::string(34, ' ');
    for (const auto& c : kColumns) Padded(&t, c.title, c.width);
    t += "\r\n";
    static const char* const kKinds[] = {"ECC", "Program", "Erase"};
    // FFh is the mark for no loop number; 0 is printed as a real one.
    auto loop = [](int v) { return v == 0xFF ? std::string("N/A") : Format("%d", v); };
    for (size_t i = 0; i < r.entries.size(); ++i) {
        const RdtBadBlockEntry& e = r.entries[i];
        const int region =
            RdtRegionOf(e.block, e.eccBits, tlcStartBlock, s.slcEccBits, s.tlcEccBits, intelL06B);
        // The number runs through the whole record, not per kind as in RdtListRows: after two ECC
        // entries the first program entry is "Program Fail-3".
        Padded(&t,
               Format("(%s Region)%s Fail-%d", RdtRegionName(region),
                      kKinds[RdtEntryKind(r, static_cast<int>(i))], static_cast<int>(i) + 1),
               34);
        const std::string fields[] = {
            Format("%d", e.block),   Format("%d", e.page),    RdtReasonText(e.reason),
            Format("%d", e.eccBits), Format("%d", e.channel), Format("%d", e.ce),
            Format("%d", e.lun),     Format("%d", e.plane),   Format("%u", e.timeTenths / 10),
            ModeText(e.mode),        loop(e.slcLoop),         loop(e.tlcLoop)};
        for (size_t f = 0; f < std::size(fields); ++f) Padded(&t, fields[f], kColumns[f].width);
        t += "\r\n";
    }

    t += "\r\n<< Erase Counts Info >>\r\n" + Dashes(97);
    t += "Block           Erase Count\r\n";
    // A negative count lists nothing, and one above the limit is cut to it.
    const int blocks = std::clamp(blockCount, 0, kMaxListedBlocks);
    for (int b = 0; b < blocks; ++b)
        t += Format("%05d               %u\r\n", b, rdt::Le32(eraseCounts + 4 * b));
    return t;
}

// An empty result from RdtFileSerial falls back to a name made from the port,
// "SerialNumber__Port03" for port 3. Such a name follows the port and not the drive, which is why
// MayReplaceDriveReport asks before reusing it.
std::string RdtDriveFileSerial(const char* identifySerial20, int port) {
    const std::string serial = RdtFileSerial(identifySerial20);
    return serial.empty() ? Format("SerialNumber__Port%02d", port) : serial;
}

std::string RdtPortFileSerial(int port) {
    // The range test comes first, so g_PortSerial is not indexed with a port outside 1 to 16.
    return RdtDriveFileSerial(port >= 1 && port <= 16 ? g_PortSerial[port] : "", port);
}

bool MayReplaceDriveReport(int port, const std::string& path, const std::string& shown,
                           bool namedByDrive, bool anotherDriveOfThisSave) {
    // No question is needed when the name comes from the drive itself or the file doesn't exist
    // yet. A file written for another drive in the same save is asked about in either case, since
    // even a name taken from the drive has then proved not to be unique.
    if (!anotherDriveOfThisSave && (namedByDrive || !mp::FileExists(path))) return true;
    const std::string file = "\"" + shown + "\"";
    const std::string why = anotherDriveOfThisSave
                                ? file + " already holds the report of another drive of this save"
                                : "this drive's serial number is empty or cannot be read, and " +
                                      file + " already holds a report, perhaps of another drive";
    // The second button, No, is the default, and any answer but Yes keeps the existing file.
    return mp::ShowMessage(
               Format("Port-%d: ", port) + why + ".\nReplace it with this drive's report?",
               "WARNING", mp::MB_YESNO | mp::MB_ICONWARNING | mp::MB_DEFBUTTON2) == mp::IDYES;
}

std::string ReportNotSavedText(int port) { return Format("Port-%d: not saved", port); }

std::string RdtFolder() { return mp::ProgramPath("\\RDT File"); }

RdtReportPaths RdtReportPathsFor(const std::string& serial) {
    const std::string base = RdtFolder() + "/" + serial;
    return {base + ".txt", base + "_RDT.bin", base + "_RDT_EraseCount.bin"};
}

// Needs at least 12 bytes. Test a record with this before RdtRetryRows, which would read the same
// leading bytes as a total count.
bool RdtRetryUnsupported(const uint8_t* record) {
    return record[0] == 0xF0 && record[1] == 0xBF && record[11] == 0x12;
}

// Looks at 32 slots of 8 bytes from offset 48, so flashInfo must reach byte 296. The slot number
// splits into remainder and quotient by four: slot 6 gives {2, 1}.
std::vector<RdtRetryDie> RdtRetryDies(const uint8_t* flashInfo) {
    std::vector<RdtRetryDie> dies;
    for (int n = 0; n < 32; ++n)
        if (flashInfo[48 + 8 * n] == 0x98) dies.push_back({n % 4, n / 4});
    return dies;
}

// The record is a 16-byte head, with the total in its first four bytes, then one grade byte for
// each of 8192 blocks: 8208 bytes in all.
std::vector<RdtRow> RdtRetryRows(int channel, int ce, int plane, const uint8_t* record) {
    const uint32_t total = rdt::Le32(record);
    std::vector<RdtRow> rows;
    // The heading row comes first even when no block follows. Its total is the stored one, not a
    // sum of the grades: 300 shows as "300(0x012C)".
    rows.push_back({Format("CH%d/CE%d/Plane%d = %u(0x%04X)", channel, ce, plane, total, total), "",
                    "", "", "", ""});
    for (int b = 0; b < 8192; ++b) {
        const int grade = record[16 + b];
        // Grade 0 gets no row, which keeps the list to the blocks that have one.
        if (grade == 0) continue;
        rows.push_back({"", HexAndDecimal(b), Format("%d", channel), Format("%d", ce),
                        Format("%d", plane), Format("%d", grade)});
    }
    return rows;
}

std::string RdtRetryListText(const std::vector<RdtRow>& rows) {
    std::string t =
        "Total Retry Count                    Block           CH          CE         Plane      "
        "Retry Grade\r\n" +
        Dashes(102);
    for (const RdtRow& row : rows) {
        // A row with fewer than six cells gives empty text for the rest, so no index runs past its
        // end.
        auto cell = [&row](size_t c) { return c < row.size() ? row[c] : std::string(); };
        // The gaps have a fixed length and are not padded to a width, so a longer cell moves the
        // ones after it to the right.
        t += cell(0) + std::string(34, ' ');
        for (size_t c = 1; c <= 4; ++c) t += cell(c) + std::string(10, ' ');
        t += cell(5) + "\r\n";
    }
    return t;
}

std::string RdtRetryFolder() { return RdtFolder() + "/RDTRetry"; }

// Channel, CE and plane are part of the name, so the raw records of one drive don't overwrite each
// other.
std::string RdtRetryRawPath(const std::string& serial, int channel, int ce, int plane) {
    return RdtRetryFolder() +
           Format("/%s_RDTRetryCH%dCE%dPlane%d.bin", serial.c_str(), channel, ce, plane);
}

// The list lies in the RDT folder itself, beside the report, and not in the subfolder of the raw
// records.
std::string RdtRetryListPath(const std::string& serial) {
    return RdtFolder() + "/" + serial + "_RDTRetryInformation.txt";
}
