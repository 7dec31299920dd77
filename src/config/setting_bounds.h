// The bounds of the run settings that the Parameter page saves and a run uses. Each bound lives
// here once: the page's "Save Config", the Start check and the step that uses the value all ask
// the same function, so a page never saves a value its own Start refuses, and Start never
// accepts a value a step will refuse after the drive was produced.
#pragma once

#include <string>
#include <vector>

// A [TEST] integer the operator sets, with its range.
struct SettingBound {
    const char* key;
    long long low;
    long long high;
};
// "Fail TimeOut" (6 digits), the "SN Length" list (stored as the length minus 10), the two
// copy-compare span kinds and their track bars, the copy-compare dialog's sector counts.
extern const SettingBound kTimeoutBound;
extern const SettingBound kSerialLengthBound;
extern const SettingBound kCopyCompareTypeBound;
extern const SettingBound kCopyComparePercentBound;
extern const SettingBound kCopyCompareTenMbBound;
extern const SettingBound kCopyCompareSectorsBound;
// The sector count the copy-compare dialog opens at when the stored one is outside its range.
constexpr int kCopyCompareDefaultSectors = 128;

inline bool InBound(const SettingBound& b, long long value) {
    return value >= b.low && value <= b.high;
}
// "Please Check [TEST] <key> Value(Only support <low> ~ <high>) !!\n", caption "ERROR".
std::string BoundMessage(const SettingBound& b);
// Shows BoundMessage when value is outside; 1 when inside.
int CheckBound(const SettingBound& b, long long value);

// The serial rules that count from [TEST] SERIALBEGIN: 0 (the length's "Bytes", which
// advances it) and 1 ("No Increase").
inline bool SerialRuleCountsFromBegin(int rule) { return rule == 0 || rule == 1; }

// Why a first serial cannot be counted on: missing, empty, longer than the serial length, or
// without a count digit (0-9, 0-F with hex counting) at a '#' of the mask. The template would cut
// it or put '0' there, and the serials would start again without a word. The text names the key
// and the configuration file (configPath); empty when the serial fits or the rule does not count
// from it. The page's save passes its own values, Start the file's (begin null: key missing).
std::string CountedSerialProblem(int rule, const char* begin, const std::string& mask, int length,
                                 bool hexCount, const std::string& configPath);

// Everything the copy-compare test reads, as the run hands it to the step.
struct CopyCompareInput {
    int spanType = 0;            // [TEST] COPYCOMPARETYPE
    int percent = 0;             // [TEST] COPYCOMPAREPERCENTAGE
    int tenMbUnits = 0;          // [TEST] COPYCOMPAREPERCENTAGEMB
    int sectorsPerTransfer = 0;  // [TEST] COPYCOMPARELBACOUNT
    std::string schedule;        // [TEST] COPYCOMPAREPATTERNORDER
    std::vector<int> patterns;   // [CopyCmpPattern] "0", "1", ... as the run reads them
    std::string files[3];        // [CopyCmpPattern] Customize1..Customize3
};
// The test's settings as a run would read them from a configuration file.
CopyCompareInput ReadCopyCompareInput(const std::string& configPath);

// Why the copy-compare test cannot run with its settings.
enum class CopyCompareFault {
    kNone,
    kSpan,         // span kind, span or sector count outside what the page offers
    kPattern,      // a schedule character or table value that names no byte pattern
    kFileMissing,  // a pattern file that cannot be opened
    kFileEmpty,    // a pattern file without a byte
};
struct CopyCompareVerdict {
    CopyCompareFault fault = CopyCompareFault::kNone;
    std::string message;  // the operator's text, empty when fault is kNone
};
// The one check of the copy-compare settings: the span kind and span, the sector count (when a
// pass moves sectors: a schedule, or a span that is not 0), every
// schedule character (listed in the table, a byte value in a fill slot, a pattern file that
// opens and holds data). The step maps the fault to its sub code, the page and Start show the
// message.
CopyCompareVerdict CheckCopyCompareInput(const CopyCompareInput& in);

// The schedule characters of the copy-compare tests and the pattern files they name, shared by
// both engines. The [CopyCmpPattern] Customize keys name the files as the settings dialog
// stored them: a path on a lettered drive, an absolute path, or a path below the program folder.
std::string CopyComparePatternFilePath(const std::string& name);
// Index 0..2 of the pattern file a schedule character ('9', 'A', 'B') names, -1 for the others.
int CopyComparePatternFileIndex(char c);
// The pattern-table entry whose low byte fills the buffer ('1'..'8', 'C'), -1 for the others.
int CopyCompareFillEntry(char c);
