#include "device/drive_probe.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/drive_letters.h"
#include "device/drive_use.h"
#include "device/flash_info.h"
#include "device/sector_io.h"
#include "device/vendor_commands.h"
#include "device/vendor_protocol.h"
#include "device/vendor_tunnel.h"
#include "platform/clock.h"
#include "platform/message_sink.h"

namespace {

// The maker's three-letter prefix as boards and bridges report it.
constexpr char kMakerLower[] = "tyx";
constexpr char kMakerUpper[] = "TYX";

std::string LetterPath(char letter) {
    char path[16];
    std::snprintf(path, sizeof(path), "\\\\.\\%c:", letter);
    return path;
}

std::string NumberPath(int number) {
    char path[32];
    std::snprintf(path, sizeof(path), "\\\\.\\PhysicalDrive%d", number);
    return path;
}

// The final error (time-out 121, device gone 55) the probe on this thread met, 0 none. A drive
// that lets one command run into its time-out is asked nothing more by the probe: a drive that
// never answers costs a scan one time-out, not one per probe step.
thread_local uint32_t t_ProbeStop = 0;

// Notes the command's status; true when it ended that way.
bool NoteProbeStatus(const TransportStatus& st) {
    const bool final = st.ioctlOk == 0 && IsFinalError(st.lastError);
    if (final && t_ProbeStop == 0) t_ProbeStop = st.lastError;
    return final;
}

bool ProbeStopped() { return t_ProbeStop != 0; }

int Cdb16In(DriveHandle h, const uint8_t* cdb, uint8_t* buffer, uint32_t length, uint32_t timeout) {
    TransportStatus st;
    const int ok = SPTISSD_ReadCMD(&st, cdb, 16, length, buffer, timeout, h);
    NoteProbeStatus(st);
    return ok;
}

// A board or bridge drive without a letter gets one once Windows has mounted it: rebuild the
// tables and reopen by the letter. Returns the new handle, or invalid (the old one closed).
DriveHandle ReopenByLetter(DriveHandle h, int diskNumber, uint8_t* driveId) {
    mp::SleepMs(200);
    RebuildDriveLetterTables();
    if (diskNumber < 0 || diskNumber >= kMaxDisks || g_DiskLetter[diskNumber] < 'C') {
        CloseDriveHandle(h);
        return kInvalidDriveHandle;
    }
    CloseDriveHandle(h);
    *driveId = g_DiskLetter[diskNumber];
    return OpenDrivePath(LetterPath(static_cast<char>(*driveId)).c_str());
}

// Registers a board or bridge drive at its port and reads its flash information.
void RegisterBoardDrive(DriveHandle h, int port, bool usable, bool needsRestart, uint8_t driveId,
                        uint8_t* reply) {
    g_PortDeviceFound[port] = 1;
    ++g_FoundDeviceCount;
    HubConnect[port] = usable ? 1 : 0;
    if (HubConnect[port] == 1 && needsRestart && !RestartBridgeDevice(h, 0)) HubConnect[port] = 0;
    g_PortDriveId[port] = driveId;
    if (HubConnect[port] == 1 &&
        (ProbeStopped() || !Inquiry_And_ReadFlashID(h, reply, 1024, TRANSPORT_SCSI)))
        HubConnect[port] = 0;
}

// Why the last lock this thread wanted was refused, 0 when it was not: kProbeHeldElsewhere for
// a disk that had answered as ours, kProbeHeldUnknown for one that had not. The scan names it.
thread_local int t_LockRefused = 0;

// Locks the volume, dismounting first what is mounted of it. False when the lock cannot be
// taken: another program holds the disk, and nothing of ours may write it. The lock wanted is
// let go again then.
bool LockAndDismount(DriveHandle h) {
    const bool locked = h->Lock();
    h->Dismount();
    t_LockRefused = 0;
    if (locked || h->Lock()) return true;
    h->Unlock();
    t_LockRefused = kProbeHeldElsewhere;
    return false;
}

// Whether another program holds the disk open exclusively: the exclusive open is refused. The
// open wanted is let go at once; of a disk nobody holds (and no file system of it mounted) that
// changes nothing.
bool HeldByAnotherProgram(DriveHandle h) {
    const bool granted = h->Lock();
    h->Unlock();
    return !granted;
}

// A disk with a mounted file system, or one the system holds (device-mapper, md, swap) or
// stands on, cannot be a blank drive of ours: the probe sends it nothing beyond the plain
// commands any disk answers.
bool ProbeMustLeaveAlone(DriveHandle h) {
    mp::DiskDescription disk;
    return h->Describe(&disk) && (disk.mounted || disk.held || disk.system);
}

// A disk without our controller refuses the vendor ATA command (ABORTED COMMAND; a bridge that
// does not pass it on, ILLEGAL REQUEST): asking again would only land more commands in whatever
// the disk is doing.
bool RefusedTheCommand(const TransportStatus& st) {
    const uint8_t key = st.senseByte2 & 0x0F;
    return st.ioctlOk == 1 && st.scsiStatus == 2 && (key == 0x0B || key == 0x05);
}

// Up to five tries of the flash-ID read, the buffer zeroed before each; a time-out or a gone
// device ends them, and with stopOnRefusal a refused command too.
int RetryFlashIdRead(TransportStatus* status, DriveHandle handle, uint8_t* buffer, uint32_t length,
                     uint8_t transportType, bool stopOnRefusal) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::memset(buffer, 0, length);
        if (ReadFlashID(status, handle, buffer, length, transportType)) return 1;
        if (IsFinalError(status->lastError)) break;
        if (stopOnRefusal && RefusedTheCommand(*status)) break;
    }
    return 0;
}

