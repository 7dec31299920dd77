#include "device/drive_letters.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/storage_backend.h"
#include "platform/paths.h"

namespace {

// What a letter named when a scan last saw it. Letters move on some systems (Linux letters the
// mounted and removable disks in name order), so a port registered by its letter must never
// reach the disk that has the letter later.
struct LetterBinding {
    bool bound = false;
    bool described = false;  // the backend told the disk's identity
    int number = -1;
    mp::DiskDescription disk;
};
std::mutex g_BindingLock;
LetterBinding g_LetterBinding[26];

// The disk each physical drive number reached at its first open since the tables were rebuilt,
// which is the scan's probe (its identity; kAwaitingProbe: not opened since the rebuild; empty:
// no scan since the storage changed, nothing is checked). A number whose disk left is given
// again to a new disk once every number was given: an open by it must not reach a disk the scan
// never checked.
const std::string kAwaitingProbe = "\x01";
std::string g_NumberBinding[kMaxDisks];

// The identity of the disk each port's entry names (see SetPortDiskIdentity).
std::string g_PortDisk[kMaxPorts + 1];

// Where each disk described through a handle sat: a port whose disk has left is told whether
// another disk now sits in its place.
std::map<std::string, std::string> g_PlaceOf;

LetterBinding* BindingOf(char letter) {
    return letter >= 'A' && letter <= 'Z' ? &g_LetterBinding[letter - 'A'] : nullptr;
}

}  // namespace

void BindDriveLetter(char letter, int diskNumber) {
    LetterBinding fresh;
    fresh.bound = true;
    fresh.number = diskNumber;
    fresh.described = DeviceStorage().DescribeDisk(diskNumber, &fresh.disk);
    std::lock_guard<std::mutex> hold(g_BindingLock);
    if (LetterBinding* b = BindingOf(letter)) *b = fresh;
}

void ForgetDriveLetters() {
    std::lock_guard<std::mutex> hold(g_BindingLock);
    for (LetterBinding& b : g_LetterBinding) b = LetterBinding{};
    for (std::string& b : g_NumberBinding) b.clear();
}

bool NumberReachesBoundDisk(int number, DriveHandle handle) {
    if (number < 0 || number >= kMaxDisks) return true;
    // The identity alone: production rewrites the serial number of the disk it works on.
    mp::DiskDescription now;
    if (!handle->Describe(&now) || now.identity.empty()) return true;
    std::lock_guard<std::mutex> hold(g_BindingLock);
    std::string& bound = g_NumberBinding[number];
    if (bound.empty()) return true;
    if (bound == kAwaitingProbe) bound = now.identity;
    return now.identity == bound;
}

bool LetterReachesBoundDisk(char letter, DriveHandle handle) {
    LetterBinding bound;
    {
        std::lock_guard<std::mutex> hold(g_BindingLock);
        const LetterBinding* b = BindingOf(letter);
        if (!b) return false;
        bound = *b;
    }
    if (!bound.bound) return true;
    mp::DiskDescription now;
    if (bound.described && handle->Describe(&now)) return mp::SameDisk(now, bound.disk);
    return handle->DeviceNumber() == bound.number;
}

void SetPortDiskIdentity(int port, const std::string& identity) {
    if (port < 0 || port > kMaxPorts) return;
    std::lock_guard<std::mutex> hold(g_BindingLock);
    g_PortDisk[port] = identity;
}

std::string PortDiskIdentity(int port) {
    if (port < 0 || port > kMaxPorts) return std::string();
    std::lock_guard<std::mutex> hold(g_BindingLock);
    return g_PortDisk[port];
}

void ForgetPortDiskIdentities() {
    std::lock_guard<std::mutex> hold(g_BindingLock);
    for (std::string& disk : g_PortDisk) disk.clear();
}

std::string DescribedDiskIdentity(DriveHandle handle) {
    mp::DiskDescription now;
    if (!handle || !handle->Describe(&now)) return std::string();
    if (!now.identity.empty() && !now.place.empty()) {
        std::lock_guard<std::mutex> hold(g_BindingLock);
        g_PlaceOf[now.identity] = now.place;
    }
    return now.identity;
}

