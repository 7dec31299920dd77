#include "legacy/legacy_format.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/drive_letters.h"
#include "device/drive_probe.h"
#include "device/format_backend.h"
#include "device/legacy_transport.h"
#include "device/storage_backend.h"
#include "legacy/legacy_result.h"
#include "platform/clock.h"
#include "platform/disk_formatter.h"
#include "platform/message_sink.h"

namespace {

void Trace(int port, const std::string& text) {
    mp::DebugOutput("[Format] port " + std::to_string(port) + ": " + text);
}

// The disk a port's tables name, as the formatter is to treat it.
mp::FormatOrder OrderFor(const TY6395Job& j, const mp::DiskDescription& disk, char letter) {
    mp::FormatOrder order;
    order.disk = disk;
    order.fileSystem = j.FormatFileSystem;
    order.newPartition = g_AttachKind != ATTACH_TESTER_BOARD;
    order.letter = letter;
    return order;
}

// Why a disk must not be rewritten now, empty when it may: the system's, or in use by a mounted
// file system, device-mapper, md or a swap area.
std::string InUse(const mp::DiskDescription& disk, int number) {
    const std::string name = "disk " + std::to_string(number);
    if (disk.system) return name + " holds the system or the station";
    if (disk.mounted) return name + " has a mounted volume";
    if (disk.held) return name + " is held by device-mapper, md or a swap area";
    return "";
}

// Whether the volume the order names holds the file system asked for, by the name the system
// reports for it.
bool FileSystemMatches(const mp::FormatOrder& order) {
    std::string name;
    if (!DeviceFormatter().FileSystemName(order, &name)) return false;
    if (order.fileSystem == mp::kFormatNtfs) return name.compare(0, 4, "NTFS") == 0;
    if (order.fileSystem == mp::kFormatExfat) return name.compare(0, 5, "exFAT") == 0;
    return false;
}

}  // namespace