void CopySwapped(const uint8_t* identify, int firstWord, int words, uint8_t* out) {
    for (int w = 0; w < words; ++w) {
        out[2 * w] = identify[2 * (firstWord + w) + 1];
        out[2 * w + 1] = identify[2 * (firstWord + w)];
    }
}

}  // namespace

int RetryToReadFlashID(TransportStatus* status, DriveHandle handle, uint8_t* buffer,
                       uint32_t length, uint8_t transportType) {
    return RetryFlashIdRead(status, handle, buffer, length, transportType, false);
}

int Inquiry_And_ReadFlashID(DriveHandle handle, uint8_t* replyOut, uint32_t length,
                            uint8_t transportType) {
    if (handle == kInvalidDriveHandle) {
        mp::DebugOutput("[Inquiry_And_ReadFlashID]: Device handle is not valid\n");
        return 0;
    }
    // A disk that does not answer as one of our controllers is left exactly as it was: its file
    // systems stay mounted (an unmount on this system lasts) and nothing locks it. The guard
    // reads show the vendor-mode signature without any lock; in signed mode the vendor ATA
    // command of the flash-ID read is what answers, and it writes no sector.
    TransportStatus st{};
    uint8_t reply[1024];
    int ok = 0;
    if (g_Fennix) {
        // That command carries data to the drive and lands in whatever another holder is doing
        // with it, so it goes only to a disk that may be ours, and only once the exclusive open
        // is taken: of an unmounted disk that changes nothing and is let go at once, and a disk
        // another program holds refuses it before anything is sent.
        if (ProbeMustLeaveAlone(handle)) return 0;
        if (!handle->Lock()) {
            handle->Unlock();
            t_LockRefused = kProbeHeldUnknown;
            return 0;
        }
        ok = RetryFlashIdRead(&st, handle, reply, sizeof(reply), transportType, true);
        if (!ok) {
            NoteProbeStatus(st);
            handle->Unlock();
            return 0;
        }
        handle->Dismount();  // it answered as ours
    } else {
        // The guard reads write nothing; the flash-ID command does, and only under the lock.
        if (!TYX_CMD_START(&st, handle, transportType)) {
            NoteProbeStatus(st);
            return 0;
        }
        if (!LockAndDismount(handle)) return 0;
        ok = RetryToReadFlashID(&st, handle, reply, sizeof(reply), transportType);
        if (!ok) NoteProbeStatus(st);
    }
    if (g_Fennix) {
        // The ATA-command path never runs the signature check of the sector path. The check
        // judges this drive alone: what a drive probed before it left must not decide.
        g_ControllerGeneration = -1;
        uint8_t sector[512] = {};
        TransportStatus ignored{};
        ReadLBA(&ignored, handle, vendor::kCommandLba, 0, sector, 512, 30, transportType);
        const int mode = reply[4];
        SetControllerGeneration(mode, (mode == 2 || mode == 4) ? reply : sector);
    }
    handle->Unlock();
    handle->IsMounted();
    if (ok && replyOut) std::memcpy(replyOut, reply, length < 1024 ? length : 1024);
    return ok;
}

