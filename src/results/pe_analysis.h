// The analysis of a PE (program/erase) test's results: every loop's result stream (one byte per
// tested position: channel fastest, then CE, plane, page, block) is classified, the failing
// pages and blocks are listed by case, summed up, and two tables of error bits per loop close
// the run. Output goes to a sink (list line, log line), so the analysis runs as a function over
// a stream; the PE Test Result page feeds it from the drive or from saved ".bin" files.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mp {

// The tested geometry of a drive. All counts must be non-zero; the tables hold at most 4
// channels, 32 dies (channels x CEs) and 4 planes.
struct PeGeometry {
    int channels = 0, ces = 0, planes = 0, pagesPerBlock = 0, blocks = 0, sectorsPerPage = 0;
    // One chunk: sectors per page x planes x 512 bytes.
    size_t ReadSize() const { return size_t(sectorsPerPage) * planes * 512; }
};
// The device information reply (1024 bytes) the analysis takes its geometry from, with the
// values the page shows beside it.
struct PeDeviceInfo {
    PeGeometry geometry;
    int maxEcc = 0, highestSystemBlock = 0;
    bool strongPage = false;
};
constexpr size_t kPeInfoBytes = 1024;
PeDeviceInfo PeDeviceInfoOf(const uint8_t* reply);

// Non-zero when the geometry can be analysed; otherwise 0 and *message names the value.
int CheckPeGeometry(const PeGeometry& g, std::string* message);

// One listed result byte, kept in stream order.
struct PeResultNode {
    uint8_t channel = 0, ce = 0, plane = 0;
    uint16_t page = 0, block = 0;
    uint8_t errorBits = 0, type = 0;
};

// One loop's record: found flag and result block (device mode), and per (die x 4 + plane) the
// largest error bits of a correctable byte and the sum of correctable and uncorrectable bits.
struct PeLoopRecord {
    bool found = false;
    uint16_t resultBlock = 0;
    uint8_t maxBits[128] = {};
    uint32_t sumBits[128] = {};
};

struct PeCounters {
    int listLength = 0, eraseFail = 0, programFailPages = 0, programFailBlocks = 0, uncPages = 0,
        uncBlocks = 0, overPages = 0, overBlocks = 0;
    uint64_t offset = 0;  // running stream offset
};

// Where the texts go: the page's list and the two logs (0 plane base, 1 block base).
class PeOutputSink {
public:
    virtual ~PeOutputSink() = default;
    virtual void AppendLine(const std::string& line) = 0;
    virtual void WriteLog(int log, const std::string& text) = 0;
    // A case report finished (progress stage), and a position within the case walk.
    virtual void CaseDone() {}
    // The search reached block b of the drive (percent of all blocks).
    virtual void SearchAt(int /*percent*/) {}
    // The search of the loop blocks has ended (device mode; not after a stop before it).
    virtual void SearchDone() {}
};

struct PeAnalysisOptions {
    int threshold = 0;
    bool displayPlane = true;  // false: Block display
    bool planeLog = false, blockLog = false;
    bool maxTable = false, averageTable = false;
    size_t maxNodes = size_t(-1);  // the result list's limit (a test may lower it)
};

inline const char* kPeDashes = "------------------------------------------------------------------";

class PeAnalyzer {
public:
    PeAnalyzer(const PeGeometry& g, const PeAnalysisOptions& options, PeOutputSink* sink,
               const std::atomic<bool>* stop);

    PeLoopRecord& Loop(int n) { return loops_[n & 0xFF]; }
    PeCounters& Counters() { return counters_; }
    PeOutputSink* Sink() { return sink_; }
    const std::vector<PeResultNode>& Nodes() const { return nodes_; }
    // Set once a result list could not grow; the analysis ends.
    bool ListFull() const { return listFull_; }

