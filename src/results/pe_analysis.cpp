/*
 * Turns a result stream into reports: a read loop pulls one chunk at a time from a saved file or
 * the drive, the analyzer classifies its bytes, and failures are kept as nodes in stream order.
 * The case reports then walk those nodes, replacing or adding block counts that the summary
 * prints, so cases must run before the summary. Error-bit tables per loop outlive the nodes and
 * are printed after the last loop. Text flows through a wrapping sink that passes list lines on
 * and writes log text to two files. A shared stop flag is polled throughout, and a result list
 * that cannot grow ends the run without further reports.
 */
#include "results/pe_analysis.h"

#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "device/flash_info.h"
#include "platform/file_io.h"
#include "results/text_format.h"

namespace mp {

namespace {

const char* ChannelName(int channel) {
    static const char* names[] = {"A", "B", "C", "D"};
    return channel >= 0 && channel < 4 ? names[channel] : "?";
}

}  // namespace

// Fields that no set bit selects stay 0, which CheckPeGeometry later refuses, so a reply with an
// unknown page or block size does not reach the divisions of the analysis.
PeDeviceInfo PeDeviceInfoOf(const uint8_t* r) {
    PeDeviceInfo info;
    PeGeometry& g = info.geometry;
    info.strongPage = (r[10] >> 5) & 1;
    g.channels = ReplyChannelCount(r);
    g.ces = ReplyCeCount(r);
    g.blocks = (r[16] << 8) | r[17];
    static const int sectors[] = {8, 16, 32, 64}, pages[] = {128, 256, 192, 258};
    // Counting down lets the lowest set bit win, as later assignments overwrite earlier ones. With
    // r[43] = 0x26 the low half sets 32 and then 16 sectors, and the high half gives 256 pages.
    for (int bit = 3; bit >= 0; --bit) {
        if (r[43] & (1 << bit)) g.sectorsPerPage = sectors[bit];
        if (r[43] & (0x10 << bit)) g.pagesPerBlock = pages[bit];
    }
    // 512 pages has no bit of its own in byte 43; it applies when the high half is empty and bit 7
    // of byte 47 is set.
    if (!(r[43] & 0xF0) && (r[47] & 0x80)) g.pagesPerBlock = 512;
    // The top three bits hold planes minus one and the low three index the ECC table: 0x23 gives 2
    // planes and a maximum ECC of 40. Values up to 8 planes can come out here; CheckPeGeometry
    // limits them to 4.
    g.planes = ((r[45] >> 5) & 7) + 1;
    static const int ecc[] = {0, 24, 25, 40, 42, 48, 60, 66};
    info.maxEcc = ecc[r[45] & 7];
    // Takes the largest of eight big-endian block numbers in bytes 560 to 575. The search for loop
    // blocks starts one above it.
    for (int i = 0; i < 8; ++i)
        info.highestSystemBlock =
            std::max(info.highestSystemBlock, (r[560 + 2 * i] << 8) | r[561 + 2 * i]);
    return info;
}

int LoadPeConfig(const std::string& folder, std::string* serial, std::vector<uint8_t>* reply,
                 std::string* message) {
    const std::string name = FindPeConfig(folder);
    if (name.empty()) {
        *message = FormatText("No device information (*.cfg) found in <%s>", folder.c_str());
        return 0;
    }
    *serial = name.substr(0, std::min<size_t>(name.find('.'), 20));
    const std::string path = folder + "/" + name;
    reply->clear();
    // A file shorter than the reply is refused because PeDeviceInfoOf reads fixed offsets up to
    // byte 575 without a length. Note that *serial is already set when this fails.
    if (ReadFileBytes(path, reply, 1 << 20) != ReadResult::kOk || reply->size() < kPeInfoBytes) {
        *message = FormatText("Can't read the device information <%s>", path.c_str());
        return 0;
    }
    reply->resize(kPeInfoBytes);
    return 1;
}

// Checks zero and negative values first, then the upper limits, and reports the first value that
// fails. The stream position is divided by these counts and the tables are sized for these limits,
// so this has to pass before an analysis.
int CheckPeGeometry(const PeGeometry& g, std::string* message) {
    struct Value {
        const char* name;
        int value, limit;
    } values[] = {{"Channels", g.channels, 4},   {"CEs", g.ces, 32},
                  {"Planes", g.planes, 4},       {"Pages per block", g.pagesPerBlock, 0x10000},
                  {"Blocks", g.blocks, 0x10000}, {"Sectors per page", g.sectorsPerPage, 0x10000}};
    for (const Value& v : values) {
        if (v.value <= 0) {
            *message =
                FormatText("%s is %d: the PE test results cannot be analysed", v.name, v.value);
            return 0;
        }
        if (v.value > v.limit) {
            *message = FormatText("%s is %d (at most %d): the PE test results cannot be analysed",
                                  v.name, v.value, v.limit);
            return 0;
        }
    }
    // Channels and CEs can each be in range and still give too many dies: 4 x 16 = 64 is refused,
    // 4 x 8 = 32 is accepted. With 32 dies and 4 planes the highest table index is 31 x 4 + 3 =
    // 127, the last of the 128 slots.
    if (g.channels * g.ces > 32) {
        *message = FormatText(
            "Dies (channels x CEs) are %d (at most 32): the PE test results "
            "cannot be analysed",
            g.channels * g.ces);
        return 0;
    }
    return 1;
}

PeAnalyzer::PeAnalyzer(const PeGeometry& g, const PeAnalysisOptions& options, PeOutputSink* sink,
                       const std::atomic<bool>* stop)
    : g_(g), opt_(options), sink_(sink), stop_(stop) {}

void PeAnalyzer::ListAndLog(const std::string& line) {
    sink_->AppendLine(line);
    LogBoth(line + "\r\n");
}

void PeAnalyzer::LogBoth(const std::string& text) {
    sink_->WriteLog(0, text);
    sink_->WriteLog(1, text);
}

// Clears the counters, the nodes and this loop's bit tables, but leaves found and resultBlock
// alone, since the earlier search filled them and the read loop needs them next.
void PeAnalyzer::BeginLoop(int n) {
    loop_ = n & 0xFF;
    counters_ = PeCounters();
    nodes_.clear();
    std::fill(std::begin(loops_[loop_].maxBits), std::end(loops_[loop_].maxBits), 0);
    std::fill(std::begin(loops_[loop_].sumBits), std::end(loops_[loop_].sumBits), 0);
}

// Derives each byte's place from its position in the whole stream, not in the chunk, so chunks
// must arrive in order after BeginLoop. A stop ends the byte loop early yet still returns 1; the
// caller has to poll the stop flag itself.
int PeAnalyzer::ParsingPEtestResult(int n, const uint8_t* chunk, size_t bytes) {
    PeLoopRecord& rec = loops_[n & 0xFF];
    const uint64_t ch = g_.channels, ce = g_.ces, pl = g_.planes, pb = g_.pagesPerBlock;
    int ok = 1;
    for (size_t i = 0; i < bytes && !Stopped(); ++i) {
        // Peels off one dimension after another. With 2 channels, 2 CEs, 2 planes and 256 pages,
        // position 2061 gives channel 1, CE 0, plane 1, page 257 % 256 = 1 and block 2061 / 2048 =
        // 1; its die is 1 and its table index 1 x 4 + 1 = 5.
        const uint64_t c = counters_.offset + i;
        const int channel = int(c % ch), chip = int(c / ch % ce), die = chip * int(ch) + channel;
        const int plane = int(c / (ch * ce) % pl);
        const int index = (die * 4 + plane) & 0x7F;
        // The top two bits are the class and the low six the error bits: 0xC5 is type 3 with 5
        // bits, 0x0A is type 0 with 10. Type 1 is an erase failure, 2 a program failure, 3
        // uncorrectable and 0 correctable.
        const uint8_t type = chunk[i] >> 6, bits = chunk[i] & 0x3F;
        if (type == 0) rec.maxBits[index] = std::max(rec.maxBits[index], bits);
        if (type == 0 || type == 3) rec.sumBits[index] += bits;
        // The tables above are updated first, so correctable bytes at or below the threshold still
        // count in the maximum and sum although they are not listed.
        if (type == 0 && bits <= opt_.threshold) continue;
        PeResultNode node;
        node.channel = uint8_t(channel);
        node.ce = uint8_t(chip);
        node.plane = uint8_t(plane);
        node.page = uint16_t(c / (ch * ce * pl) % pb);
        node.block = uint16_t(c / (ch * ce * pl * pb) % uint64_t(g_.blocks));
        node.errorBits = bits;
        node.type = type;
        // The node limit and a failed allocation take the same exit: the error is listed,
        // listFull_ stays set for the rest of the analyzer's life, and 0 tells the caller to end.
        bool grown = nodes_.size() < opt_.maxNodes;
        if (grown) {
            try {
                nodes_.push_back(node);
            } catch (const std::bad_alloc&) {
                grown = false;
            }
        }
        if (!grown) {
            listFull_ = true;
            ListAndLog(" <ERROR> => No memory left for the result list, analysis ended ");
            ok = 0;
            break;
        }
        counters_.listLength++;
        if (type == 1) counters_.eraseFail++;
        if (type == 2) counters_.programFailPages++;
        if (type == 0) counters_.overPages++;
        if (type == 3) counters_.uncPages++;
    }
    // Advances by the full chunk size whatever `bytes` was, which keeps the offset on a chunk
    // boundary for the next call.
    counters_.offset += g_.ReadSize();
    return ok;
}

// Converts both stream positions to block and page and prints a range just for the parts that
// differ. With 8 positions per page and 256 pages, 2072 to 2087 is block 1, pages 3 to 4, shown as
// (0x0001, 0x03 ~ 0x04).
std::string PeAnalyzer::LostRangeText(const PeGeometry& g, uint64_t a, uint64_t e) {
    const uint64_t dp = uint64_t(g.channels) * g.ces * g.planes, dpb = dp * g.pagesPerBlock;
    const unsigned b1 = unsigned(a / dpb), b2 = unsigned(e / dpb);
    const unsigned p1 = unsigned(a / dp % g.pagesPerBlock), p2 = unsigned(e / dp % g.pagesPerBlock);
    if (b1 == b2 && p1 == p2)
        return FormatText(" <ERROR> (FBlock, page) = (0x%04x, 0x%02x) => Result is lost!! ", b1,
                          p1);
    if (b1 == b2)
        return FormatText(
            " <ERROR> (FBlock, page) = (0x%04x, 0x%02x ~ 0x%02x) => Result is lost!! ", b1, p1, p2);
    if (p1 == p2)
        return FormatText(
            " <ERROR> (FBlock, page) = (0x%04x ~ 0x%04x, 0x%02x) => Result is lost!! ", b1, b2, p1);
    return FormatText(
        " <ERROR> (FBlock, page) = (0x%04x ~ 0x%04x, 0x%02x ~ 0x%02x) => Result is lost!! ", b1, b2,
        p1, p2);
}

void PeAnalyzer::ReportLost(uint64_t a, uint64_t e) {
    const std::string text = LostRangeText(g_, a, e);
    sink_->AppendLine(text);
    sink_->AppendLine(" ");
    LogBoth(text + "\r\n\r\n");
}

// The plane log receives the entry in either display mode. The list shows it in plane display,
// except for erase failures, which are listed per block by ReportBlockEntry.
void PeAnalyzer::ReportPageEntry(int k, const PeResultNode& n) {
    const std::string text =
        n.type == 0
            ? FormatText("%04d)  FBlock 0x%04X, Page 0x%02X, P%d : CH%s - CE%d (ECC=%d)", k,
                         n.block, n.page, n.plane, ChannelName(n.channel), n.ce, n.errorBits)
            : FormatText("%04d)  FBlock 0x%04X, Page 0x%02X, P%d : CH%s - CE%d ", k, n.block,
                         n.page, n.plane, ChannelName(n.channel), n.ce);
    if (opt_.displayPlane && n.type != 1) sink_->AppendLine(text);
    sink_->WriteLog(0, text + "\r\n");
}

// Counterpart of ReportPageEntry: the block log receives every entry given here, while the list
// shows it in block display or for an erase failure. One failure is therefore not listed by both
// methods.
void PeAnalyzer::ReportBlockEntry(int m, const PeResultNode& n) {
    const std::string text = n.type == 0
                                 ? FormatText("%04d)  FBlock 0x%04X : CH%s - CE%d (ECC=%d)", m,
                                              n.block, ChannelName(n.channel), n.ce, n.errorBits)
                                 : FormatText("%04d)  FBlock 0x%04X : CH%s - CE%d ", m, n.block,
                                              ChannelName(n.channel), n.ce);
    if (!opt_.displayPlane || n.type == 1) sink_->AppendLine(text);
    sink_->WriteLog(1, text + "\r\n");
}

// Prints page entries as it meets them and merges them per die until the block changes, then
// prints the block entries. This relies on nodes_ being in stream order, where the nodes of one
// block are adjacent.
void PeAnalyzer::ReportCase(int type) {
    static const char* headings[] = {
        nullptr, " ===== 1. Erase fail case =============================================",
        " ===== 2. Program fail case ===========================================",
        " ===== 3. Uncorrectable fail case ======================================="};
    ListAndLog(type == 0
                   ? FormatText(" ===== 4. Correctable with over threshold case (Target ECC = "
                                "%02d) =============",
                                opt_.threshold)
                   : headings[type]);
    // At this point eraseFail still counts stream bytes, one per failing position; the end of this
    // method replaces it with the number of block entries.
    const int count = type == 1   ? counters_.eraseFail
                      : type == 2 ? counters_.programFailPages
                      : type == 3 ? counters_.uncPages
                                  : counters_.overPages;
    if (count == 0) {
        sink_->CaseDone();
        return;
    }
    sink_->AppendLine(" ");
    PeResultNode empty;
    // The block number 0xFFFF marks a die slot as unused, so it does not match the current block
    // when the table is flushed.
    empty.block = 0xFFFF;
    empty.channel = empty.ce = 0xFF;
    PeResultNode table[32];
    std::fill(std::begin(table), std::end(table), empty);
    int k = 0, m = 0;
    const PeResultNode* current = nullptr;
    auto dieOf = [this](const PeResultNode& n) { return (n.ce * g_.channels + n.channel) & 31; };
    // Slots left from an earlier block are not cleared; comparing the block number skips them.
    // Entries come out in die order, with CE as the slower part, and m keeps counting across
    // blocks.
    auto flush = [&]() {
        for (const PeResultNode& entry : table)
            if (entry.block == current->block) ReportBlockEntry(++m, entry);
    };
    for (const PeResultNode& node : nodes_) {
        if (Stopped()) break;
        if (node.type != type) continue;
        ReportPageEntry(++k, node);
        PeResultNode& entry = table[dieOf(node)];
        // Within one block the first node of a die fills its slot and later ones raise its error
        // bits. Nodes of 30 and 42 bits on one die give a single block line with ECC=42.
        if (current && node.block == current->block) {
            if (entry.block != node.block)
                entry = node;
            else
                entry.errorBits = std::max(entry.errorBits, node.errorBits);
            continue;
        }
        if (current) flush();
        // The pointer into nodes_ stays valid because the list is not changed while a case is
        // reported.
        current = &node;
        entry = node;
    }
    // The last block has no following block to trigger its flush, so it is written here.
    if (current) flush();
    // m counts pairs of block and die, so a block failing on two dies adds 2.
    if (type == 1) counters_.eraseFail = m;
    if (type == 2) counters_.programFailBlocks = m;
    if (type == 3) counters_.uncBlocks = m;
    if (type == 0) counters_.overBlocks = m;
    sink_->AppendLine(" ");
    sink_->CaseDone();
}

void PeAnalyzer::ReportSummary() {
    if (Stopped()) return;
    ListAndLog(" ===== 5. Summary ==================================================");
    sink_->AppendLine(" ");
    ListAndLog(FormatText("  Total erase fail block counts = %d", counters_.eraseFail));
    struct Line {
        bool plane;
        const char* fmt;
        int value;
    } lines[] = {
        {true, "  Total program fail page counts (by plane) = %d", counters_.programFailPages},
        {false, "  Total program fail block counts = %d", counters_.programFailBlocks},
        {true, "  Total uncorrectable fail page counts (by plane) = %d", counters_.uncPages},
        {false, "  Total uncorrectable fail block counts = %d", counters_.uncBlocks},
        {true, "  Total correctable over threshold page counts (by plane) = %d",
         counters_.overPages},
        {false, "  Total correctable over threshold block counts = %d", counters_.overBlocks}};
    // The list gets the lines that match the display mode, while the plane log takes the page
    // counts and the block log the block counts. The erase total above goes to the list and both
    // logs, as it has no page version.
    for (const Line& line : lines) {
        char text[128];
        snprintf(text, sizeof text, line.fmt, line.value);
        if (line.plane == opt_.displayPlane) sink_->AppendLine(text);
        sink_->WriteLog(line.plane ? 0 : 1, std::string(text) + "\r\n");
    }
}

void PeAnalyzer::ReportAllCases() {
    // The order 1, 2, 3, 0 matches the heading numbers 1 to 4. The summary follows because
    // ReportCase fills in the block counts it prints.
    for (int type : {1, 2, 3, 0}) ReportCase(type);
    ReportSummary();
    nodes_.clear();
    // clear() alone keeps the capacity; this asks for the memory back before the next loop is
    // read.
    nodes_.shrink_to_fit();
}

// Prints one row per loop and one column per die and plane. A loop skipped for lack of data still
// gets a row, with zeros, as its tables were never filled.
void PeAnalyzer::LoopTable(const std::vector<int>& loops, bool average) {
    LogBoth("\r\n");
    ListAndLog(average ? " ===== Average of max error bit of block per loop ============"
                       : " ===== Max error bit of block per loop =========================");
    const int dies = g_.channels * g_.ces, planes = g_.planes;
    // Splits wide tables by dies, aiming at about eight columns. 8 dies with 2 planes are 16
    // columns, so 2 groups of 4 dies; fewer than eight columns stay in one group.
    const int groups = dies * planes >= 8 ? dies * planes / 8 : 1;
    const int perGroup = dies / groups;
    // One die and plane has one stream byte per page of each block, so this is the divisor of the
    // average. A bit sum of 51200 over 256 x 1000 pages prints as 0.20.
    const double pages = double(g_.pagesPerBlock) * g_.blocks;
    for (int group = 0; group < groups; ++group) {
        const int first = group * perGroup;
        // List and log texts are built side by side because their column widths differ.
        std::string listHead = average ? "LOOP     " : "LOOP   ", logHead = "LOOP   ";
        for (int d = first; d < first + perGroup; ++d)
            for (int p = 0; p < planes; ++p) {
                listHead += FormatText(average ? "D%dP%d    " : "D%dP%d   ", d, p);
                logHead += FormatText("D%dP%d   ", d, p);
            }
        sink_->AppendLine(listHead);
        LogBoth(logHead + "\r\n");
        for (int n : loops) {
            if (Stopped()) return;
            const PeLoopRecord& rec = loops_[n & 0xFF];
            std::string listRow = FormatText(average ? "  %03d      " : "  %03d     ", n);
            std::string logRow = FormatText(average ? "%03d    " : "%03d     ", n);
            for (int d = first; d < first + perGroup; ++d)
                for (int p = 0; p < planes; ++p) {
                    const int index = (d * 4 + p) & 0x7F;
                    if (average) {
                        const double value = rec.sumBits[index] / pages;
                        listRow += FormatText("%.02f      ", value);
                        logRow += FormatText("%.02f   ", value);
                    } else {
                        listRow += FormatText("%02d        ", rec.maxBits[index]);
                        logRow += FormatText("%02d     ", rec.maxBits[index]);
                    }
                }
            sink_->AppendLine(listRow);
            LogBoth(logRow + "\r\n");
        }
        sink_->AppendLine(" ");
        LogBoth("\r\n");
    }
}

void PeAnalyzer::ReportLoopTables(const std::vector<int>& loops) {
    if (Stopped()) return;
    if (opt_.maxTable) LoopTable(loops, false);
    if (Stopped()) return;
    if (opt_.averageTable) LoopTable(loops, true);
}

// Returns the bare file name without the folder. An unreadable folder gives the same empty result
// as one without a match.
std::string FindPeConfig(const std::string& folder) {
    std::vector<FolderEntry> entries;
    if (!ListFolder(folder, &entries)) return "";
    std::vector<std::string> names;
    for (const FolderEntry& e : entries) {
        // The length test keeps the suffix pointer below from starting before the name.
        if (e.isFolder || e.name.size() < 4) continue;
        if (strcasecmp(e.name.c_str() + e.name.size() - 4, ".cfg") == 0) names.push_back(e.name);
    }
    if (names.empty()) return "";
    // Sorting makes the choice independent of the order in which the folder is listed. The
    // comparison is by byte value, so upper case letters come before lower case ones.
    std::sort(names.begin(), names.end());
    return names.front();
}

namespace {

// Routes the analyzer's log lines into the two log files, list lines to the caller's sink.
class FileLogSink : public PeOutputSink {
public:
    explicit FileLogSink(PeOutputSink* lines) : lines_(lines) {}
    ~FileLogSink() override {
        for (FILE* f : logs_)
            if (f) fclose(f);
    }
    void AppendLine(const std::string& line) override { lines_->AppendLine(line); }
    // Text for a log that was not chosen or could not be created is dropped, so the analyzer can
    // write without checking. AnalyzeLoops opens the files into logs_, and the destructor closes
    // them.
    void WriteLog(int log, const std::string& text) override {
        if (FILE* f = logs_[log & 1]) fwrite(text.data(), 1, text.size(), f);
    }
    void CaseDone() override { lines_->CaseDone(); }
    void SearchAt(int percent) override { lines_->SearchAt(percent); }
    void SearchDone() override { lines_->SearchDone(); }
    FILE* logs_[2] = {nullptr, nullptr};

private:
    PeOutputSink* lines_;
};

// The mark is in bytes 4 to 7. The search takes the loop number from byte 3 of the same sector.
bool HasLoopMark(const uint8_t* sector) { return memcmp(sector + 4, "LOOP", 4) == 0; }

void ListLines(PeOutputSink* lines, std::initializer_list<const char*> texts) {
    for (const char* t : texts) lines->AppendLine(t);
}

}  // namespace

// Fills the found flag and result block that AnalyzeLoops needs in device mode, so it must run
// first there. Without a reader it stops after the information lines.
void ShowDeviceInfoAndSearch(const PeRun& run, PeAnalyzer* a, PeOutputSink* lines) {
    const PeGeometry& g = run.info.geometry;
    ListLines(lines, {"<<<  Device information  >>> ", " "});
    lines->AppendLine(FormatText(" %d Die = %d CH x %d CE", g.channels * g.ces, g.channels, g.ces));
    lines->AppendLine(
        FormatText(" %d FBlock x %d Page x %d plane", g.blocks, g.pagesPerBlock, g.planes));
    lines->AppendLine(FormatText(" Max ECC = %d", run.info.maxEcc));
    lines->AppendLine(
        FormatText(" Whole Drive Strong page = %s", run.info.strongPage ? "Enable" : "Disable"));
    lines->AppendLine(
        FormatText(" Search PE result from FBlock = 0x%04X", run.info.highestSystemBlock + 1));
    ListLines(lines, {" ", kPeDashes, " "});
    if (!run.reader) return;
    ListLines(lines, {"<<<  Search PE test result recording FBlock index  >>>", " "});
    // A stop seen here returns without SearchDone; a stop inside the search loop still reaches it.
    if (run.stop && run.stop->load()) return;
    uint8_t tag[512];
    for (int b = run.info.highestSystemBlock + 1; b < g.blocks; ++b) {
        // Halved because the search fills the first half of the progress bar: block 1024 of 2048
        // reports 25.
        lines->SearchAt(int(int64_t(b) * 100 / g.blocks / 2));
        if (run.stop && run.stop->load()) break;
        memset(tag, 0, sizeof tag);
        if (!run.reader->ReadLoopTag(b, tag) || !HasLoopMark(tag)) continue;
        PeLoopRecord& rec = a->Loop(tag[3]);
        // The first block carrying a loop number wins. Later ones are reported as duplicates and
        // do not replace resultBlock.
        if (rec.found) {
            lines->AppendLine(
                FormatText(" <ERROR> => Loop %d : FBlock = 0x%04X (Duplicated)", tag[3], b));
            continue;
        }
        rec.found = true;
        rec.resultBlock = uint16_t(b);
        lines->AppendLine(FormatText(" Loop %d : FBlock = 0x%04X", tag[3], b));
    }
    lines->SearchDone();
    ListLines(lines, {" ", kPeDashes, " "});
}

void AnalyzeLoops(const PeRun& run, PeAnalyzer* a, PeOutputSink* lines) {
    const std::atomic<bool>* stop = run.stop;
    auto stopped = [stop]() { return stop && stop->load(); };
    if (stopped()) return;
    const PeGeometry& g = run.info.geometry;
    const PeAnalysisOptions& opt = run.options;
    // The log files belong to FileLogSink. With another sink type the cast gives null, no log is
    // created, and a chosen log is reported as one that could not be created.
    FileLogSink* sink = dynamic_cast<FileLogSink*>(a->Sink());
    std::vector<int> loops;
    if (run.selected >= 0)
        loops.push_back(run.selected);
    else
        for (int n = 0; n < run.totalLoops; ++n) loops.push_back(n);
    struct LogChoice {
        bool chosen;
        int index;
        const char* suffix;
        const char* failed;
        const char* placed;
    } choices[] = {{opt.blockLog, 1, "_PE_BLOCK.log",
                    " <ERROR> => Can't create <%s> to save Block base result ",
                    " [FILE] => Block base log file put at <%s> "},
                   {opt.planeLog, 0, "_PE_PLANE.log",
                    " <ERROR> => Can't create <%s> to save Plane base result ",
                    " [FILE] => Plane base log file put at <%s> "}};
    for (const LogChoice& c : choices) {
        if (!c.chosen) continue;
        const std::string path = run.folder + "/" + run.serial + c.suffix;
        if (sink) sink->logs_[c.index] = fopen(path.c_str(), "wb");
        char text[1024];
        snprintf(text, sizeof text, sink && sink->logs_[c.index] ? c.placed : c.failed,
                 path.c_str());
        ListLines(lines, {text, " "});
    }
    if (opt.blockLog || opt.planeLog) ListLines(lines, {kPeDashes, " "});
    const size_t readSize = g.ReadSize(), planeBytes = size_t(g.sectorsPerPage) * 512;
    // One page index covers all planes of a page on one die and fills one chunk. 256 pages on 2
    // CEs and 2 channels allow 1024 reads from the result block.
    const int pageIndexes = g.pagesPerBlock * g.ces * g.channels;
    // Each plane read delivers an extra sector after its data. The 512 spare bytes hold the one of
    // the last plane; the others land where the next plane's data will go.
    std::vector<uint8_t> buffer(readSize + 512);
    for (int n : loops) {
        if (stopped()) break;
        ListLines(lines, {FormatText("<<<  Analysis LOOP - %d  >>", n).c_str(), " "});
        a->LogBoth(FormatText("\r\n********* Loop  %d\r\n", n));
        const std::string name = FormatText("%s_PE_LOOP%d.bin", run.serial.c_str(), n);
        const std::string path = run.folder + "/" + name;
        std::unique_ptr<FILE, int (*)(FILE*)> in(nullptr, fclose), raw(nullptr, fclose);
        std::string missing;
        if (!run.reader) {
            in.reset(fopen(path.c_str(), "rb"));
            if (!in)
                missing = FormatText(" <ERROR> => Can't find <%s> to analysis result for Loop %d ",
                                     path.c_str(), n);
        } else if (!a->Loop(n).found) {
            missing = " <ERROR> => Can't find corresponding FBlock index";
        }
        if (!missing.empty()) {
            ListLines(lines, {missing.c_str(), " ", kPeDashes, " "});
            a->LogBoth(missing + "\r\n");
            a->LogBoth(std::string(kPeDashes) + "\r\n");
            // A skipped loop signals four finished cases, as an analysed loop does, so the
            // progress bar advances by the same amount.
            for (int i = 0; i < 4; ++i) lines->CaseDone();
            continue;
        }
        if (run.reader && run.rawData) {
            raw.reset(fopen(path.c_str(), "w+b"));
            lines->AppendLine(
                raw ? FormatText(" [FILE] => Loop%d Raw data put at <%s> ", n, path.c_str())
                    : FormatText(" <ERROR> => Can't create <%s> to save Raw data for Loop %d ",
                                 path.c_str(), n));
            lines->AppendLine(" ");
        }
        long remaining = 0;
        if (in) {
            fseek(in.get(), 0, SEEK_END);
            remaining = ftell(in.get());
            fseek(in.get(), 0, SEEK_SET);
        }
        a->BeginLoop(n);
        const int block = a->Loop(n).resultBlock;
        for (int page = 0;; ++page) {
            if (stopped()) break;
            // Bytes that are not filled read as type 0 with 0 error bits. A short last chunk of a
            // file therefore adds nothing to the sums, nor to the list at a threshold of 0 or
            // more.
            std::fill(buffer.begin(), buffer.end(), 0);
            // Taken before parsing, which advances the offset; it is the chunk's start for the
            // lost-range messages and the raw file position.
            const uint64_t at = a->Counters().offset;
            if (in) {
                if (remaining <= 0) break;
                const size_t want = std::min(size_t(remaining), readSize);
                const size_t got = fread(buffer.data(), 1, want, in.get());
                if (got < want) {
                    a->ListAndLog(" <ERROR> File read fail ");
                    a->ReportLost(at, at + got);
                }
                remaining -= long(want);
            } else {
                if (page >= pageIndexes) break;
                bool end = false;
                for (int plane = 0; plane < g.planes && !stopped(); ++plane) {
                    uint8_t* out = buffer.data() + plane * planeBytes;
                    if (!run.reader->ReadPlanePage(block, page, plane, out)) {
                        a->ListAndLog(FormatText(
                            " <ERROR> Read fail => (FBlock, GHP, plane) = (0x%04X, 0x%04X, %d) ",
                            block, page, plane));
                        a->ReportLost(at + plane * planeBytes, at + (plane + 1) * planeBytes);
                        // Clears what a failed read may have left, including the extra sector, so
                        // it is not taken for results. The failed plane also skips the mark test
                        // and does not end the loop.
                        memset(out, 0, planeBytes + 512);
                        continue;
                    }
                    // The mark must be tested before the next plane is read, because that read
                    // overwrites this sector. A missing mark means the recorded results have
                    // ended, and the whole page index is dropped.
                    if (!HasLoopMark(out + planeBytes)) {
                        end = true;
                        break;
                    }
                }
                if (end || stopped()) break;
                // The last plane's extra sector is not part of the chunk.
                memset(buffer.data() + readSize, 0, 512);
            }
            if (raw) {
                fseek(raw.get(), long(at), SEEK_SET);
                fwrite(buffer.data(), 1, readSize, raw.get());
            }
            if (!a->ParsingPEtestResult(n, buffer.data(), readSize)) break;
        }
        // Input and raw data files are closed before the reports, so the raw data is flushed by
        // then.
        in.reset();
        raw.reset();
        // A full list gives up on this loop's case reports, the remaining loops and the tables
        // below.
        if (a->ListFull()) break;
        a->ReportAllCases();
        ListLines(lines, {" ", kPeDashes, " "});
    }
    if (!a->ListFull()) a->ReportLoopTables(loops);
}

// The sink is declared before the analyzer, which keeps a pointer to it and is destroyed first.
// Both steps share one analyzer, so the loop blocks found by the search are there for the
// analysis.
void RunPeAnalysis(const PeRun& run, PeOutputSink* lines) {
    FileLogSink sink(lines);
    PeAnalyzer a(run.info.geometry, run.options, &sink, run.stop);
    ShowDeviceInfoAndSearch(run, &a, lines);
    AnalyzeLoops(run, &a, lines);
}

void AnalyzeLoopsFromFiles(const PeGeometry& g, const PeAnalysisOptions& opt,
                           const std::string& folder, const std::string& serial, int totalLoops,
                           int selected, const std::atomic<bool>* stop, PeOutputSink* lines) {
    // The reader stays null, which selects file input in AnalyzeLoops. The remaining device values
    // keep their defaults, as they are used just by the information lines and the search.
    PeRun run;
    run.info.geometry = g;
    run.options = opt;
    run.folder = folder;
    run.serial = serial;
    run.totalLoops = totalLoops;
    run.selected = selected;
    run.stop = stop;
    FileLogSink sink(lines);
    PeAnalyzer a(g, opt, &sink, stop);
    AnalyzeLoops(run, &a, lines);
}

}  // namespace mp