int IsLedBoard(DriveHandle handle) {
    const uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
    uint8_t reply[36] = {};
    uint8_t status = 0xFF;
    if (!SendBufferedToTarget(cdb, 6, 36, reply, 30, 1, handle, &status) || status != 0) return 0;
    return std::memcmp(reply + 5, kMakerLower, 3) == 0 && reply[12] == 'R' && reply[13] == 'D' &&
           reply[14] == '3' && reply[16] == 'L' && reply[17] == 'E' && reply[18] == 'D';
}

int IsTesterBoard(DriveHandle handle) {
    if (g_ENABLEPATAPASSTHROUGHUDMA) return 0;
    const uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
    uint8_t reply[36] = {};
    TransportStatus st;
    SPTISSD_ReadCMD(&st, cdb, 6, 36, reply, 5, handle);
    NoteProbeStatus(st);
    // The LED fixture answers with the same prefix; it is not a board.
    return std::memcmp(reply + 5, kMakerLower, 3) == 0 && reply[12] != 'R' && reply[13] != 'D' &&
           reply[14] != '3';
}

int IsGenesysBridge(DriveHandle handle) {
    // The long INQUIRY below makes many USB sticks stall (the system itself never asks them for
    // more than 36 bytes), and a stick reset or dropped takes its mounted file system along.
    // The scan asks it only of a disk no other program holds exclusively.
    if (ProbeMustLeaveAlone(handle)) return 0;
    if (QueryTransportType(handle) != TRANSPORT_SCSI) return 0;
    const uint8_t cdb[6] = {0x12, 0, 0, 0x55, 0x2E, 0};
    static thread_local uint8_t reply[21806];
    std::memset(reply, 0, sizeof(reply));
    TransportStatus st;
    const int ok = SPTISSD_ReadCMD(&st, cdb, 6, sizeof(reply), reply, 5, handle);
    NoteProbeStatus(st);
    if (!ok) return 0;
    if (reply[44] == 'H') return 1;
    return std::memcmp(reply + 8, "Genesys", 7) == 0 && reply[32] >= 'N' && reply[32] <= 'Z';
}

int Send_Genesys_ScanDevice(DriveHandle handle, uint8_t* replyOut, uint32_t length) {
    if (handle == kInvalidDriveHandle) {
        mp::DebugOutput("[Send_Genesys_ScanDevice]: CreateHandle failed");
        return 0;
    }
    uint8_t cdb[16] = {0xF8, 0xFF};
    cdb[11] = 1;
    uint8_t reply[512] = {};
    if (!Cdb16In(handle, cdb, reply, 512, 30) || std::memcmp(reply + 128, kMakerUpper, 3) != 0)
        return 0;
    std::memcpy(replyOut, reply, length < 512 ? length : 512);
    return 1;
}

