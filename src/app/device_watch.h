// Notices that drives came or went, in place of the system's device-change message: the page
// compares a snapshot of the storage layer's disks and drive letters on its timer and raises
// the device-change message on the UI thread when the snapshot differs.
#pragma once

#include <string>

// What the storage layer shows now: which physical drive numbers exist and the type of every
// drive letter. Cheap enough to take once a second.
std::string DeviceSnapshot();

class DeviceWatch {
public:
    // Takes the first snapshot.
    void Reset();
    // True when the snapshot changed since the last call (or Reset).
    bool Changed();

private:
    std::string last_;
};
