#include "device/drive_handle.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "device/device_tables.h"
#include "device/drive_letters.h"
#include "device/drive_probe.h"
#include "device/drive_use.h"
#include "device/storage_backend.h"
#include "platform/clock.h"
#include "platform/message_sink.h"

namespace {

std::atomic<void (*)()> g_MessagePump{nullptr};

// A drive that does not open at once (a new disk's node while the system probes it, a lock
// another holder still has) is tried again this often, this far apart.
constexpr int kOpenTries = 22;
constexpr uint32_t kOpenRetryMs = 1500;

std::string PathOfDriveId(uint8_t driveId) {
    char path[64];
    if (driveId >= kFirstDriveLetter)
        std::snprintf(path, sizeof(path), "\\\\.\\%c:", driveId);
    else
        std::snprintf(path, sizeof(path), "\\\\.\\PhysicalDrive%d", driveId);
    return path;
}

// The path of a fixed slot's drive: its disk number when the search found one, else the
// interface path the walk recorded.
std::string PathOfFixedSlot(int slot) {
    if (slot < 0 || slot >= kMaxPorts) return "";
    char path[256] = {};
    if (BuildDiskPathFromNumber(path, g_PortDiskNumber[slot + 1])) return path;
    return std::string(g_FixedSlotPath[slot], strnlen(g_FixedSlotPath[slot], 255));
}

// Locks the volume, dismounting it first where asked; false when the lock cannot be taken (a
// file system still mounted, another program holding the disk): the open has failed then, as
// nothing else may write a disk someone else uses.
bool LockDrive(DriveHandle handle, bool dismount) {
    bool locked = handle->Lock();
    if (dismount) {
        handle->Dismount();
        if (!locked) locked = handle->Lock();
    }
    return locked;
}

// What a retrying open by a drive id (a fixed slot in fixed-port mode) reached, judged by the
// ports whose entries name that id.
struct ReachedDisk {
    bool another = false;  // not the disk any of them registered: it took the id since
    bool ours = false;     // the disk a usable port registered: it answered as one of ours
};
ReachedDisk WhatTheIdReached(int driveIdOrSlot, DriveHandle handle) {
    bool registered = false, matched = false, ours = false;
    for (int p = 1; p <= kMaxPorts; ++p) {
        const bool named =
            g_ENABLESORTUSB ? p == driveIdOrSlot + 1 : g_PortDriveId[p] == driveIdOrSlot;
        if (!named) continue;
        // A port whose disk was never described (tables filled by other means) goes by its
        // entry alone.
        const bool described = !PortDiskIdentity(p).empty();
        registered = registered || described;
        if (described && !PortReachesItsDisk(p, handle)) continue;
        matched = matched || described;
        ours = ours || HubConnect[p] == 1;
    }
    return {registered && !matched, ours};
}

void NoteAnotherDisk(const std::string& path) {
    mp::DebugOutput("Drive " + path + " names another disk than at the scan: device gone\n");
}

}  // namespace

DriveHandle OpenDrivePath(const char* path) {
    uint32_t error = 0;
    return OpenDrivePath(path, &error);
}

DriveHandle OpenDrivePath(const char* path, uint32_t* error) {
    const std::string name = path ? path : "";
    auto device = DeviceStorage().Open(name, error);
    if (!device) return kInvalidDriveHandle;
    // A letter reaches only the disk the scan saw with it: another disk that has the letter now
    // is not the drive asked for, and is closed before anything locks or writes it.
    char letter = 0;
    if (mp::ParseLetterPath(name, &letter) && !LetterReachesBoundDisk(letter, device.get())) {
        NoteAnotherDisk(name);
        *error = mp::kErrDeviceGone;
        return kInvalidDriveHandle;
    }
    // A number likewise: once given again it names a disk the scan never checked.
    int number = -1;
    if (mp::ParsePhysicalDrivePath(name, &number) &&
        !NumberReachesBoundDisk(number, device.get())) {
        NoteAnotherDisk(name);
        *error = mp::kErrDeviceGone;
        return kInvalidDriveHandle;
    }
    return device.release();
}

DriveHandle GetHandleID(uint8_t driveId) {
    const std::string path = PathOfDriveId(driveId);
    mp::DebugOutput("GetHandleID");
    mp::DebugOutput("Drive " + path + " handle");
    return OpenDrivePath(path.c_str());
}

DriveHandle OpenDriveById(uint8_t driveId) { return OpenDrivePath(PathOfDriveId(driveId).c_str()); }

int CloseDriveHandle(DriveHandle handle) {
    if (handle == kInvalidDriveHandle) return 0;
    ForgetDriveHandle(handle);  // a later handle may get the same address
    delete handle;
    return 1;
}

