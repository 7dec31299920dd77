// State of the main window and the run control that the other subsystems read or write.
// It lives below the engine and configuration libraries because they write and read it too;
// src/app/run_globals.h forwards here.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "device/device_tables.h"

// What core code calls on the production page. The Qt production page implements it; core
// code reaches it through g_MainDlgPtr (null while no page exists, e.g. in a console build).
class IMainPage {
public:
    virtual ~IMainPage() = default;
    virtual void FillConfigList() = 0;
    virtual void RestoreConfigSelection() = 0;
    virtual void ShowConfigSummary(const char* configName) = 0;
    virtual void ShowBypassVolumes() = 0;
    // Stops the page timer with this id (the engine ends a port's progress timer, port + 2,
    // from its own thread: the page hands it to the timer service, which any thread may call).
    virtual void KillPageTimer(int timerId) = 0;
};

extern IMainPage* g_MainDlgPtr;
extern std::atomic<int> g_MpRunActive;        // 1 while a production run is active
extern int g_ListColumnIndex[10];             // list column of each logical column, -1 hidden
extern std::atomic<int> g_PortErrorCode[16];  // by row: step code of the last run, 255 pass
extern std::atomic<int> g_PortErrorSubCode[16];
extern int g_ConfigCurrentIndex;
extern int g_ConfigSelectedIndex;
extern char g_ConfigName[64];
extern uint8_t g_LastScanReply[1024];
extern uint8_t g_RefFlashId[6];
extern int g_CommandLineBuild;

// What the bar-code dialog hands to the next run's port jobs, by port - 1. Fixed sizes: the
// jobs copy them into the drives' identity fields as they are.
extern char g_BarcodeSN[16][64];        // serial numbers (at most 20 characters used)
extern char g_BarcodeWorkOrder[16][6];  // 5-digit work orders
extern char g_BarcodeWWN[16][17];       // 16 hex digits
extern uint8_t g_BarcodePPID[16][24];   // stored word-swapped, no terminator
extern char g_BarcodePSID[16][32];      // no terminator when all 32 bytes are used
extern char g_BarcodeMSID[16][32];
extern int g_BarCodeReady;           // 1 after an accepted Finish of the SN-and-WWN dialog
extern int g_BarcodeSlotFilled[16];  // 1: Finish found a value for the port
extern int g_BarcodeRescanPending;   // the production page rescans before the next run

// The lock around all result-log writing.
extern std::mutex g_LogLock;

// Logical columns of the port list.
enum ListColumn {
    COL_ITEM = 0, COL_PROGRESS, COL_STATUS, COL_CAPACITY, COL_SERIAL, COL_VIDPID,
    COL_FLASH, COL_BADBLOCK, COL_INQUIRY, COL_WRITEPROTECT
};
