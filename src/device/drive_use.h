// Who may use a drive. One process-wide table that every user of a drive goes through, so two
// users never interleave their commands on one disk. Three kinds of hold:
//
// Sequence hold (DriveSequenceHold): one vendor command sequence, from the saved command sector
//   to the restored one. Keyed by the disk's identity, so two handles to one disk share it.
//   The holding thread may take it again (a sequence built from sequences); any other thread
//   WAITS until it ends. Different disks never wait for each other.
//
// Action hold (DriveActionHold): a multi-command action on a drive (a page action, a Device
//   Detail analysis, an engineering-window operation or dump, a side tool's port job, a scan's
//   probe of one drive), keyed by port and/or disk identity for its whole length. A second
//   holder of the same port or disk is REFUSED at once and told who holds it; so is any action
//   on a port a run holds. It is not recursive: a pumped click on the holding thread is a
//   second user, refused like any other.
//
// Run hold (DriveRunHold): a production run, the update-CID run or the Clear SMART run owns
//   its ports from Start until its last worker has ended. Refused when an action or another
//   run holds one of the ports; while it holds them, actions on those ports are refused. It
//   may be released from any thread (the last worker's).
//
// Start refuses while AnyDriveActionHeld, then takes its run hold; PortHeldByRun tells a page
// or tool whether a run owns a port. The holds are plain RAII objects: the destructor releases
// what is held.
// A refused user without a refusal text of its own shows kDeviceBusyText.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "device/transport.h"

inline constexpr const char* kDeviceBusyText = "Device is busy";

// The disk a handle has open, as the storage layer names it (cached per handle). A handle whose
// backend cannot tell is its own disk.
std::string DiskIdentityOf(DriveHandle handle);
// Drops the cached identity of a handle that is being closed.
void ForgetDriveHandle(DriveHandle handle);

class DriveSequenceHold {
public:
    // Waits while another thread holds the handle's disk. An invalid handle holds nothing.
    explicit DriveSequenceHold(DriveHandle handle);
    ~DriveSequenceHold();
    DriveSequenceHold(const DriveSequenceHold&) = delete;
    DriveSequenceHold& operator=(const DriveSequenceHold&) = delete;

private:
    std::shared_ptr<struct DriveSequence> sequence_;
};

class DriveActionHold {
public:
    DriveActionHold() = default;
    ~DriveActionHold() { Release(); }
    DriveActionHold(const DriveActionHold&) = delete;
    DriveActionHold& operator=(const DriveActionHold&) = delete;

    // Holds port (1 to 16, 0 for none) and disk (empty for none) for `holder` (a short name
    // such as "Device Detail"). A port given without a disk holds the disk the scan registered
    // at the port (PortDiskIdentity). False when another action holds the port or the disk, or a
    // run holds the port; *current then names that holder. A hold already taken is released
    // first.
    bool TryHold(int port, const std::string& disk, const std::string& holder,
                 std::string* current = nullptr);
    bool TryHoldPort(int port, const std::string& holder, std::string* current = nullptr) {
        return TryHold(port, std::string(), holder, current);
    }
    // Adds the disk of the handle an action has just opened to its hold (a port names a disk
    // only once it is open). False, with the hold unchanged, when another action holds that
    // disk or nothing is held.
    bool AddDisk(const std::string& disk, std::string* current = nullptr);
    void Release();
    bool Held() const { return id_ != 0; }

private:
    unsigned long id_ = 0;
};

class DriveRunHold {
public:
    DriveRunHold() = default;
    ~DriveRunHold() { Release(); }
    DriveRunHold(const DriveRunHold&) = delete;
    DriveRunHold& operator=(const DriveRunHold&) = delete;

    // Holds every port of `ports` (1 to 16) for the run `holder`, or none of them: false when
    // an action or another run holds one of them; *current then names that holder. A hold
    // already taken is replaced by the new one when it is granted and stays as it was when
    // it is refused.
    bool TryHold(const std::vector<int>& ports, const std::string& holder,
                 std::string* current = nullptr);
    // Safe from any thread, and more than once.
    void Release();
    bool Held() const { return id_.load() != 0; }

private:
    std::atomic<unsigned long> id_{0};
};

// Whether any action holds a drive now; *holder names one of them. Holds taken in the name
// `besides` do not count.
bool AnyDriveActionHeld(std::string* holder = nullptr, const std::string& besides = {});
// Whether any run holds ports now; *holder names one of them. This is the one answer to "is a
// run active": every kind of run (button, Space, AutoRun, TCP, PLC, auto test, QC, the side
// tools' runs) takes a DriveRunHold, and every scan trigger asks here.
bool AnyDriveRunHeld(std::string* holder = nullptr);
// Whether an action holds the port now; *holder names it.
bool PortHeldByAction(int port, std::string* holder = nullptr);
// Whether a run holds the port now; *holder names the run.
bool PortHeldByRun(int port, std::string* holder = nullptr);