int BuildDiskPathFromNumber(char* pathOut, int diskNumber) {
    if (diskNumber < 0 || diskNumber >= kMaxDisks) return 0;
    char path[256];
    const uint8_t entry = g_DiskLetter[diskNumber];
    if (entry >= kFirstDriveLetter)
        std::snprintf(path, sizeof(path), "\\\\.\\%c:", entry);
    else
        std::snprintf(path, sizeof(path), "\\\\.\\PhysicalDrive%d", entry);
    std::memcpy(pathOut, path, std::strlen(path) + 1);
    return 1;
}

namespace {

// The port's registered disk under the number it has now, when its entry no longer names it
// (letters move as disks come and go); invalid when it has left.
DriveHandle FollowPortDisk(int port) {
    const std::string identity = PortDiskIdentity(port);
    const int number = DiskNumberOfIdentity(identity);
    if (number < 0) return kInvalidDriveHandle;
    const DriveHandle h = OpenDrivePath(PathOfDriveId(static_cast<uint8_t>(number)).c_str());
    if (h != kInvalidDriveHandle && DescribedDiskIdentity(h) == identity) return h;
    CloseDriveHandle(h);
    return kInvalidDriveHandle;
}

}  // namespace

int OpenPortDrive(int port, DriveHandle* handleOut, int lock) {
    *handleOut = kInvalidDriveHandle;
    if (port < 1 || port > kMaxPorts) return 0;
    const std::string path =
        g_ENABLESORTUSB ? PathOfFixedSlot(port - 1) : PathOfDriveId(g_PortDriveId[port]);
    DriveHandle h = OpenDrivePath(path.c_str());
    // The entry reaches only the disk its scan registered (also one a scan kept for a page that
    // held it): another disk under the same letter or number is left as it is, and the port
    // follows its own disk to the number it has now. The dismount below is then for a disk that
    // answered as ours.
    if (h == kInvalidDriveHandle || !PortReachesItsDisk(port, h)) {
        if (h != kInvalidDriveHandle) NoteAnotherDisk(path);
        CloseDriveHandle(h);
        h = PortDiskIdentity(port).empty() ? kInvalidDriveHandle : FollowPortDisk(port);
        if (h == kInvalidDriveHandle) return 0;
    }
    if (lock == 1 && !LockDrive(h, HubConnect[port] == 1)) {
        CloseDriveHandle(h);
        return 0;
    }
    *handleOut = h;
    return 1;
}

bool PortNamesAnotherDisk(int port) {
    if (port < 1 || port > kMaxPorts) return false;
    const std::string path =
        g_ENABLESORTUSB ? PathOfFixedSlot(port - 1) : PathOfDriveId(g_PortDriveId[port]);
    uint32_t error = 0;
    const DriveHandle h = OpenDrivePath(path.c_str(), &error);
    if (h != kInvalidDriveHandle) {
        CloseDriveHandle(h);
        return false;
    }
    if (error == mp::kErrDeviceGone) return true;
    // Its disk has left and another sits in its place (its ATA or USB port).
    const std::string identity = PortDiskIdentity(port);
    mp::DiskDescription there;
    return !identity.empty() && DiskNumberOfIdentity(identity) < 0 &&
           DiskNumberAtPlace(PlaceOfIdentity(identity), &there) >= 0;
}

bool PortDriveChanged(int port) {
    if (port < 1 || port > kMaxPorts) return false;
    const std::string identity = PortDiskIdentity(port);
    return !identity.empty() && DiskNumberOfIdentity(identity) < 0 && PortNamesAnotherDisk(port);
}

DiskBack TakeDiskBackAtItsPlace(int port, DriveHandle former, uint8_t transportType,
                                DriveHandle* out) {
    *out = kInvalidDriveHandle;
    mp::DiskDescription was, now;
    if (former == kInvalidDriveHandle || !former->Describe(&was) || was.place.empty())
        return DiskBack::kNothingYet;
    const int number = DiskNumberAtPlace(was.place, &now);
    // Nothing there yet, or still the device the port had (it answers again by itself).
    if (number < 0 || now.identity == was.identity) return DiskBack::kNothingYet;
    // A disk some other port registered moved here: a swap between sockets is no reset.
    for (int p = 1; p <= kMaxPorts; ++p)
        if (p != port && PortDiskIdentity(p) == now.identity) return DiskBack::kRefused;
    if (now.system) return DiskBack::kRefused;
    const DriveHandle h = OpenDrivePath(PathOfDriveId(static_cast<uint8_t>(number)).c_str());
    if (h == kInvalidDriveHandle) return DiskBack::kNothingYet;  // its node is still being made
    if (DescribedDiskIdentity(h) != now.identity) {
        CloseDriveHandle(h);
        return DiskBack::kNothingYet;
    }
    // Only a drive that answers as one of our controllers is taken: anything else there is left
    // exactly as it is, unlocked and mounted.
    uint8_t reply[1024];
    if (!Inquiry_And_ReadFlashID(h, reply, sizeof reply, transportType) || !LockDrive(h, true)) {
        CloseDriveHandle(h);
        return DiskBack::kRefused;
    }
    // The port's opens follow this identity to its number from now on (its entry still names
    // what the scan saw).
    if (port >= 1 && port <= kMaxPorts) SetPortDiskIdentity(port, now.identity);
    mp::DebugOutput("Drive " + was.place + " came back as a new device: " + now.node + "\n");
    *out = h;
    return DiskBack::kOpened;
}

