// The serial a run that writes no identity records its drive by: the bar code scanned for the
// port where there is one, else the serial the scan read; cut to the 20 characters a record
// holds.
#include "app/qc_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/page_globals.h"
#include "device/run_globals.h"

namespace {

TEST(ReportedDriveSerial, BarCodeWhereScannedElseTheScansSerial) {
    const struct {
        int barCodeReady;
        const char* barCode;
        const char* scanned;
        const char* recorded;
    } cases[] = {
        {0, "", "AA000000000000000005", "AA000000000000000005"},
        {1, "BC0005", "AA000000000000000005", "BC0005"},
        {0, "BC0005", "", ""},
        {1, "BARCODE0123456789ABCDEF", "AA5", "BARCODE0123456789ABC"},
    };
    for (const auto& c : cases) {
        g_BarCodeReady = c.barCodeReady;
        std::snprintf(g_BarcodeSN[4], sizeof g_BarcodeSN[4], "%s", c.barCode);
        std::snprintf(g_PortSerial[5], sizeof g_PortSerial[5], "%s", c.scanned);
        char out[21];
        std::memset(out, 'x', sizeof out);
        ReportedDriveSerial(5, out);
        EXPECT_EQ(c.recorded, std::string(out)) << c.barCode << " " << c.scanned;
    }
    g_BarCodeReady = 0;
    g_BarcodeSN[4][0] = 0;
    g_PortSerial[5][0] = 0;
}

}  // namespace
