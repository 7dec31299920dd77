// Real-kernel cases of the Linux storage backend, run by scripts/test-kernel inside the QEMU
// disk harness (its disks are found by their sysfs place). Each case prints PASS or FAIL lines;
// the exit code is the number of failures (capped at 100), 2 for a usage error.
// Usage: mp_kernel_cases with one of
//   number <place> | name <place> | reads | ata-status | refused <place> <free place>
//   | scan-mounted <place> <mountpoint> | timeout <place> | unplug <place> <device id>
//   | letter <lettered place> <place that sorts before it> <mountpoint> | exclusive <place>
//   | format-held <place> <what holds it> | probe-exclusive <place>
//   | format-swap <drive place> <operator disk place> | probe-exclusive-signed <place>
//   | kept-port <drive place> <operator disk place> <its mountpoint> | reset-return <place>
//   | probe-exclusive-inquiry <place>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/drive_letters.h"
#include "device/drive_probe.h"
#include "device/drive_use.h"
#include "device/sector_io.h"
#include "device/storage_backend.h"
#include "device/transport.h"
#include "device/vendor_protocol.h"
#include "legacy/legacy_format.h"
#include "platform/disk_formatter.h"
#include "platform/storage_linux.h"
#include "sim/program_drives.h"

namespace {

int g_Failures = 0;

void Check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok) ++g_Failures;
}

mp::LinuxStorage& Storage() { return dynamic_cast<mp::LinuxStorage&>(DeviceStorage()); }

// The disk whose sysfs place contains the given text ("ata1/", "virtio", "usb2/2-3/").
bool FindDisk(const std::string& place, mp::LinuxDisk* out) {
    for (const auto& d : Storage().Disks())
        if (d.sysfsPath.find(place) != std::string::npos) {
            *out = d;
            return true;
        }
    return false;
}

std::string NumberPath(int number) { return "\\\\.\\PhysicalDrive" + std::to_string(number); }

DriveHandle OpenNumber(int number, uint32_t* error) {
    auto device = DeviceStorage().Open(NumberPath(number), error);
    return device ? device.release() : kInvalidDriveHandle;
}

// Every disk the harness attaches reads its LBA 0 through SCSI READ(10); with the transport
// the station picks, a disk behind a USB bridge without SAT refuses ATA pass-through.
void Reads() {
    const struct {
        const char* place;
        const char* id;
    } disks[] = {{"ata1/", "sata0"},     {"virtio", "vdisk0"}, {"usb2/2-3/", "uas0"},
                 {"usb2/2-2/", "ubot2"}, {"1-1.1/", "ubot0"},  {"1-1.2/", "ubot1"}};
    for (const auto& k : disks) {
        mp::LinuxDisk d;
        if (!FindDisk(k.place, &d)) {
            Check(false, std::string("disk ") + k.id + " present");
            continue;
        }
        uint32_t error = 0;
        DriveHandle h = OpenNumber(d.number, &error);
        if (h == kInvalidDriveHandle) {
            Check(false, std::string("open ") + k.id + " error " + std::to_string(error));
            continue;
        }
        uint8_t sector[512] = {};
        TransportStatus st{};
        const std::string expect = std::string("qemu-disks:") + k.id + "\n";
        const int ok = ReadLBA(&st, h, 0, 0, sector, 512, 30, TRANSPORT_SCSI);
        Check(ok && std::memcmp(sector, expect.data(), expect.size()) == 0,
              std::string("READ(10) of LBA 0 on ") + k.id + " (" + d.name + ", number " +
                  std::to_string(d.number) + ")");
        const uint8_t type = QueryTransportType(h);
        std::memset(sector, 0, sizeof(sector));
        const int typed = ReadLBA(&st, h, 0, 0, sector, 512, 30, type);
        const mp::SenseInfo sense = h->LastSense();
        if (type == TRANSPORT_SCSI)
            Check(typed == 1, std::string("station transport reads ") + k.id);
        else
            Check(!typed && sense.senseKey == 5 && sense.asc == 0x20,
                  std::string("SAT on ") + k.id + " refused with sense 05/20, not success");
        CloseDriveHandle(h);
    }
}

// The control mode page's D_SENSE bit: descriptor (1) or fixed (0) sense data.
bool SetDescriptorSense(DriveHandle h, bool on) {
    uint8_t page[64] = {};
    const uint8_t sense10[10] = {0x5A, 0, 0x0A, 0, 0, 0, 0, 0, sizeof(page), 0};
    mp::ScsiRequest req;
    req.cdb = sense10;
    req.cdbLength = 10;
    req.direction = mp::DataDirection::kIn;
    req.data = page;
    req.length = sizeof(page);
    mp::ScsiResult r;
    h->Scsi(req, &r);
    if (!r.callOk || r.scsiStatus != 0) return false;
    const int blockDescriptors = page[6] << 8 | page[7];
    uint8_t* control = page + 8 + blockDescriptors;
    control[0] &= 0x3F;
    control[2] = on ? (control[2] | 0x04) : (control[2] & ~0x04);
    const int length = 8 + blockDescriptors + 2 + control[1];
    page[0] = page[1] = 0;
    const uint8_t select10[10] = {0x55, 0x10, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(length), 0};
    req.cdb = select10;
    req.direction = mp::DataDirection::kOut;
    req.length = static_cast<uint32_t>(length);
    h->Scsi(req, &r);
    return r.callOk && r.scsiStatus == 0;
}