int IdentifyTesterBoard(DriveHandle handle, uint8_t* reply512) {
    uint8_t cdb[16] = {0xF0, 0x83};
    cdb[6] = cdb[11] = cdb[15] = 1;
    std::memset(reply512, 0, 512);
    if (Cdb16In(handle, cdb, reply512, 512, 10) && reply512[30] == 0x55 && reply512[31] == 0xAA) {
        g_TesterBoardKind = 0;
        return 1;
    }
    uint8_t other[16] = {0xF8, 0x00};
    other[11] = 1;
    uint8_t reply[512] = {};
    if (Cdb16In(handle, other, reply, 512, 10) && std::memcmp(reply, kMakerUpper, 3) == 0)
        g_TesterBoardKind = 1;
    return 0;
}

void ReadTesterBoardFlags(DriveHandle handle) {
    g_BridgeIoMode = 0;
    g_TesterFeatureFlag = 0;
    uint8_t cdb[16] = {0xF0, 0x02};
    cdb[11] = 1;
    uint8_t reply[512] = {};
    Cdb16In(handle, cdb, reply, 512, 30);
    if (reply[497] == 8) g_BridgeIoMode = 1;
    if (reply[511] == 1) g_TesterFeatureFlag = 1;
}

int RestartBridgeDevice(DriveHandle handle, int pause) {
    uint8_t first = 0, second = 0;
    uint32_t wait = 0;
    if (g_AttachKind == ATTACH_TESTER_BOARD) {
        first = 2;
        second = 0;
        wait = 3000;
    } else if (g_AttachKind == ATTACH_GENESYS_BRIDGE) {
        first = 0;
        second = 1;
        wait = 1500;
    }
    if (g_AttachKind == ATTACH_TESTER_BOARD || g_AttachKind == ATTACH_GENESYS_BRIDGE) {
        uint8_t cdb[16] = {0x1B};
        TransportStatus st;
        cdb[4] = first;
        SPTISSD_ReadCMD(&st, cdb, 16, 0, nullptr, 30, handle);
        if (NoteProbeStatus(st)) return 0;
        if (pause) mp::SleepMs(wait);
        cdb[4] = second;
        SPTISSD_ReadCMD(&st, cdb, 16, 0, nullptr, 30, handle);
        if (NoteProbeStatus(st)) return 0;
    }
    for (int i = 0; i < 100; ++i) {
        TransportStatus st;
        if (TestUnitReady(&st, handle)) return 1;
        // A unit that lets its check run into the time-out, or has gone, would hold the scan a
        // hundred time-outs long.
        if (NoteProbeStatus(st)) return 0;
        mp::SleepMs(100);
    }
    return 0;
}

int SendLedBoardCommand(const char* devicePath, const uint8_t* command6) {
    DriveHandle h = OpenDrivePath(devicePath);
    if (h == kInvalidDriveHandle) return 0;
    const int ok = SendBufferedToTarget(command6, 6, 0, nullptr, 30, 1, h, nullptr);
    CloseDriveHandle(h);
    return ok;
}

int CheckTesterBoardOfDrive(uint8_t driveId, uint8_t* reply512) {
    DriveHandle h = GetHandleID(driveId);
    if (h == kInvalidDriveHandle) return 0;
    const int ok = IdentifyTesterBoard(h, reply512);
    CloseDriveHandle(h);
    return ok;
}

namespace {
std::atomic<int> g_ProbeOpenFailed[kMaxDisks];
}

std::atomic<int> g_AcceptedDriveCount{0};

int ProbeOpenFailed(int diskOrSlot) {
    return diskOrSlot >= 0 && diskOrSlot < kMaxDisks ? g_ProbeOpenFailed[diskOrSlot].load() : 0;
}

namespace {

// A drive that let a probe command run into its time-out before it told what it is: its socket
// is the port it would have had, unless another drive has that port.
void RegisterSilentDrive(int port, uint8_t driveId, int diskNumber) {
    if (port < 1 || port > kMaxPorts || g_PortDeviceFound[port]) return;
    g_PortDeviceFound[port] = 1;
    ++g_FoundDeviceCount;
    HubConnect[port] = 0;
    g_PortDriveId[port] = driveId;
    g_PortDiskNumber[port] = diskNumber;
}

}  // namespace

