// The older engine's per-port object as far as the older transport generation needs it: how the
// port's drive is reached and the main error-code field that a failed vendor write sets. The
// older engine completes the record with its job kinds, step settings and run state.
#pragma once

#include "device/transport.h"

// The job record: handed to the engine by its owner and kept, as copied, inside the engine.
struct TY6395Job {
    // Transport of the port's drive.
    int UsbPipeMode = 0;  // always 0: every command goes through DeviceHandle
    void* ReadPipe = nullptr;
    void* WritePipe = nullptr;
    void* ReadPipe2 = nullptr;
    void* WritePipe2 = nullptr;
    DriveHandle DeviceHandle = kInvalidDriveHandle;
    int CbwLun = 0;

    // Run state.
    int ErrorCode = 0;  // main error code; 200 = the command sector could not be written
};

// One object per port and run; created zero-filled, used by one engine thread.
struct TY6395Test {
    TY6395Job Job;
};

// The main error code left by a vendor write whose command sector could not be written.
constexpr int kLegacyErrorCommandWrite = 200;
