/*
 * Formats the collected totals and histograms as one text and writes it to the report file.
 * TestReportThread takes everything from the shared g_TestReport, so the data has to be filled in
 * before it runs; only the controller name comes from elsewhere, the detected IC version.
 * BuildTestReport appends piece by piece through Line, which formats and converts the line ends.
 */
#include "app/test_report.h"

#include <cstdarg>
#include <cstdio>

#include "device/switch_block.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"

TestReportData g_TestReport;

namespace {

void Line(std::string* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void Line(std::string* out, const char* fmt, ...) {
    // vsnprintf cuts a piece at 511 characters, so longer text has to be split over several calls.
    char buf[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    // The report is written in text mode: every line feed reaches the file as CR LF.
    *out += mp::ToTextMode(buf);
}

}  // namespace

std::string BuildTestReport(const TestReportData& d) {
    const char* controller = g_ControllerIcVersion == 2423   ? "TY7300"
                             : g_ControllerIcVersion == 2424 ? "TY4810"
                                                             : "Not detected any Controller!";
    const std::string more(86, '>'), less(86, '<'), rule(86, '=');
    std::string s;
    Line(&s, "\r\n%s\r\n", more.c_str());
    Line(&s, "Configuration : %s\n", d.configName);
    Line(&s, "Firmware : %s\n", d.firmware);
    Line(&s, "Controller : %s\n", controller);
    Line(&s, "Flash : %s\n", d.flash);
    Line(&s, "Card Size : %d (MB)\n", d.cardSizeMB);
    Line(&s, "Start Time : %s \n", d.startTime);
    Line(&s, "End Time : %s \n", d.endTime);
    Line(&s, "Serial Number(Start) : %s \n", d.firstSerial);
    Line(&s, "Serial Number(End) : %s \n", d.lastSerial);
    Line(&s, "%s\n", rule.c_str());
    // The array holds pass, fail, total, but the line prints the total first, hence the order 2,
    // 0, 1.
    Line(&s, "Total : %6d  Pass : %6d  Fail : %6d\n\n", d.counts[2], d.counts[0], d.counts[1]);
    Line(&s,
         "                   0 (01~05) (06~10) (11~15) (16~20) (21~25) (26~30) (31~35) (36~40) "
         "(41~45) (46~50) (51~55) (56~60) (61~65) (66~70) (>70)\n");
    // The 16 bins match the headings above from left to right: b[0] stands under 0, b[1] under
    // (01~05), b[14] under (66~70) and b[15] under (>70).
    const int* b = d.badBlockBins;
    Line(&s,
         "Total Bad Block: %3d    %3d     %3d     %3d     %3d     %3d     %3d     %3d     %3d     "
         "%3d     %3d     %3d     %3d     %3d     %3d   %3d \n",
         b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
         b[14], b[15]);
    Line(&s, "%s", rule.c_str());
    Line(
        &s,
        "\n**************************  Port1     Port2     Port3     Port4     Port5     Port6     "
        "Port7     Port8     \n");
    for (int r = 1; r < kReportRows; ++r) {
        const int* c = d.histogram[r];
        // A row without a count on ports 1 to 32 is left out, which keeps the thousands of
        // possible rows from filling the page.
        bool any = false;
        for (int col = 1; col < kReportColumns; ++col) any |= c[col] != 0;
        if (!any) continue;
        Line(&s, "%26s  %5d     %5d     %5d     %5d     %5d     %5d     %5d     %5d    \n",
             d.rowNames[r], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]);
    }
    Line(&s, "\r\n%s\r\n", less.c_str());
    return s;
}

int TestReportThread(void*) {
    // A reference, because a copy of the structure would take more than 1 MB of the thread's
    // stack.
    const TestReportData& d = g_TestReport;
    const std::string text = BuildTestReport(d);
    // An empty path skips the write and brings up the same box as a failed one.
    if (d.path.empty() || !mp::WriteFileBytes(mp::NativePath(d.path), text.data(), text.size())) {
        mp::ShowMessage("open test report log file fail", d.path, mp::MB_OK);
        return 1;
    }
    return 1;
}