int ScanSingleUsbDevice(int diskOrSlot, char letter, int proposedPort, uint8_t* replyOut) {
    (void)letter;  // the tables name the letter; the argument is kept for the callers
    const bool indexed = diskOrSlot >= 0 && diskOrSlot < kMaxDisks;
    if (indexed) g_ProbeOpenFailed[diskOrSlot] = 0;
    if (indexed && g_DriveBusy[diskOrSlot]) return 0;
    t_LockRefused = 0;
    t_ProbeStop = 0;
    std::string path;
    uint8_t driveId = 0;
    int diskNumber = diskOrSlot;
    if (g_ENABLESORTUSB) {
        if (diskOrSlot < 0 || diskOrSlot >= kMaxPorts || g_FixedSlotPresent[diskOrSlot] != 1)
            return 0;
        char built[256] = {};
        diskNumber = g_PortDiskNumber[diskOrSlot + 1];
        path = BuildDiskPathFromNumber(built, diskNumber)
                   ? built
                   : std::string(g_FixedSlotPath[diskOrSlot],
                                 strnlen(g_FixedSlotPath[diskOrSlot], 255));
        driveId = static_cast<uint8_t>(diskOrSlot);
    } else {
        if (diskOrSlot < 0 || diskOrSlot >= kMaxDisks) return 0;
        if (g_DiskLetter[diskOrSlot] >= 'C') {
            driveId = g_DiskLetter[diskOrSlot];
            path = LetterPath(static_cast<char>(driveId));
        } else {
            driveId = static_cast<uint8_t>(diskOrSlot);
            path = NumberPath(diskOrSlot);
        }
    }
    DriveHandle h = OpenDrivePath(path.c_str());
    // A disk that is there but does not open yet (the system still probing a new disk) is
    // tried again as the run's opens are; one that never opens is reported, not dropped.
    if (h == kInvalidDriveHandle && GetDeviceNumberOfPath(path.c_str()) >= 0) {
        h = OpenDrivePathWithRetry(path.c_str(), true);
        if (h == kInvalidDriveHandle && diskOrSlot >= 0 && diskOrSlot < kMaxDisks)
            g_ProbeOpenFailed[diskOrSlot] = 1;
    }
    if (h == kInvalidDriveHandle) return 0;
    // The probe's commands must not reach a drive another user is working on (an engineering
    // window's dump, a page action): such a disk is passed over like a busy one.
    DriveActionHold probe;
    if (!probe.TryHold(0, DiskIdentityOf(h), kScanProbeHolder)) {
        CloseDriveHandle(h);
        return 0;
    }
    // Nor may they reach a disk another program holds exclusively: nothing tells whether it is
    // one of ours, and any command would land in whatever that program does with it. A mounted
    // disk refuses that open anyway; it is asked as before, and never written unless it answers
    // as ours.
    if (!ProbeMustLeaveAlone(h) && HeldByAnotherProgram(h)) {
        if (indexed) g_ProbeOpenFailed[diskOrSlot] = kProbeHeldUnknown;
        CloseDriveHandle(h);
        return 0;
    }
    if (diskNumber < 0) diskNumber = h->DeviceNumber();

    uint8_t reply[1024] = {};
    uint8_t board[512] = {};
    int port = 0;
    bool direct = false;
    if (IsTesterBoard(h) && !ProbeStopped() && IdentifyTesterBoard(h, board)) {
        g_AttachKind = ATTACH_TESTER_BOARD;
        ReadTesterBoardFlags(h);
        port = board[29];
        if (driveId < 'C') {
            h = ReopenByLetter(h, diskNumber, &driveId);
            if (h == kInvalidDriveHandle) return 0;
        }
        if (g_ENABLE_PORT_MAPPING) {
            // The mapping holds ports 1 to 16; any other report has no place in the tables.
            if (port < 1 || port > kMaxPorts) {
                CloseDriveHandle(h);
                return 0;
            }
            port = g_TesterPortMap[port];
        }
        if (port == 0) g_BoardPortNonZero = 0;
        if (port < 1 || port > kMaxPorts) port = 1;
        RegisterBoardDrive(h, port, board[12] != 0, board[26] == 0, driveId, reply);
    } else if (uint8_t scan[512] = {};
               !ProbeStopped() && IsGenesysBridge(h) && Send_Genesys_ScanDevice(h, scan, 512)) {
        g_AttachKind = ATTACH_GENESYS_BRIDGE;
        g_BridgeIoMode = 2;
        port = (g_ForceGenesys4Port ? (scan[0] & 3) : scan[0]) + 1;
        // A bridge that reports a port the tables do not hold is not taken.
        if (port < 1 || port > kMaxPorts) {
            CloseDriveHandle(h);
            return 0;
        }
        if (driveId < 'C') {
            h = ReopenByLetter(h, diskNumber, &driveId);
            if (h == kInvalidDriveHandle) return 0;
        }
        RegisterBoardDrive(h, port, scan[36] == 0, scan[8] == 0, driveId, reply);
    } else if (ProbeStopped()) {
        // It stopped answering before it told what it is.
        CloseDriveHandle(h);
        if (t_ProbeStop != kErrorTimeout) return 0;
        if (indexed) g_ProbeOpenFailed[diskOrSlot] = kProbeSilent;
        RegisterSilentDrive(g_ENABLESORTUSB ? diskOrSlot + 1 : proposedPort, driveId, diskNumber);
        return 0;
    } else {
        direct = true;
        uint8_t type = TRANSPORT_SCSI;
        if (!g_ENABLEPATAPASSTHROUGHUDMA) {
            CloseDriveHandle(h);
            h = OpenDrivePath(path.c_str());
            if (h == kInvalidDriveHandle) return 0;
            type = QueryTransportType(h);
        }
        port = g_ENABLESORTUSB ? diskOrSlot + 1 : proposedPort;
        if (port < 1 || port > kMaxPorts) {
            CloseDriveHandle(h);
            return 0;
        }
        // A drive that does not answer registers nothing: the proposed port may be another
        // drive's already (a side page's walk proposes without skipping the ports its boards
        // reported), and its entry stays that drive's.
        if (!Inquiry_And_ReadFlashID(h, reply, 1024, type)) {
            CloseDriveHandle(h);
            if (t_LockRefused && indexed) g_ProbeOpenFailed[diskOrSlot] = t_LockRefused;
            if (t_ProbeStop == kErrorTimeout && !t_LockRefused) {
                // It answered what it is, then let its flash information run into the time-out.
                if (indexed) g_ProbeOpenFailed[diskOrSlot] = kProbeSilent;
                RegisterSilentDrive(port, driveId, diskNumber);
            }
            return 0;
        }
        g_AttachKind = ATTACH_DIRECT;
        g_PortDeviceFound[port] = 1;
        ++g_FoundDeviceCount;
        HubConnect[port] = 1;
        g_PortDriveId[port] = driveId;
        g_PortTransportType[port] = type;
    }
    const std::string identity = DescribedDiskIdentity(h);
    CloseDriveHandle(h);
    if (HubConnect[port] == 0) {
        if (t_ProbeStop == kErrorTimeout && indexed) g_ProbeOpenFailed[diskOrSlot] = kProbeSilent;
        return 0;
    }
    const int generation = g_ControllerGeneration;
    if (generation != vendor::kGenerationOld && generation != vendor::kGenerationNew) {
        if (direct) g_PortDeviceFound[port] = 0;
        HubConnect[port] = 0;
        return 0;
    }
    if (replyOut) std::memcpy(replyOut, reply, 1024);
    g_PortDiskNumber[port] = diskNumber;
    SetPortDiskIdentity(port, identity);
    ++g_AcceptedDriveCount;
    return port;
}

