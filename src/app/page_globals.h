// State of the production page that the scan, the run control and the automation links share.
// Ports are numbered 1 to 16; per-port arrays have 17 entries and entry 0 stays empty.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/run_globals.h"  // the bar-code hand-over flags
#include "platform/clock.h"

class ScanPage;

// Port-list layout read from default.ini at start-up.
extern int g_ListFontSize;         // [TEST] FONTSIZE
extern int g_NumOfButton;          // [TEST] NUMOFBUTTON, ports shown (1..16)
extern int g_ListColumnWidth[10];  // widths of logical columns 1..9

// The scan's results and state.
extern std::atomic<int> g_Scanning;                 // 1 while a scan runs
extern std::atomic<int> g_ScanDone;                 // 1 after a completed scan
extern std::atomic<uint8_t> g_PortResult[17];       // 0 none, 1 pass, 2 fail
extern std::atomic<uint16_t> g_PortResultCode[17];  // main code high byte, sub code low
extern char g_PortSerial[17][21];                   // serial read from the ID table
// 1 after another page's scan rebuilt the port tables: the production page starts only after
// its own scan again (its Start button says so).
extern std::atomic<int> g_PortTablesFromSideScan;
extern std::atomic<int> g_PortProgress[17];

// Run-control switches set by the page's controls and cleared at start-up.
extern int g_DramTestRequested;
extern int g_ForceRomCode;
extern int g_EraseSystemBlock;
extern int g_UpdateTester;
extern int g_LegacyListFlag;

// Older engine: root folder of its daily log ([OPTION] ENABLELOGPATH, empty: "\Log file"), and
// the card-initialisation time-out its steps give the test board, in seconds.
extern char g_ENABLELOGPATH[260];
extern int g_InitCardTimeoutSec;

// TCP auto-handler link: connected, and the ports its last "@START_TEST" asked for.
extern std::atomic<int> g_TcpConnected;
extern int g_TcpRequestedPort[17];

// COM-port controls of default.ini [EXTRA] and the PLC link state.
extern int g_ENABLEPLCSHOW;
extern int g_COMPORTIDX;
extern int g_ENABLECOMPORT;
extern std::atomic<int> g_PlcLinkOpen;

// Pass, fail and test counters of the status bar.
struct RunCounters {
    int pass = 0;
    int fail = 0;
    int test = 0;
};
extern RunCounters g_RunCounters;

extern mp::LocalDateTime g_AppStartTime;

// The production page's scan side (null while no page exists).
extern ScanPage* g_MainDlg;