// libata on AHCI: an ATA read or write that ends with ERR fails, in both sense formats.
void AtaStatus() {
    mp::LinuxDisk d;
    if (!FindDisk("ata1/", &d)) return Check(false, "AHCI disk present");
    uint32_t error = 0;
    DriveHandle h = OpenNumber(d.number, &error);
    if (h == kInvalidDriveHandle) return Check(false, "open AHCI disk");
    for (const bool descriptor : {false, true}) {
        const std::string form = descriptor ? " (descriptor sense)" : " (fixed sense)";
        Check(SetDescriptorSense(h, descriptor), "D_SENSE set" + form);
        uint8_t sector[512] = {};
        TransportStatus st{};
        Check(ReadLBA(&st, h, 0, 0, sector, 512, 30, TRANSPORT_ATA) == 1 &&
                  std::memcmp(sector, "qemu-disks:sata0", 16) == 0,
              "ATA READ DMA of LBA 0 succeeds" + form);
        const uint32_t pastEnd = 200000;  // the disk has 131072 sectors
        st = TransportStatus{};
        const int read = ReadLBA(&st, h, pastEnd, 0, sector, 512, 30, TRANSPORT_ATA);
        Check(read == 0 && (st.lastError & 0x01),
              "ATA READ DMA past the end fails, status " + std::to_string(st.lastError) + form);
        st = TransportStatus{};
        const int write = WriteLBA(&st, h, pastEnd, 0, sector, 512, 30, TRANSPORT_ATA);
        Check(write == 0 && (st.lastError & 0x01),
              "ATA WRITE DMA past the end fails, status " + std::to_string(st.lastError) + form);
    }
    SetDescriptorSense(h, false);
    CloseDriveHandle(h);
}

// A disk beneath '/' or the station folder is never opened; another disk still is (the rule
// found the disk, it did not refuse everything).
void Refused(const std::string& place, const std::string& freePlace) {
    mp::LinuxDisk d, other;
    if (!FindDisk(place, &d) || !FindDisk(freePlace, &other))
        return Check(false, "disks " + place + " and " + freePlace + " present");
    uint32_t error = 0;
    DriveHandle h = OpenNumber(d.number, &error);
    Check(h == kInvalidDriveHandle && error == mp::kErrAccessDenied,
          "disk " + d.name + " beneath '/' or the station folder refused, error " +
              std::to_string(error));
    if (h != kInvalidDriveHandle) CloseDriveHandle(h);
    h = OpenNumber(other.number, &error);
    Check(h != kInvalidDriveHandle,
          "disk " + other.name + " beside it still opens, error " + std::to_string(error));
    if (h != kInvalidDriveHandle) CloseDriveHandle(h);
}

bool Mounted(const std::string& point) {
    std::ifstream mounts("/proc/self/mounts");
    std::string device, mountPoint, rest;
    while (mounts >> device >> mountPoint && std::getline(mounts, rest))
        if (mp::UnescapeMountField(mountPoint) == point) return true;
    return false;
}

// The station's scan of a mounted disk that is not ours leaves it mounted and unlocked.
void ScanMounted(const std::string& place, const std::string& point) {
    mp::LinuxDisk d;
    if (!FindDisk(place, &d)) return Check(false, "disk " + place + " present");
    Check(Mounted(point), "'" + point + "' mounted before the scan");
    ClearPortDeviceTables();
    RebuildDriveLetterTables();
    uint8_t reply[1024] = {};
    const int port = ScanSingleUsbDevice(d.number, 0, 1, reply);
    Check(port == 0, "the scan does not take the foreign disk");
    Check(Mounted(point), "'" + point + "' still mounted after the scan");
    const int fd = open(("/dev/" + d.name).c_str(), O_RDONLY | O_EXCL | O_NONBLOCK);
    Check(fd < 0, "the disk is still held by its file system (no exclusive open left behind)");
    if (fd >= 0) close(fd);
}

// A port registered by its letter, then a disk that sorts before it mounted (it takes the
// letter): opening the port by the letter fails and leaves the other disk mounted.
void Letter(const std::string& place, const std::string& otherPlace, const std::string& point) {
    mp::LinuxDisk d, other;
    if (!FindDisk(place, &d) || !FindDisk(otherPlace, &other))
        return Check(false, "disks " + place + " and " + otherPlace + " present");
    ClearPortDeviceTables();
    RebuildDriveLetterTables();
    Check(d.letter != 0, "disk " + d.name + " has a letter");
    g_PortDriveId[1] = static_cast<uint8_t>(d.letter);
    g_PortDiskNumber[1] = d.number;
    HubConnect[1] = 1;
    DriveHandle h = kInvalidDriveHandle;
    Check(OpenPortDrive(1, &h, 1) == 1, std::string("port 1 opens by ") + d.letter + ":");
    ClosePortDrive(1, h, 1);
    if (mount(("/dev/" + other.name).c_str(), point.c_str(), "ext4", 0, nullptr) != 0)
        return Check(false, "mount " + other.name + " on '" + point + "'");
    const std::string path = std::string("\\\\.\\") + d.letter + ":";
    Check(DeviceStorage().DeviceNumberOfPath(path) == other.number,
          std::string(1, d.letter) + ": names " + other.name + " once it is mounted");
    h = kInvalidDriveHandle;
    Check(OpenPortDrive(1, &h, 1) == 0 && h == kInvalidDriveHandle,
          std::string("port 1 by ") + d.letter + ": does not reach " + other.name);
    if (h != kInvalidDriveHandle) ClosePortDrive(1, h, 1);
    Check(Mounted(point), "'" + point + "' still mounted");
    umount2(point.c_str(), 0);
    ClearPortDeviceTables();
}