int Send_Inquiry_XP(int driveIdOrSlot) { return Send_Inquiry_XP(driveIdOrSlot, nullptr); }

int Send_Inquiry_XP(int driveIdOrSlot, bool* lockRefused) {
    if (lockRefused) *lockRefused = false;
    mp::DebugOutput("Send_Inquiry_XP");
    DriveHandle h = kInvalidDriveHandle;
    if (g_ENABLESORTUSB) {
        if (driveIdOrSlot < 0 || driveIdOrSlot >= kMaxPorts) return 0;
        char path[256] = {};
        if (!BuildDiskPathFromNumber(path, g_PortDiskNumber[driveIdOrSlot + 1]))
            std::snprintf(path, sizeof(path), "%.254s", g_FixedSlotPath[driveIdOrSlot]);
        mp::DebugOutput(std::string("DiskName = ") + path + "\n");
        h = OpenDrivePath(path);
    } else {
        h = GetHandleID(static_cast<uint8_t>(driveIdOrSlot));
    }
    if (h == kInvalidDriveHandle) return 0;
    const uint8_t type = QueryTransportType(h);
    TransportStatus st{};
    int result = 0;
    {
        // One sequence on the disk, as a vendor command is: another user's guard reads or block
        // in between would make the controller answer the wrong command.
        DriveSequenceHold sequence(h);
        // Locked and dismounted only once it answered as ours; a lock another program keeps
        // from us ends the query before it writes.
        const bool ours = TYX_CMD_START(&st, h, type);
        const bool locked = ours && LockAndDismount(h);
        if (lockRefused) *lockRefused = ours && !locked;
        if (locked) {
            mp::DebugOutput("TYX device");
            // A vendor command like every other: the sector its block goes to is saved first,
            // and a drive that stores the block as plain data gets that sector back and has not
            // answered.
            uint8_t reply[1024];
            result = ReadFlashID(&st, h, reply, sizeof reply, type);
            if (!result) mp::DebugOutput("TYXWritesector Vendor Command Fail");
            h->Unlock();
            h->IsMounted();
        }
    }
    CloseDriveHandle(h);
    return result;
}