    // Starts loop n: counters, offset and the loop's tables reset.
    void BeginLoop(int n);
    // Classifies one chunk of loop n at the running offset and advances it by the read size.
    // 0 when the result list could not grow (the error line is listed and logged).
    int ParsingPEtestResult(int n, const uint8_t* chunk, size_t bytes);
    // The lost-range message for stream bytes a to e, listed and logged.
    void ReportLost(uint64_t a, uint64_t e);
    static std::string LostRangeText(const PeGeometry& g, uint64_t a, uint64_t e);
    // Cases 1 to 4 and the summary, then the result list is emptied.
    void ReportAllCases();
    void ReportCase(int type);
    void ReportSummary();
    void ReportLoopTables(const std::vector<int>& loops);
    // The list line and both logs with "\r\n" (plane log first).
    void ListAndLog(const std::string& line);
    void LogBoth(const std::string& text);

private:
    void ReportPageEntry(int k, const PeResultNode& node);
    void ReportBlockEntry(int m, const PeResultNode& node);
    bool Stopped() const { return stop_ && stop_->load(); }
    void LoopTable(const std::vector<int>& loops, bool average);

    PeGeometry g_;
    PeAnalysisOptions opt_;
    PeOutputSink* sink_;
    const std::atomic<bool>* stop_;
    PeLoopRecord loops_[256];
    PeCounters counters_;
    std::vector<PeResultNode> nodes_;
    int loop_ = 0;
    bool listFull_ = false;
};

// Bin-file mode: the first "*.cfg" of the folder (letter case ignored, names in order); empty
// when there is none.
std::string FindPeConfig(const std::string& folder);

// Bin-file mode's start: the first ".cfg" of the folder gives the serial number (its name up
// to the first ".", at most 20 characters) and the device information (1024 bytes). 0 with a
// message when there is none or it cannot be read.
int LoadPeConfig(const std::string& folder, std::string* serial, std::vector<uint8_t>* reply,
                 std::string* message);

// The page's progress bar: step = N / (4 x L) with N 50 in device mode (the search fills the
// first half) and 100 in bin-file mode; each case report or skipped loop advances a stage.
struct PeProgress {
    PeProgress(bool deviceMode, int totalLoops)
        : device(deviceMode), step((deviceMode ? 50 : 100) / (4 * std::max(totalLoops, 1))) {}
    bool device;
    int step, stage = 0, position = 0;
    // What the bar shows: the position, capped by the current stage.
    int Shown() const {
        const int cap = device ? (stage == 0 ? 50 : stage * step + 50) : stage * step;
        return std::min(position, cap);
    }
    void StageAdvance() {
        ++stage;
        position = stage * step + (device ? 50 : 0);
    }
};

// The drive side of device mode: the loop tag of a block (the last 512 bytes of page 0's read)
// and one plane of a result page ((sectors per page + 1) x 512 bytes: data and extra sector).
// Non-zero on success.
class PeDeviceReader {
public:
    virtual ~PeDeviceReader() = default;
    virtual int ReadLoopTag(int block, uint8_t* tag512) = 0;
    virtual int ReadPlanePage(int block, int pageIndex, int plane, uint8_t* out) = 0;
};

// Where an analysis reads and writes. Bin-file mode: reader null, inputs and logs in `folder`.
// Device mode: reader set, raw data files and logs in `folder` (the station's "RDT File").
struct PeRun {
    PeDeviceInfo info;
    PeAnalysisOptions options;
    std::string folder, serial;
    int totalLoops = 1, selected = -1;  // selected < 0: all loops 0 to L - 1
    bool rawData = false;               // device mode: save each loop's bytes
    PeDeviceReader* reader = nullptr;
    const std::atomic<bool>* stop = nullptr;
};

// The device information lines and, in device mode, the search of the loop blocks after the
// highest system block (progress through the sink's SearchAt(percent of blocks)).
void ShowDeviceInfoAndSearch(const PeRun& run, PeAnalyzer* a, PeOutputSink* lines);

// The loop analysis: logs created, each chosen loop read in chunks (from its file or from the
// drive) and classified, case reports and summary, then the loop tables. List lines go to
// `lines` (its WriteLog is not used). The geometry must have passed CheckPeGeometry.
void AnalyzeLoops(const PeRun& run, PeAnalyzer* a, PeOutputSink* lines);

// Bin-file mode's analysis alone over "<folder>/<serial>_PE_LOOP<n>.bin".
void AnalyzeLoopsFromFiles(const PeGeometry& g, const PeAnalysisOptions& opt,
                           const std::string& folder, const std::string& serial, int totalLoops,
                           int selected, const std::atomic<bool>* stop, PeOutputSink* lines);

// The whole worker: device information, search and analysis.
void RunPeAnalysis(const PeRun& run, PeOutputSink* lines);

}  // namespace mp