// Starts a program that holds the disk open exclusively; its process id, or -1 when it could
// not take the disk.
pid_t HoldExclusively(const std::string& name) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(("/dev/" + name).c_str(), O_RDONLY | O_EXCL);
        const char byte = fd >= 0 ? 1 : 0;
        if (write(ready[1], &byte, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    char held = 0;
    const bool ok = child > 0 && read(ready[0], &held, 1) == 1 && held;
    close(ready[0]);
    close(ready[1]);
    if (!ok && child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    return ok ? child : -1;
}

void LetGo(pid_t child) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// Another program holds the disk open exclusively: a port open with the lock fails, one without
// the lock still opens, and once the program has let go the lock is taken.
void Exclusive(const std::string& place) {
    mp::LinuxDisk d;
    if (!FindDisk(place, &d)) return Check(false, "disk " + place + " present");
    const pid_t child = HoldExclusively(d.name);
    if (child < 0) return Check(false, "another program holds " + d.name + " exclusively");
    ClearPortDeviceTables();
    g_PortDriveId[2] = static_cast<uint8_t>(d.number);
    g_PortDiskNumber[2] = d.number;
    HubConnect[2] = 1;
    DriveHandle h = kInvalidDriveHandle;
    Check(OpenPortDrive(2, &h, 1) == 0 && h == kInvalidDriveHandle,
          "the locked open of " + d.name + " fails while another program holds it");
    if (h != kInvalidDriveHandle) ClosePortDrive(2, h, 1);
    Check(OpenPortDrive(2, &h, 0) == 1, "the open without a lock still works");
    CloseDriveHandle(h);
    LetGo(child);
    Check(OpenPortDrive(2, &h, 1) == 1, "the lock is taken once the program has let go");
    ClosePortDrive(2, h, 1);
    ClearPortDeviceTables();
}

// The command sector and the sectors a data phase spans behind it.
bool ReadCommandSpan(int number, uint8_t* out) {
    uint32_t error = 0;
    DriveHandle h = OpenNumber(number, &error);
    TransportStatus st{};
    // An earlier case's MODE SELECT leaves a unit attention that the next command reports once.
    int ok = 0;
    for (int attempt = 0; attempt < 3 && !ok && h != kInvalidDriveHandle; ++attempt)
        ok = ReadLBA(&st, h, vendor::kCommandLba, 0, out, 65536, 30, TRANSPORT_SCSI);
    if (!ok)
        std::printf("  read of the command span: open error %u, call %u, status %u, error %u\n",
                    error, st.ioctlOk, st.scsiStatus, st.lastError);
    if (h != kInvalidDriveHandle) CloseDriveHandle(h);
    return ok;
}

bool WriteCommandSpan(int number, const uint8_t* data) {
    uint32_t error = 0;
    DriveHandle h = OpenNumber(number, &error);
    TransportStatus st{};
    const int ok = h != kInvalidDriveHandle &&
                   WriteLBA(&st, h, vendor::kCommandLba, 0, data, 65536, 30, TRANSPORT_SCSI);
    if (h != kInvalidDriveHandle) CloseDriveHandle(h);
    return ok;
}

long RequestsSent(const mp::LinuxDisk& d);

// A disk that answers the guard reads as one of ours (its command sector holds a controller
// signature) while another program holds it exclusively: the scan's probe, the flash-ID read
// and the engineering window's query all fail before they write; once the program has let go,
// the query reaches the disk (the case gets that far at all) and, as the disk stores its
// command block as plain data, puts the command span back as it was.
void ProbeExclusive(const std::string& place) {
    mp::LinuxDisk d;
    if (!FindDisk(place, &d)) return Check(false, "disk " + place + " present");
    static uint8_t original[65536], armed[65536], after[65536];
    if (!ReadCommandSpan(d.number, original)) return Check(false, "read the command span");
    for (size_t i = 0; i < sizeof(armed); ++i) armed[i] = static_cast<uint8_t>(i * 13 + 1);
    std::memcpy(armed + vendor::kSignatureOffset, vendor::kSignatureOwn, vendor::kSignatureLength);
    if (!WriteCommandSpan(d.number, armed)) return Check(false, "write the signature sector");
    const pid_t child = HoldExclusively(d.name);
    if (child < 0) {
        WriteCommandSpan(d.number, original);
        return Check(false, "another program holds " + d.name + " exclusively");
    }
    ClearPortDeviceTables();
    RebuildDriveLetterTables();
    uint8_t reply[1024] = {};
    Check(ScanSingleUsbDevice(d.number, 0, 1, reply) == 0 && HubConnect[1] == 0,
          "the scan's probe does not take " + d.name + " while another program holds it");
    DriveHandle h = OpenDriveById(static_cast<uint8_t>(d.number));
    Check(h != kInvalidDriveHandle && Inquiry_And_ReadFlashID(h, reply, 1024, TRANSPORT_SCSI) == 0,
          "the flash-ID read fails on it");
    if (h != kInvalidDriveHandle) CloseDriveHandle(h);
    Check(Send_Inquiry_XP(d.number) == 0, "the engineering window's query fails on it");
    Check(ReadCommandSpan(d.number, after) && std::memcmp(after, armed, sizeof(armed)) == 0,
          "the command sector and the span behind it are as they were");
    LetGo(child);
    const long free = RequestsSent(d);
    Check(Send_Inquiry_XP(d.number) == 0, "once the program has let go, the query fails");
    std::printf("  %s: %ld commands for the query once let go\n", d.name.c_str(),
                RequestsSent(d) - free);
    Check(free >= 0 && RequestsSent(d) - free > 2,
          "once the program has let go, the query reaches it");
    Check(ReadCommandSpan(d.number, after) && std::memcmp(after, armed, sizeof(armed)) == 0,
          "the command span the query wrote as data is put back");
    Check(WriteCommandSpan(d.number, original), "the command span restored");
    ClearPortDeviceTables();
}

// The format step on a disk device-mapper or a swap area holds: refused (sub 6) before any tool
// ran, the disk not written.
void FormatHeld(const std::string& place, const std::string& holder) {
    mp::LinuxDisk d;
    if (!FindDisk(place, &d)) return Check(false, "disk " + place + " present");
    Check(d.held, d.name + " is held by " + holder);
    ClearPortDeviceTables();
    const int port = 3;
    g_PortDriveId[port] = static_cast<uint8_t>(d.number);
    g_PortDiskNumber[port] = d.number;
    HubConnect[port] = 1;
    g_NewDiskLetter[d.number] = 'K';
    g_AttachKind = ATTACH_DIRECT;
    auto firstSector = [&](uint8_t* out) {
        uint32_t error = 0;
        DriveHandle h = OpenNumber(d.number, &error);
        TransportStatus st{};
        const int ok =
            h != kInvalidDriveHandle && ReadLBA(&st, h, 0, 0, out, 512, 30, TRANSPORT_SCSI);
        if (h != kInvalidDriveHandle) CloseDriveHandle(h);
        return ok;
    };
    uint8_t before[512] = {}, after[512] = {};
    if (!firstSector(before)) return Check(false, "read LBA 0 of " + d.name);
    TY6395Test engine;
    engine.Job.PortNumber = port;
    engine.Job.FormatFileSystem = 0;
    if (!OpenPortDrive(port, &engine.Job.DeviceHandle, 0))
        return Check(false, "open " + d.name + " for the format step");
    const int formatted = engine.Format();
    Check(formatted == 0 && engine.Job.SubErrorCode == kFormatSubRefused,
          "the format step refuses " + d.name + " held by " + holder + " (sub " +
              std::to_string(engine.Job.SubErrorCode) + ")");
    if (engine.Job.DeviceHandle != kInvalidDriveHandle) CloseDriveHandle(engine.Job.DeviceHandle);
    Check(firstSector(after) && std::memcmp(before, after, 512) == 0, d.name + " not written");
    ClearPortDeviceTables();
}

// Writes a sysfs attribute; false when it cannot be written.
bool WriteSysfs(const std::string& path, const std::string& value) {
    std::ofstream f(path);
    f << value;
    f.flush();
    return static_cast<bool>(f);
}

// The commands the SCSI layer has handed the disk's driver so far (SG_IO pass-through included).
long RequestsSent(const mp::LinuxDisk& d) {
    std::ifstream f(d.sysfsPath + "/iorequest_cnt");
    std::string text;
    f >> text;
    return text.empty() ? -1 : std::strtol(text.c_str(), nullptr, 0);
}

// Signed mode's probe of a disk another program holds exclusively: the exclusive open comes
// first and is refused, so the disk gets no command at all (its vendor ATA command would land in
// whatever the holder is doing). Once the program lets go, the disk (not ours) refuses the
// command and is asked once, and its plain reads work again at once.
void ProbeExclusiveSigned(const std::string& place) {
    mp::LinuxDisk d;
    if (!FindDisk(place, &d)) return Check(false, "disk " + place + " present");
    const pid_t child = HoldExclusively(d.name);
    if (child < 0) return Check(false, "another program holds " + d.name + " exclusively");
    g_Fennix = 1;
    ClearPortDeviceTables();
    RebuildDriveLetterTables();
    uint8_t reply[1024] = {};
    const long before = RequestsSent(d);
    Check(ScanSingleUsbDevice(d.number, 0, 1, reply) == 0 && HubConnect[1] == 0,
          "the signed scan does not take " + d.name + " while another program holds it");
    DriveHandle h = OpenDriveById(static_cast<uint8_t>(d.number));
    const long probed = RequestsSent(d);
    Check(h != kInvalidDriveHandle && Inquiry_And_ReadFlashID(h, reply, 1024, TRANSPORT_SCSI) == 0,
          "the signed flash-ID read fails on it");
    const long after = RequestsSent(d);
    std::printf("  %s: %ld commands before, %ld after the scan's probe, %ld after the read\n",
                d.name.c_str(), before, probed, after);
    // The scan's INQUIRYs (the board and bridge checks) may go to it; the read sends nothing.
    Check(before >= 0 && probed - before <= 2 && after == probed,
          "no vendor command reached the held disk");
    LetGo(child);
    const long free = RequestsSent(d);
    Check(h != kInvalidDriveHandle && Inquiry_And_ReadFlashID(h, reply, 1024, TRANSPORT_SCSI) == 0,
          "once let go, the read still fails on a disk that is not ours");
    const long asked = RequestsSent(d) - free;
    std::printf("  %s: %ld commands for the signed read once let go\n", d.name.c_str(), asked);
    Check(asked >= 1 && asked <= 2, "the disk refused the command and was asked once");
    if (h != kInvalidDriveHandle) CloseDriveHandle(h);
    int readsOk = 0;
    uint8_t sector[512];
    if (DriveHandle r = OpenDriveById(static_cast<uint8_t>(d.number)); r != kInvalidDriveHandle) {
        for (int i = 0; i < 8; ++i) {
            TransportStatus st{};
            const int ok = ReadLBA(&st, r, 0, 0, sector, 512, 30, TRANSPORT_SCSI);
            if (!ok)
                std::printf("  read %d failed: call %u, status %u, sense key %02X, error %u\n", i,
                            st.ioctlOk, st.scsiStatus, st.senseByte2, st.lastError);
            readsOk += ok;
        }
        CloseDriveHandle(r);
    }
    // The emulated AHCI disk answers the first command after any refused one with the stale
    // ABORT; with the retries of before (ten refused commands) eight reads failed.
    Check(readsOk >= 7,
          "its plain reads work again at once (" + std::to_string(readsOk) + " of the next 8)");
    g_Fennix = 0;
    ClearPortDeviceTables();
}

// The scan's probe of a disk another program holds exclusively sends it nothing, in either
// signing mode: not the bridge check's 21806-byte INQUIRY (an AHCI disk is asked it), nor the
// guard reads or the vendor ATA command. Once the program lets go, the probe asks it again.
void ProbeExclusiveInquiry(const std::string& place) {
    mp::LinuxDisk d;
    if (!FindDisk(place, &d)) return Check(false, "disk " + place + " present");
    const pid_t child = HoldExclusively(d.name);
    if (child < 0) return Check(false, "another program holds " + d.name + " exclusively");
    for (const int fennix : {0, 1}) {
        g_Fennix = fennix;
        ClearPortDeviceTables();
        RebuildDriveLetterTables();
        const long before = RequestsSent(d);
        const int port = ScanSingleUsbDevice(d.number, 0, 1, nullptr);
        const long sent = RequestsSent(d) - before;
        std::printf("  %s: %ld commands for the %s probe while held\n", d.name.c_str(), sent,
                    fennix ? "signed" : "unsigned");
        Check(port == 0 && before >= 0 && sent == 0, std::string(fennix ? "the signed" : "the") +
                                                         " probe sends " + d.name +
                                                         " nothing while another program holds it");
    }
    g_Fennix = 0;
    LetGo(child);
    ClearPortDeviceTables();
    RebuildDriveLetterTables();
    const long before = RequestsSent(d);
    ScanSingleUsbDevice(d.number, 0, 1, nullptr);
    const long sent = RequestsSent(d) - before;
    std::printf("  %s: %ld commands for the probe once let go\n", d.name.c_str(), sent);
    Check(sent >= 2, "once let go, the probe asks " + d.name + " again");
    ClearPortDeviceTables();
}

// A port kept through a scan for a page that held it, whose drive was pulled meanwhile: the
// operator's disk, mounted then, took the drive's letter (port 1) or, as when a number is given
// again after every number was given, its number (port 2). The scan's rebuild binds the letter and
// arms the number for whatever has them now; the ports still reach nothing but their own disk.
void KeptPort(const std::string& drivePlace, const std::string& operatorPlace,
              const std::string& point) {
    mp::LinuxDisk drive, other;
    if (!FindDisk(drivePlace, &drive) || !FindDisk(operatorPlace, &other))
        return Check(false, "disks " + drivePlace + " and " + operatorPlace + " present");
    ClearPortDeviceTables();
    RebuildDriveLetterTables();
    if (!FindDisk(drivePlace, &drive) || drive.letter == 0)
        return Check(false, "disk " + drive.name + " has a letter");
    mp::DiskDescription registered;
    if (!DeviceStorage().DescribeDisk(drive.number, &registered))
        return Check(false, "describe " + drive.name);
    const char letter = drive.letter;
    // The pages hold the ports before their entries name the drive: both entries name one disk
    // here, which no scan leaves, and a hold of a port holds the disk its entry names.
    DriveActionHold page[2];
    Check(page[0].TryHoldPort(1, "a result page") && page[1].TryHoldPort(2, "a result page"),
          "page actions hold the ports");
    for (int port : {1, 2}) {
        HubConnect[port] = 1;
        g_PortDeviceFound[port] = 1;
        SetPortDiskIdentity(port, registered.identity);
    }
    g_PortDriveId[1] = static_cast<uint8_t>(letter);
    g_PortDiskNumber[1] = drive.number;
    g_PortDriveId[2] = static_cast<uint8_t>(other.number);
    g_PortDiskNumber[2] = other.number;
    DriveHandle h = kInvalidDriveHandle;
    Check(OpenPortDrive(1, &h, 0) == 1,
          std::string("port 1 opens ") + drive.name + " by " + letter + ": before it is pulled");
    if (h != kInvalidDriveHandle) CloseDriveHandle(h);

    WriteSysfs(drive.sysfsPath + "/delete", "1");
    mp::LinuxDisk gone;
    for (int i = 0; i < 50 && FindDisk(drivePlace, &gone); ++i) usleep(100000);
    Check(!FindDisk(drivePlace, &gone), drive.name + " pulled");
    // The operator mounts a stick meanwhile: it takes the first free letter, the drive's.
    if (mount(("/dev/" + other.name).c_str(), point.c_str(), "ext4", 0, nullptr) != 0)
        return Check(false, "mount " + other.name + " on '" + point + "'");
    RebuildDriveLetterTables();
    const std::string path = std::string("\\\\.\\") + letter + ":";
    Check(DeviceStorage().DeviceNumberOfPath(path) == other.number,
          std::string(1, letter) + ": names " + other.name + " after the rebuild");
    for (DriveActionHold& hold : page) hold.Release();

    for (int port : {1, 2}) {
        const std::string row =
            "port " + std::to_string(port) + " (by " +
            (port == 1 ? std::string(1, letter) + ":" : "number " + std::to_string(other.number)) +
            ")";
        h = kInvalidDriveHandle;
        Check(OpenPortDrive(port, &h, 1) == 0 && h == kInvalidDriveHandle,
              row + ": the locked open does not reach " + other.name);
        if (h != kInvalidDriveHandle) ClosePortDrive(port, h, 1);
        Check(OpenPortDrive(port, &h, 0) == 0, row + ": nor the plain open");
        if (h != kInvalidDriveHandle) CloseDriveHandle(h);
        Check(OpenDriveWithRetry(g_PortDriveId[port], &h) == 0,
              row + ": nor the retrying open, at once");
        if (h != kInvalidDriveHandle) UnlockAndCloseDrive(h);
        Check(Mounted(point), row + ": '" + point + "' still mounted");
    }
    umount2(point.c_str(), 0);
    ClearPortDeviceTables();
}

// The machine's own tools, and between sfdisk and the next tool the drive leaves and the
// operator's disk comes back under the drive's name.
class SwapAfterPartitioning : public mp::ToolRunner {
public:
    explicit SwapAfterPartitioning(std::function<void()> swap)
        : real_([] { return &DeviceStorage(); }), swap_(std::move(swap)) {}
    mp::ToolRun Run(const std::vector<std::string>& argv, const std::string& input,
                    unsigned timeoutMs) override {
        tools.push_back(argv.empty() ? "" : argv[0]);
        const mp::ToolRun run = real_.Run(argv, input, timeoutMs);
        if (!argv.empty() && argv[0] == "sfdisk") swap_();
        return run;
    }
    bool NodePresent(const std::string& node) override { return real_.NodePresent(node); }
    bool NodeNamesDisk(const std::string& node, const mp::DiskDescription& disk) override {
        return real_.NodeNamesDisk(node, disk);
    }
    std::vector<std::string> tools;

private:
    mp::SystemToolRunner real_;
    std::function<void()> swap_;
};

// The format chain on a drive that leaves after its partition table was written, while the
// operator's disk (an ext2 partition) comes back under the drive's name: no tool after sfdisk
// runs, the chain says another disk took the place, and the operator's file system is intact.
void FormatSwap(const std::string& drivePlace, const std::string& operatorPlace) {
    mp::LinuxDisk first, second;
    if (!FindDisk(drivePlace, &first) || !FindDisk(operatorPlace, &second))
        return Check(false, "disks " + drivePlace + " and " + operatorPlace + " present");
    // The drive is the one whose name the kernel hands out first again.
    const bool firstIsDrive = first.name.size() < second.name.size() ||
                              (first.name.size() == second.name.size() && first.name < second.name);
    const mp::LinuxDisk drive = firstIsDrive ? first : second;
    const mp::LinuxDisk other = firstIsDrive ? second : first;
    const std::string otherPlace = firstIsDrive ? operatorPlace : drivePlace;
    mp::SystemToolRunner tools;
    const std::string otherNode = "/dev/" + other.name;
    const bool made =
        tools.Run({"sfdisk", "--quiet", "--label", "dos", otherNode}, "type=83\n", 60000)
                .exitCode == 0 &&
        tools.Run({"partx", "--update", otherNode}, "", 60000).exitCode == 0 &&
        tools.Run({"mkfs.ext2", "-q", "-F", otherNode + "1"}, "", 60000).exitCode == 0;
    if (!made) return Check(false, "an ext2 partition on " + other.name);
    // The operator's disk's SCSI host, to bring it back.
    const size_t host = other.sysfsPath.find("/host");
    const std::string hostName =
        other.sysfsPath.substr(host + 1, other.sysfsPath.find('/', host + 1) - host - 1);
    std::string otherNameAfter;
    SwapAfterPartitioning runner([&] {
        WriteSysfs(drive.sysfsPath + "/delete", "1");
        WriteSysfs(other.sysfsPath + "/delete", "1");
        WriteSysfs("/sys/class/scsi_host/" + hostName + "/scan", "- - -");
        for (int i = 0; i < 100 && otherNameAfter.empty(); ++i) {
            mp::LinuxDisk back;
            if (FindDisk(otherPlace, &back) &&
                access(("/dev/" + back.name + "1").c_str(), F_OK) == 0)
                otherNameAfter = back.name;
            else
                usleep(100000);
        }
    });
    mp::LinuxFormatter formatter(&runner);
    mp::FormatOrder order;
    if (!DeviceStorage().DescribeDisk(drive.number, &order.disk))
        return Check(false, "describe " + drive.name);
    order.fileSystem = mp::kFormatNtfs;
    order.newPartition = true;
    std::string why;
    const int outcome = formatter.Format(order, &why);
    Check(!otherNameAfter.empty(), "the operator's disk is back, as " + otherNameAfter +
                                       " (the drive was " + drive.name + ")");
    std::printf("  the operator's disk %s the drive's name\n",
                otherNameAfter == drive.name ? "took" : "did not take");
    Check(outcome == mp::kFormatDiskChanged && runner.tools.size() == 1,
          "no tool after sfdisk ran (" + std::to_string(runner.tools.size()) + " tools): " + why);
    Check(why.find("another disk took the drive's place") != std::string::npos,
          "the chain says why: " + why);
    const mp::ToolRun type = tools.Run(
        {"blkid", "-p", "-o", "value", "-s", "TYPE", "/dev/" + otherNameAfter + "1"}, "", 60000);
    Check(type.output.find("ext2") == 0,
          "the operator's partition still holds its ext2: " + type.output);
}

// A command on a throttled AHCI disk that runs into its time-out is a time-out (121).
void Timeout(const std::string& place) {
    mp::LinuxDisk d;
    if (!FindDisk(place, &d)) return Check(false, "disk " + place + " present");
    uint32_t error = 0;
    DriveHandle h = OpenNumber(d.number, &error);
    if (h == kInvalidDriveHandle) return Check(false, "open the throttled disk");
    static uint8_t buffer[255 * 512];
    for (const uint8_t type : {TRANSPORT_ATA, TRANSPORT_SCSI}) {
        const std::string name = type == TRANSPORT_ATA ? "ATA READ DMA" : "SCSI READ(10)";
        // The throttle lets a first burst through; the reads after it stall.
        int failures = 0;
        for (int i = 0; i < 4 && !failures; ++i) {
            TransportStatus st{};
            if (!ReadLBA(&st, h, 0, 0, buffer, sizeof(buffer), 2, type)) {
                ++failures;
                Check(
                    st.lastError == mp::kErrTimeout,
                    name + " past its 2 s time-out gives 121, got " + std::to_string(st.lastError));
            }
        }
        Check(failures == 1, name + " ran into its time-out");
    }
    CloseDriveHandle(h);
}

// An unplug in the middle of a command loop: errors 55 or 1117 and never a success after the
// first failure; the number afterwards is gone and never reaches another disk.
void Unplug(const std::string& place, const std::string& id) {
    mp::LinuxDisk d;
    if (!FindDisk(place, &d)) return Check(false, "disk " + place + " present");
    uint32_t error = 0;
    DriveHandle h = OpenNumber(d.number, &error);
    if (h == kInvalidDriveHandle) return Check(false, "open " + id);
    int successes = 0, failures = 0, lateSuccesses = 0, otherErrors = 0;
    uint32_t last = 0;
    uint8_t sector[512];
    for (int i = 0; i < 20000 && failures < 200; ++i) {
        if (i == 50) {
            std::FILE* console = std::fopen("/dev/console", "w");
            if (console) {
                std::fprintf(console, "QEMU_DISKS_DEVICE_DEL=%s\n", id.c_str());
                std::fclose(console);
            }
        }
        TransportStatus st{};
        if (ReadLBA(&st, h, 0, 0, sector, 512, 30, TRANSPORT_SCSI)) {
            ++successes;
            if (failures) ++lateSuccesses;
        } else {
            ++failures;
            last = st.lastError;
            if (last != mp::kErrDeviceGone && last != mp::kErrIoDevice) ++otherErrors;
        }
        usleep(2000);
    }
    CloseDriveHandle(h);
    std::printf("  %s: %d reads before the unplug, %d failed, last error %u\n", id.c_str(),
                successes, failures, last);
    Check(successes >= 50 && failures > 0, id + " unplugged during the loop");
    Check(lateSuccesses == 0, id + ": no success after the first failure");
    Check(otherErrors == 0, id + ": every failure is 55 or 1117");
    Check(last == mp::kErrDeviceGone, id + ": the loop ends on 55 (device gone)");
    h = OpenNumber(d.number, &error);
    Check(h == kInvalidDriveHandle && error == mp::kErrDeviceGone,
          id + ": re-opening number " + std::to_string(d.number) + " gives 55, got " +
              std::to_string(error));
    if (h != kInvalidDriveHandle) CloseDriveHandle(h);
}

// Takes a disk away and brings it back as a new device at the same place: a SATA disk deleted
// and rescanned on its ATA port, a USB disk whose device is unbound and bound again (its
// authorisation withdrawn and given back, as the kernel sees an unplug and a replug).
bool ReplaceDevice(const mp::LinuxDisk& d) {
    if (d.place.find("/usb") == std::string::npos) {
        const size_t host = d.sysfsPath.find("/host");
        if (host == std::string::npos) return false;
        const std::string hostName =
            d.sysfsPath.substr(host + 1, d.sysfsPath.find('/', host + 1) - host - 1);
        WriteSysfs(d.sysfsPath + "/delete", "1");
        usleep(500000);
        WriteSysfs("/sys/class/scsi_host/" + hostName + "/scan", "- - -");
        return true;
    }
    // The USB device is let go and taken again: the kernel drops its disk and probes a new one.
    WriteSysfs(d.place + "/authorized", "0");
    usleep(1500000);
    WriteSysfs(d.place + "/authorized", "1");
    return true;
}

// A port's drive that a reset replaces at its place: the port's handle answers 55, and the disk
// that comes back is found at the same place as a new device (new identity and number). These
// disks are no drives of ours, so the port does not take it: it is left as it was.
void ResetReturn(const std::string& where) {
    mp::LinuxDisk d;
    if (!FindDisk(where, &d)) return Check(false, "disk " + where + " present");
    ClearPortDeviceTables();
    RebuildDriveLetterTables();
    HubConnect[1] = 1;
    g_PortDriveId[1] = static_cast<uint8_t>(d.number);
    DriveHandle h = kInvalidDriveHandle;
    if (!OpenPortDrive(1, &h, 0)) return Check(false, "open the port's drive " + d.name);
    const std::string before = DescribedDiskIdentity(h);
    SetPortDiskIdentity(1, before);
    uint8_t sector[512] = {};
    TransportStatus st{};
    Check(ReadLBA(&st, h, 0, 0, sector, 512, 30, TRANSPORT_SCSI), where + ": LBA 0 read");
    const std::string mark(reinterpret_cast<char*>(sector), 16);
    if (!ReplaceDevice(d)) return Check(false, where + ": the device could not be replaced");
    uint32_t last = 0;
    for (int i = 0; i < 200 && last != mp::kErrDeviceGone; ++i) {
        TransportStatus t{};
        if (!TestUnitReady(&t, h)) last = t.lastError;
        usleep(20000);
    }
    Check(last == mp::kErrDeviceGone, where + ": the port's handle answers 55 after the reset");
    DriveHandle back = kInvalidDriveHandle;
    DiskBack found = DiskBack::kNothingYet;
    for (int i = 0; i < 150 && found == DiskBack::kNothingYet; ++i) {
        found = TakeDiskBackAtItsPlace(1, h, TRANSPORT_SCSI, &back);
        if (found == DiskBack::kNothingYet) usleep(200000);
    }
    mp::DiskDescription now;
    const int number = DiskNumberAtPlace(d.place, &now);
    std::printf("  %s: %s number %d came back as %s number %d at %s\n", where.c_str(),
                d.name.c_str(), d.number, now.node.c_str(), number, d.place.c_str());
    Check(number >= 0 && now.identity != before && number != d.number,
          where + ": a new device at the same place, under a new number");
    Check(found == DiskBack::kRefused && back == kInvalidDriveHandle,
          where + ": a disk that is not ours is not taken for the port's drive");
    Check(PortDiskIdentity(1) == before, where + ": the port still names its registered disk");
    DriveHandle look = number >= 0 ? OpenNumber(number, &last) : kInvalidDriveHandle;
    TransportStatus r{};
    Check(look != kInvalidDriveHandle && ReadLBA(&r, look, 0, 0, sector, 512, 30, TRANSPORT_SCSI) &&
              std::string(reinterpret_cast<char*>(sector), 16) == mark,
          where + ": the disk there is left as it was");
    if (look != kInvalidDriveHandle) CloseDriveHandle(look);
    ClosePortDrive(1, h, 0);
    ClearPortDeviceTables();
}

}  // namespace

int main(int argc, char** argv) {
    // The cases are about the machine's own disks under a real kernel: a bench that
    // MPSTATION_BENCH names is refused rather than tested in their place.
    InstallProgramDrives();
    if (!dynamic_cast<mp::LinuxStorage*>(&DeviceStorage())) {
        std::fprintf(stderr, "%s tests the machine's own disks: unset MPSTATION_BENCH\n", argv[0]);
        return 2;
    }
    const std::string what = argc > 1 ? argv[1] : "";
    if ((what == "number" || what == "name") && argc == 3) {
        mp::LinuxDisk d;
        if (!FindDisk(argv[2], &d)) return 1;
        if (what == "number")
            std::printf("%d\n", d.number);
        else
            std::printf("%s\n", d.name.c_str());
        return 0;
    }
    for (const auto& d : Storage().Disks())
        std::printf("  number %d: %s %s%s\n", d.number, d.name.c_str(), d.sysfsPath.c_str(),
                    d.system ? " (system)" : "");
    if (what == "reads" && argc == 2)
        Reads();
    else if (what == "ata-status" && argc == 2)
        AtaStatus();
    else if (what == "refused" && argc == 4)
        Refused(argv[2], argv[3]);
    else if (what == "scan-mounted" && argc == 4)
        ScanMounted(argv[2], argv[3]);
    else if (what == "timeout" && argc == 3)
        Timeout(argv[2]);
    else if (what == "unplug" && argc == 4)
        Unplug(argv[2], argv[3]);
    else if (what == "letter" && argc == 5)
        Letter(argv[2], argv[3], argv[4]);
    else if (what == "exclusive" && argc == 3)
        Exclusive(argv[2]);
    else if (what == "format-held" && argc == 4)
        FormatHeld(argv[2], argv[3]);
    else if (what == "probe-exclusive" && argc == 3)
        ProbeExclusive(argv[2]);
    else if (what == "format-swap" && argc == 4)
        FormatSwap(argv[2], argv[3]);
    else if (what == "probe-exclusive-signed" && argc == 3)
        ProbeExclusiveSigned(argv[2]);
    else if (what == "kept-port" && argc == 5)
        KeptPort(argv[2], argv[3], argv[4]);
    else if (what == "probe-exclusive-inquiry" && argc == 3)
        ProbeExclusiveInquiry(argv[2]);
    else if (what == "reset-return" && argc == 3)
        ResetReturn(argv[2]);
    else {
        std::fprintf(stderr,
                     "usage: %s reads | ata-status | refused <place> <free place> | scan-mounted "
                     "<place> <mountpoint> | timeout <place> | unplug <place> <id> | letter "
                     "<place> <place before it> <mountpoint> | exclusive <place> | format-held "
                     "<place> <holder> | probe-exclusive <place> | format-swap <place> "
                     "<place> | probe-exclusive-signed <place> | kept-port <place> <place> "
                     "<mountpoint> | reset-return <place> | probe-exclusive-inquiry <place>\n",
                     argv[0]);
        return 2;
    }
    return g_Failures > 100 ? 100 : g_Failures;
}