int TY6395Test::Format() {
    TY6395Job& j = Job;
    j.ErrorCode = LEGACY_FORMAT_FAIL;
    j.SubErrorCode = 0;
    const int port = j.PortNumber;
    // Every failure leaves the drive closed: the end block opens it again for the lamps.
    auto fail = [&](int sub, const std::string& why) {
        if (j.DeviceHandle != kInvalidDriveHandle) ClosePortDrive(port, j.DeviceHandle, 1);
        j.DeviceHandle = kInvalidDriveHandle;
        j.SubErrorCode = sub;
        Trace(port, why);
        return 0;
    };
    if (port < 1 || port > kMaxPorts) return fail(kFormatSubRefused, "no such port");
    const uint8_t driveId = g_PortDriveId[port];
    const int disk = g_PortDiskNumber[port];
    SetPortStatus("Format");
    const int attach = g_AttachKind;

    // What the handle has open now is what the tools may rewrite later.
    mp::DiskDescription opened;
    if (j.DeviceHandle == kInvalidDriveHandle || !j.DeviceHandle->Describe(&opened))
        return fail(kFormatSubRefused, "the drive's disk cannot be told");
    if (j.FormatFileSystem != mp::kFormatNtfs && j.FormatFileSystem != mp::kFormatExfat)
        return fail(kFormatSubRefused,
                    "no file system " + std::to_string(j.FormatFileSystem) + " to make");

    if (attach != ATTACH_DIRECT && !RestartBridgeDevice(j.DeviceHandle, 1))
        return fail(kFormatSubBridgeRestart, "the unit restart failed");
    // The volume must be free for the disk tools.
    ClosePortDrive(port, j.DeviceHandle, 1);
    j.DeviceHandle = kInvalidDriveHandle;

    char letter = static_cast<char>(driveId);
    if (attach != ATTACH_TESTER_BOARD && driveId < kMaxDisks) {
        letter = disk >= 0 && disk < kMaxDisks ? static_cast<char>(g_NewDiskLetter[disk]) : 0;
        if (static_cast<uint8_t>(letter) < kMaxDisks)
            return fail(kFormatSubNoLetter, "no letter for disk " + std::to_string(disk));
    }

    // Just before the tools: the port's disk number must still name the disk the handle had
    // open, and that disk must be free to rewrite.
    mp::DiskDescription target;
    if (disk < 0 || disk >= kMaxDisks || !DeviceStorage().DescribeDisk(disk, &target))
        return fail(kFormatSubRefused, "disk " + std::to_string(disk) + " is not there");
    if (!mp::SameDisk(target, opened))
        return fail(kFormatSubRefused,
                    "disk " + std::to_string(disk) + " is not the drive the port had open");
    if (const std::string busy = InUse(target, disk); !busy.empty())
        return fail(kFormatSubRefused, busy);

    const mp::FormatOrder order = OrderFor(j, target, letter);
    std::string why;
    const int outcome = DeviceFormatter().Format(order, &why);
    if (outcome == mp::kFormatNotStarted) return fail(kFormatSubToolNotRun, why);
    // Another disk took the drive's name between two tools: not ours to rewrite.
    if (outcome == mp::kFormatDiskChanged) return fail(kFormatSubRefused, why);
    if (outcome == mp::kFormatToolFailed) {
        // A tool that refused because the disk came into use meanwhile: that is the refusal.
        mp::DiskDescription now;
        if (DeviceStorage().DescribeDisk(disk, &now) && mp::SameDisk(now, opened)) {
            if (const std::string busy = InUse(now, disk); !busy.empty())
                return fail(kFormatSubRefused, why + "; " + busy);
        }
        return fail(kFormatSubWrongFs, why);
    }
    if (!why.empty()) Trace(port, why);

    mp::SleepMs(kLegacyFormatSettleMs);
    if (!FileSystemMatches(order))
        return fail(kFormatSubWrongFs, "the volume does not hold the file system asked for");

    // The port takes the letter as its drive id only where the system now knows the disk by
    // it: on Linux volumes get no letters of the station's choosing, and a letter that names no
    // disk, or another one, must not become the way to reach this drive.
    char path[16];
    std::snprintf(path, sizeof(path), "\\\\.\\%c:", letter);
    const bool lettered =
        static_cast<uint8_t>(letter) >= kFirstDriveLetter && GetDeviceNumberOfPath(path) == disk;
    {
        std::lock_guard<std::mutex> hold(g_DriveTableLock);
        std::memcpy(g_DiskLetter, g_NewDiskLetter, sizeof(g_DiskLetter));
        g_DiskLetterSlots[disk][0] = static_cast<uint8_t>(letter);
        if (!g_ENABLESORTUSB && lettered) g_PortDriveId[port] = static_cast<uint8_t>(letter);
    }
    // The port reaches its drive by this letter from now on: the letter names this disk.
    if (lettered) BindDriveLetter(letter, disk);

    // The drive is reached again only where it is the same disk: a letter can name another.
    DriveHandle h = kInvalidDriveHandle;
    if (!OpenPortDrive(port, &h, 0)) return fail(kFormatSubReopen, "the drive cannot be opened");
    mp::DiskDescription reopened;
    if (!h->Describe(&reopened) || !mp::SameDisk(reopened, opened)) {
        CloseDriveHandle(h);
        return fail(kFormatSubReopen, "the reopened drive is another disk");
    }
    j.DeviceHandle = h;
    return 1;
}

int TY6395Test::CheckFileSystem() {
    const int port = Job.PortNumber;
    if (port < 1 || port > kMaxPorts) return 0;
    mp::DiskDescription disk;
    if (!DeviceStorage().DescribeDisk(g_PortDiskNumber[port], &disk)) return 0;
    return FileSystemMatches(OrderFor(Job, disk, 0)) ? 1 : 0;
}

int TY6395Test::TrimDevice() {
    Job.ErrorCode = 0xA7;
    return LegacyTrimDevice(Job.DeviceHandle);
}

int TY6395Test::SendStandby() {
    Job.ErrorCode = 0xA8;
    return LegacySendStandby(Job.DeviceHandle);
}

int TY6395Test::VerifyFirst50MB() {
    TY6395Job& j = Job;
    j.SubErrorCode = 0;
    std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[kLegacyFirst50MBPiece]);
    if (!piece) {
        j.SubErrorCode = 1;
        return 0;
    }
    for (uint32_t offset = 0; offset < kLegacyFirst50MBBytes; offset += kLegacyFirst50MBPiece) {
        if (!ReadSectors(offset / 512, piece.get(), kLegacyFirst50MBPiece, 0x28)) {
            j.SubErrorCode = 2;
            return 0;
        }
        for (uint32_t i = 0; i < kLegacyFirst50MBPiece; ++i) {
            const uint8_t expected =
                static_cast<uint8_t>(j.First50MBPattern == 256 ? (i & 0xFF) : j.First50MBPattern);
            if (piece[i] != expected) {
                j.SubErrorCode = 3;
                return 0;
            }
        }
    }
    return 1;
}

int LegacyFormatStep(TY6395Test* t) { return t->Format(); }
