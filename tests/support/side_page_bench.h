// A bench test for the side pages' scans: no scan or production run active, plain (not
// fixed-port) mode, and no disk taken for the system or program disk.
#pragma once

#include "app/page_globals.h"
#include "device/device_tables.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "support/bench_fixture.h"

namespace mptest {

class SidePageBenchTest : public BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        Idle();
        g_ENABLESORTUSB = 0;
        g_SystemDiskNumber = 255;
        g_ProgramDiskNumber = 255;
    }
    void TearDown() override {
        Idle();
        BenchTest::TearDown();
    }
    static void Idle() {
        g_Scanning = 0;
        g_MpRunActive = 0;
        g_PortTablesFromSideScan = 0;
    }
};

}  // namespace mptest