std::string PlaceOfIdentity(const std::string& identity) {
    std::lock_guard<std::mutex> hold(g_BindingLock);
    const auto it = g_PlaceOf.find(identity);
    return it != g_PlaceOf.end() ? it->second : std::string();
}

int DiskNumberAtPlace(const std::string& place, mp::DiskDescription* out) {
    if (place.empty()) return -1;
    for (int n = 0; n < kMaxDisks; ++n)
        if (DeviceStorage().DescribeDisk(n, out) && out->place == place) return n;
    return -1;
}

bool PortReachesItsDisk(int port, DriveHandle handle) {
    const std::string registered = PortDiskIdentity(port);
    if (registered.empty()) return true;
    const std::string now = DescribedDiskIdentity(handle);
    return now.empty() || now == registered;
}

int DiskNumberOfIdentity(const std::string& identity) {
    if (identity.empty()) return -1;
    for (int n = 0; n < kMaxDisks; ++n) {
        mp::DiskDescription d;
        if (DeviceStorage().DescribeDisk(n, &d) && d.identity == identity) return n;
    }
    return -1;
}

int GetDiskNumberOfLetter(char letter, int* diskNumberOut) {
    if (DeviceStorage().DriveTypeOfLetter(letter) == mp::kDriveCdrom) return 0;
    char path[16];
    std::snprintf(path, sizeof(path), "\\\\.\\%c:", letter);
    *diskNumberOut = GetDeviceNumberOfPath(path);
    return *diskNumberOut != -1 ? 1 : 0;
}

void RebuildDriveLetterTables() {
    g_SystemDiskNumber = 255;
    g_ProgramDiskNumber = 255;
    for (int n = 0; n < kMaxDisks; ++n) {
        g_DiskLetter[n] = static_cast<uint8_t>(n);
        std::memset(g_DiskLetterSlots[n], 0xFF, 4);
        std::memset(g_DiskLetterList[n].letters, 0xFF, 4);
        g_DiskLetterList[n].diskNumber = n;
    }
    mp::StorageSystem& storage = DeviceStorage();
    {
        std::lock_guard<std::mutex> hold(g_BindingLock);
        for (std::string& b : g_NumberBinding) b = kAwaitingProbe;
    }
    const char systemLetter = storage.SystemLetter();
    const char programLetter = storage.LetterOfFolder(mp::ProgramFolder());
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        int d = -1;
        if (!GetDiskNumberOfLetter(letter, &d)) continue;
        BindDriveLetter(letter, d);
        // The tables hold 24 drives; a higher number has no place in them.
        if (d < 0 || d >= kMaxDisks) continue;
        if (!(g_ENABLEBARCODEWWN || g_DiskLetter[d] == 0 || g_DiskLetter[d] == d)) continue;
        g_DiskLetter[d] = static_cast<uint8_t>(letter);
        for (uint8_t& place : g_DiskLetterList[d].letters)
            if (place == 0xFF) {
                place = static_cast<uint8_t>(letter);
                break;
            }
        if (letter == systemLetter) g_SystemDiskNumber = d;
        if (letter == programLetter) g_ProgramDiskNumber = d;
    }
}

namespace {
bool LetterTaken(uint8_t letter) {
    for (int n = 0; n < kMaxDisks; ++n) {
        if (g_NewDiskLetter[n] == letter) return true;
        for (uint8_t s : g_DiskLetterSlots[n])
            if (s == letter) return true;
    }
    return false;
}
}  // namespace

void AssignFreeDriveLetter(int port) {
    if (port < 1 || port > kMaxPorts) return;
    std::lock_guard<std::mutex> hold(g_DriveTableLock);
    const int d = g_PortDiskNumber[port];
    if (d < 0 || d >= kMaxDisks) return;
    if (g_ENABLESORTUSB) {
        if (g_NewDiskLetter[d] >= kFirstDriveLetter) return;
    } else if (g_PortDriveId[port] >= kFirstDriveLetter) {
        return;
    }
    for (uint8_t letter = 'K'; letter <= 'Z'; ++letter) {
        if (LetterTaken(letter)) continue;
        if (DeviceStorage().DriveTypeOfLetter(static_cast<char>(letter)) != mp::kDriveNoRootDir)
            continue;
        g_NewDiskLetter[d] = letter;
        return;
    }
}