int IsVendorDevicePath(const char* diskInterfacePath) {
    const int number = GetDeviceNumberOfPath(diskInterfacePath);
    char path[256];
    if (!BuildDiskPathFromNumber(path, number)) return 0;
    DriveHandle h = OpenDrivePath(path);
    if (h == kInvalidDriveHandle) return 0;
    TransportStatus st{};
    const int ok = TYX_CMD_START(&st, h, QueryTransportType(h));
    CloseDriveHandle(h);
    return ok;
}

int ReadSuperBlockBadTable(TransportStatus* status, DriveHandle handle,
                           const uint8_t* parameterPage, uint8_t* out512) {
    const uint16_t block = static_cast<uint16_t>(parameterPage[32] | parameterPage[33] << 8);
    const uint16_t page = static_cast<uint16_t>(parameterPage[129] + 1);
    uint8_t buffer[1024];
    const int ok = ReadISPBlock(status, handle, block, page, 0, 0x11, buffer, sizeof(buffer),
                                QueryTransportType(handle));
    std::memcpy(out512, buffer, 512);
    return ok;
}

void GetIdentifySerial(const uint8_t* identify, char* out20) {
    CopySwapped(identify, 10, 10, reinterpret_cast<uint8_t*>(out20));
}
void GetIdentifyModel(const uint8_t* identify, char* out40) {
    CopySwapped(identify, 27, 20, reinterpret_cast<uint8_t*>(out40));
}
void GetIdentifyFirmware(const uint8_t* identify, char* out8) {
    CopySwapped(identify, 23, 4, reinterpret_cast<uint8_t*>(out8));
}
void GetIdentifyVendorWords(const uint8_t* identify, uint8_t* out124) {
    CopySwapped(identify, 129, 62, out124);
}
void GetIdentifyWWN(const uint8_t* identify, uint8_t* out16) {
    CopySwapped(identify, 108, 8, out16);
}
