// One production job per port: the identity the drive is to receive and the way it is
// reached, filled by the start of a run before the port's worker starts. After that only the
// port's worker and its time-out timer write it.
#pragma once

#include <atomic>
#include <cstdint>

#include "device/drive_handle.h"  // TRANSPORT_TYPE

enum JobState { JOB_IDLE = 0, JOB_RUNNING = 1, JOB_DONE = 2 };

struct PortJob {
    int port = 0;                      // 1..16
    std::atomic<int> state{JOB_IDLE};  // read by the run-done poll without a lock
    std::atomic<int> result{0};        // 1 pass, 0 fail (the worker)
    int timeoutTimer = 0;              // 512 + port
    std::atomic<int> timedOut{0};      // the port's time-out timer fired
    char serial[21] = {};              // 20 characters and the end of the text
    // In a run that writes no identity: the serial the drive reported (its bar code where one
    // was scanned, else the scan's), which its record names. Empty in every other run.
    char recordSerial[21] = {};
    int wwnFromBarcode = 0;
    int modelGiven = 0;  // the model comes from the serial-number indicator
    int wwnFromIndicator = 0;
    int wwnGiven = 0;  // a WWN is to be written (any source or rule)
    int psidGiven = 0;
    int msidGiven = 0;
    char wwn[33] = {};  // 16 hex digits as a rule, up to 32 characters
    char model[41] = {};
    char psid[33] = {};
    TRANSPORT_TYPE transportType{};
    uint8_t ppid[24] = {};  // as the bar-code dialog stores it, no terminator
    char msid[32] = {};     // no terminator when all 32 bytes are used
    void* owner = nullptr;  // the production page

    // Back to a fresh job of this port: empty identity, idle, the port's transport type.
    void Reset(int portNumber, void* page);
};

extern PortJob g_PortJob[17];  // entry = port; entry 0 stays empty

// Resets the sixteen jobs for a new start (every port idle, owned by the page).
void ResetPortJobs(void* page);
// True while any port's job is running.
bool AnyPortJobRunning();
