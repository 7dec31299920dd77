// Marks a step's long vendor writes (F1h 28h, F1h 6Bh) on the calling thread for as long as the
// scope lives: the transport then waits 3000 s for them, or the card-initial time-out
// (g_InitCardTimeoutSec) when that is longer. Other ports' commands keep their own time-outs.
#pragma once

#include "app/page_globals.h"
#include "device/device_tables.h"
#include "device/legacy_transport.h"

class LegacyLongWriteScope {
public:
    LegacyLongWriteScope() {
        g_LongVendorWrite = 1;
        g_LegacyLongWriteSeconds = g_InitCardTimeoutSec;
    }
    ~LegacyLongWriteScope() {
        g_LongVendorWrite = 0;
        g_LegacyLongWriteSeconds = 0;
    }
    LegacyLongWriteScope(const LegacyLongWriteScope&) = delete;
    LegacyLongWriteScope& operator=(const LegacyLongWriteScope&) = delete;
};

// A test board's busy timer, switched off again on every path once a step switched it on.
struct LegacyBusyTimerScope {
    explicit LegacyBusyTimerScope(DriveHandle h) : handle(h) {}
    ~LegacyBusyTimerScope() {
        if (on) SetTesterBusyTimer(handle, 0, 0);
    }
    LegacyBusyTimerScope(const LegacyBusyTimerScope&) = delete;
    LegacyBusyTimerScope& operator=(const LegacyBusyTimerScope&) = delete;
    DriveHandle handle;
    bool on = false;
};