int ClosePortDrive(int port, DriveHandle handle, int unlock) {
    if (handle == kInvalidDriveHandle) return 0;
    if (unlock == 1) {
        if (port >= 1 && port <= kMaxPorts && HubConnect[port] == 1) handle->IsMounted();
        handle->Unlock();
    }
    return CloseDriveHandle(handle);
}

int OpenDriveWithRetry(int driveIdOrSlot, DriveHandle* handleOut) {
    *handleOut = kInvalidDriveHandle;
    const std::string path = g_ENABLESORTUSB ? PathOfFixedSlot(driveIdOrSlot)
                                             : PathOfDriveId(static_cast<uint8_t>(driveIdOrSlot));
    for (int attempt = 1; attempt <= kOpenTries; ++attempt) {
        const DriveHandle h = OpenDrivePath(path.c_str());
        if (h != kInvalidDriveHandle) {
            const ReachedDisk reached = WhatTheIdReached(driveIdOrSlot, h);
            if (reached.another) {
                // Waiting does not bring the registered disk back under this name.
                NoteAnotherDisk(path);
                CloseDriveHandle(h);
                return 0;
            }
            if (LockDrive(h, reached.ours)) {
                *handleOut = h;
                return 1;
            }
            CloseDriveHandle(h);
        }
        mp::SleepMs(kOpenRetryMs);
    }
    return 0;
}

DriveHandle OpenDrivePathWithRetry(const char* path, bool refusedIsFinal) {
    for (int attempt = 1; attempt <= kOpenTries; ++attempt) {
        uint32_t error = 0;
        const DriveHandle h = OpenDrivePath(path, &error);
        if (h != kInvalidDriveHandle) return h;
        if (refusedIsFinal && error == mp::kErrAccessDenied) break;
        mp::SleepMs(kOpenRetryMs);
    }
    return kInvalidDriveHandle;
}

int UnlockAndCloseDrive(DriveHandle handle) {
    if (handle != kInvalidDriveHandle) {
        handle->IsMounted();
        handle->Unlock();
        CloseDriveHandle(handle);
    }
    return 1;
}

int GetDeviceNumberOfPath(const char* path) {
    return path ? DeviceStorage().DeviceNumberOfPath(path) : -1;
}

int QueryStorageDeviceDescriptor(DriveHandle handle, uint8_t* out40) {
    if (handle == kInvalidDriveHandle) return 0;
    mp::StorageDescriptor d;
    if (!handle->QueryDescriptor(&d)) return 0;
    std::memset(out40, 0, 40);
    out40[0] = 40;  // Version
    out40[4] = 40;  // Size
    out40[11] = d.commandQueueing;
    out40[28] = d.busType;
    return 1;
}

int QueryBusType(DriveHandle handle, int* busTypeOut, uint8_t* descriptorOut40) {
    uint8_t local[40];
    uint8_t* d = descriptorOut40 ? descriptorOut40 : local;
    if (!QueryStorageDeviceDescriptor(handle, d)) return 0;
    *busTypeOut = d[28];
    return 1;
}

uint8_t QueryTransportType(DriveHandle handle) {
    uint8_t type = TRANSPORT_SCSI;
    uint8_t d[40] = {};
    const int ok = QueryStorageDeviceDescriptor(handle, d);
    // A USB bridge that reports command queueing needs SAT pass-through.
    if (ok && d[28] == 7 && d[11] == 1) type = TRANSPORT_SAT;
    if (g_ENABLEPATAPASSTHROUGHUDMA) type = TRANSPORT_ATA;
    char line[128];
    std::snprintf(line, sizeof(line),
                  "BusType: ( %d )  CommandQueueing: ( %d )  u08Tester: (%d)-----------\n", d[28],
                  d[11], type);
    mp::DebugOutput(line);
    return type;
}

int PumpMessages() {
    if (auto pump = g_MessagePump.load()) pump();
    return 0;
}

void SetMessagePump(void (*pump)()) { g_MessagePump = pump; }
