#include "platform/storage_linux.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/message_sink.h"
#include "platform/paths.h"

namespace mp {

namespace {

constexpr uint8_t kDidNoConnect = 0x01;
constexpr uint8_t kDidTimeOut = 0x03;
constexpr uint8_t kDidBadTarget = 0x04;

std::string ReadSmallFile(const std::string& path) {
    std::ifstream f(path);
    std::string s;
    std::getline(f, s);
    return s;
}

// Raw commands need CAP_SYS_RAWIO: say so once, clearly, instead of failing silently.
void ReportPermission(const std::string& what) {
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    const std::string text = "Storage access refused for " + what +
                             ": raw drive commands need root (CAP_SYS_RAWIO) and read-write "
                             "access to the disk nodes.\n";
    std::fputs(text.c_str(), stderr);
    DebugOutput(text);
}

uint32_t MapErrno(int e) {
    switch (e) {
        case ETIMEDOUT:
            return kErrTimeout;
        case ENODEV:
        case ENXIO:
        case ENOENT:
            return kErrDeviceGone;
        case EACCES:
        case EPERM:
            return kErrAccessDenied;
        default:
            return static_cast<uint32_t>(e);
    }
}

bool NaturalLess(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

class LinuxDevice : public StorageDevice {
public:
    LinuxDevice(LinuxStorage* owner, int fd, std::string node, LinuxDisk disk, int number)
        : owner_(owner), fd_(fd), node_(std::move(node)), disk_(std::move(disk)), number_(number) {}
    ~LinuxDevice() override {
        if (exclFd_ >= 0) close(exclFd_);
        if (fd_ >= 0) close(fd_);
    }

    void Scsi(const ScsiRequest& request, ScsiResult* result) override {
        *result = ScsiResult{};
        sg_io_hdr_t header;
        BuildSgRequest(request, result->sense, &header);
        const int fd = exclFd_ >= 0 ? exclFd_ : fd_;
        const int err = owner_->Port()->Submit(fd, &header);
        if (err == EPERM || err == EACCES) ReportPermission(node_);
        MapSgResult(err, header, request.timeoutSeconds, result);
        if (result->senseLength) lastSense_ = DecodeSense(result->sense, result->senseLength);
    }

    void Ata(const AtaRequest& request, AtaResult* result) override {
        *result = AtaResult{};
        uint8_t cdb[16];
        BuildSatAta16(request, cdb);
        ScsiRequest scsi;
        scsi.cdb = cdb;
        scsi.cdbLength = 16;
        scsi.direction = request.length ? request.direction : DataDirection::kNone;
        scsi.data = request.data;
        scsi.length = request.length;
        scsi.timeoutSeconds = request.timeoutSeconds;
        ScsiResult sr;
        Scsi(scsi, &sr);
        if (!sr.callOk) {
            result->error = sr.error;
            return;
        }
        result->residual =
            scsi.direction == DataDirection::kIn && sr.residual ? sr.residual : 0;
        uint8_t error = 0, status = 0;
        if (sr.scsiStatus == 2 && DecodeAtaReturn(sr.sense, sr.senseLength, &error, &status)) {
            result->registers[0] = error;
            result->registers[6] = status;
            result->callOk = true;
        } else if (sr.scsiStatus == 0) {
            // GOOD without the CK_COND return: the translating layer ran it without error.
            result->registers[6] = 0x50;
            result->callOk = true;
        } else {
            // Refused before reaching the drive (no pass-through, a bad field): no task file.
            result->error = kErrIoDevice;
        }
    }

    SenseInfo LastSense() override { return lastSense_; }

    bool Lock() override {
        // A volume lock is an exclusive open. Linux refuses it while a file system of the disk
        // is mounted: the dismount that follows takes it then.
        if (exclFd_ >= 0) return true;
        lockWanted_ = true;
        exclFd_ = open(node_.c_str(), O_RDWR | O_NONBLOCK | O_EXCL | O_CLOEXEC);
        return exclFd_ >= 0;
    }
    bool Unlock() override {
        lockWanted_ = false;
        if (exclFd_ < 0) return false;
        close(exclFd_);
        exclFd_ = -1;
        return true;
    }
    bool Dismount() override {
        // Only this disk's own file systems, never anything else. Unlike a volume dismount this
        // lasts: nothing mounts them again.
        bool ok = true;
        std::vector<std::string> left;
        for (const auto& point : disk_.mountPoints)
            if (umount2(point.c_str(), 0) != 0) {
                ok = false;
                left.push_back(point);
            }
        disk_.mountPoints = left;
        disk_.mounted = !left.empty() || disk_.heldBelow;
        if (lockWanted_ && exclFd_ < 0) Lock();
        return ok;
    }
    bool IsMounted() override { return disk_.mounted; }
    bool QueryDescriptor(StorageDescriptor* out) override {
        *out = StorageDescriptor{};
        out->busType = disk_.sysfsPath.find("/usb") != std::string::npos ? 7 : 11;
        // usb-storage runs one command at a time; UAS and SATA report a deeper queue.
        const std::string depth = ReadSmallFile(disk_.sysfsPath + "/queue_depth");
        out->commandQueueing = atoi(depth.c_str()) > 1 ? 1 : 0;
        return true;
    }
    int DeviceNumber() override { return number_; }

private:
    LinuxStorage* owner_;
    int fd_;
    int exclFd_ = -1;
    bool lockWanted_ = false;
    std::string node_;
    LinuxDisk disk_;
    int number_;
    SenseInfo lastSense_;
};

}  // namespace

int KernelSgIo::Submit(int fd, sg_io_hdr_t* header) {
    return ioctl(fd, SG_IO, header) == 0 ? 0 : errno;
}

bool DecodeAtaReturn(const uint8_t* sense, uint32_t length, uint8_t* error, uint8_t* status) {
    const SenseInfo info = DecodeSense(sense, length);
    if (!info.valid) return false;
    if (info.ataValid) {
        *error = info.ataError;
        *status = info.ataStatus;
        return true;
    }
    const uint8_t code = sense[0] & 0x7F;
    if (code != 0x70 && code != 0x71) return false;
    // Fixed format. The standard layout puts ERROR and STATUS in the information field (bytes
    // 3 and 4); libata (6.1) leaves that field zero and writes them at bytes 8 and 9. A ready
    // drive never returns a status of zero, so the first non-zero place names the layout.
    if (length > 4 && sense[4] != 0) {
        *error = sense[3];
        *status = sense[4];
        return true;
    }
    if (length > 9 && sense[9] != 0) {
        *error = sense[8];
        *status = sense[9];
        return true;
    }
    return false;
}

void BuildSgRequest(const ScsiRequest& request, uint8_t* senseBuffer, sg_io_hdr_t* header) {
    std::memset(header, 0, sizeof(*header));
    header->interface_id = 'S';
    header->cmd_len = request.cdbLength;
    header->cmdp = const_cast<uint8_t*>(request.cdb);
    header->mx_sb_len = 32;
    header->sbp = senseBuffer;
    header->dxfer_len = request.length;
    header->dxferp = request.length ? request.data : nullptr;
    if (request.length == 0 || request.direction == DataDirection::kNone)
        header->dxfer_direction = SG_DXFER_NONE;
    else if (request.direction == DataDirection::kIn)
        header->dxfer_direction = SG_DXFER_FROM_DEV;
    else
        header->dxfer_direction = SG_DXFER_TO_DEV;
    if (header->dxfer_direction == SG_DXFER_NONE) {
        header->dxfer_len = 0;
        header->dxferp = nullptr;
    }
    const uint64_t ms = static_cast<uint64_t>(request.timeoutSeconds) * 1000u;
    header->timeout = ms > 0xFFFFFFF0u ? 0xFFFFFFF0u : static_cast<unsigned>(ms);
}

void MapSgResult(int ioctlErrno, const sg_io_hdr_t& header, uint32_t timeoutSeconds,
                 ScsiResult* result) {
    result->callOk = false;
    result->error = 0;
    result->scsiStatus = 0;
    result->residual = 0;
    if (ioctlErrno != 0) {
        result->senseLength = 0;
        result->error = MapErrno(ioctlErrno);
        return;
    }
    result->senseLength = header.sb_len_wr;
    result->residual = header.resid > 0 ? static_cast<uint32_t>(header.resid) : 0;
    const uint8_t host = static_cast<uint8_t>(header.host_status);
    const bool elapsed = timeoutSeconds && header.duration >= timeoutSeconds * 1000u;
    if (host == kDidTimeOut || (host != 0 && elapsed)) {
        result->error = kErrTimeout;
        return;
    }
    if (host == kDidNoConnect || host == kDidBadTarget) {
        result->error = kErrDeviceGone;
        return;
    }
    if (host != 0) {
        // DID_ERROR and the rest: an ordinary failure that the retry rules retry.
        result->error = kErrIoDevice;
        return;
    }
    // The driver byte only says that sense data came with the status; the status says it all.
    result->callOk = true;
    result->scsiStatus = header.status;
    if (result->scsiStatus == 0 && (header.driver_status & 0x0F) == 0x08 /* DRIVER_SENSE */)
        result->scsiStatus = 2;
}

void BuildSatAta16(const AtaRequest& request, uint8_t cdb[16]) {
    std::memset(cdb, 0, 16);
    cdb[0] = 0x85;
    uint8_t protocol = 3;  // non-data
    if (request.length && request.direction == DataDirection::kIn) protocol = request.dma ? 6 : 4;
    if (request.length && request.direction == DataDirection::kOut) protocol = request.dma ? 6 : 5;
    cdb[1] = static_cast<uint8_t>(protocol << 1) | (request.ext48 ? 1 : 0);
    uint8_t flags = 0x20;  // CK_COND: the ATA registers come back in the sense data
    if (request.length) {
        flags |= 0x04 | 0x02;  // BYT_BLOK, transfer length in COUNT
        if (request.direction == DataDirection::kIn) flags |= 0x08;
    }
    cdb[2] = flags;
    if (request.ext48) {
        cdb[3] = request.previous[0];
        cdb[5] = request.previous[1];
        cdb[7] = request.previous[2];
        cdb[9] = request.previous[3];
        cdb[11] = request.previous[4];
    }
    cdb[4] = request.current[0];
    cdb[6] = request.current[1];
    cdb[8] = request.current[2];
    cdb[10] = request.current[3];
    cdb[12] = request.current[4];
    cdb[13] = request.current[5];
    cdb[14] = request.current[6];
}

LinuxStorage::LinuxStorage(std::string sysRoot, std::string devRoot, std::string mountsFile,
                           SgIoPort* port)
    : sysRoot_(std::move(sysRoot)),
      devRoot_(std::move(devRoot)),
      mountsFile_(std::move(mountsFile)),
      port_(port ? port : &kernel_) {}

std::vector<LinuxDisk> LinuxStorage::Disks() {
    namespace fs = std::filesystem;
    std::vector<LinuxDisk> disks;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(sysRoot_ + "/block", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 3 || name.compare(0, 2, "sd") != 0) continue;
        LinuxDisk d;
        d.name = name;
        const fs::path block = entry.path();
        d.sysfsPath = fs::weakly_canonical(block / "device", ec).string();
        d.removable = ReadSmallFile((block / "removable").string()) == "1";
        d.devNumbers.push_back(ReadSmallFile((block / "dev").string()));
        for (const auto& sub : fs::directory_iterator(block, ec)) {
            const std::string sn = sub.path().filename().string();
            if (sn.compare(0, name.size(), name) == 0 && sn.size() > name.size())
                d.devNumbers.push_back(ReadSmallFile((sub.path() / "dev").string()));
        }
        disks.push_back(std::move(d));
    }
    std::sort(disks.begin(), disks.end(),
              [](const LinuxDisk& a, const LinuxDisk& b) { return NaturalLess(a.name, b.name); });

    // Mounted file systems by their device node ("/dev/sdb1" belongs to sdb).
    std::ifstream mounts(mountsFile_);
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream ls(line);
        std::string dev, point;
        ls >> dev >> point;
        const std::string prefix = "/dev/";
        if (dev.compare(0, prefix.size(), prefix) != 0) continue;
        std::string node = dev.substr(prefix.size());
        while (!node.empty() && isdigit(static_cast<unsigned char>(node.back()))) node.pop_back();
        for (auto& d : disks)
            if (d.name == node) {
                d.mounted = true;
                d.mountPoints.push_back(point);
            }
    }

    const int root = DiskOfFolder(disks, "/");
    if (root >= 0) disks[root].letter = 'C';
    char next = 'D';
    for (auto& d : disks) {
        if (d.letter || !(d.mounted || d.removable) || next > 'Z') continue;
        d.letter = next++;
    }
    return disks;
}

int LinuxStorage::DiskOfFolder(const std::vector<LinuxDisk>& disks, const std::string& folder) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) return -1;
    const std::string id =
        std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    for (size_t i = 0; i < disks.size(); ++i)
        for (const auto& n : disks[i].devNumbers)
            if (n == id) return static_cast<int>(i);
    return -1;
}

int LinuxStorage::FindDisk(const std::vector<LinuxDisk>& disks, const std::string& path) {
    char letter = 0;
    int number = -1;
    if (ParseLetterPath(path, &letter)) {
        for (size_t i = 0; i < disks.size(); ++i)
            if (disks[i].letter == letter) return static_cast<int>(i);
        return -1;
    }
    if (ParsePhysicalDrivePath(path, &number))
        return number >= 0 && number < static_cast<int>(disks.size()) ? number : -1;
    // A device node or the disk's sysfs device path (what the USB walk hands out).
    const std::string scsi = path.compare(0, 5, "scsi:") == 0 ? path.substr(5) : path;
    for (size_t i = 0; i < disks.size(); ++i)
        if (path == devRoot_ + "/" + disks[i].name || scsi == disks[i].sysfsPath)
            return static_cast<int>(i);
    return -1;
}

std::unique_ptr<StorageDevice> LinuxStorage::Open(const std::string& path, uint32_t* error) {
    const auto disks = Disks();
    const int index = FindDisk(disks, path);
    if (index < 0) {
        *error = kErrFileNotFound;
        return nullptr;
    }
    // Production commands never go to the disk of the system or of the station itself.
    if (index == DiskOfFolder(disks, "/") || index == DiskOfFolder(disks, ProgramFolder())) {
        *error = kErrAccessDenied;
        return nullptr;
    }
    const std::string node = devRoot_ + "/" + disks[index].name;
    const int fd = open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == EACCES || e == EPERM) ReportPermission(node);
        *error = MapErrno(e);
        return nullptr;
    }
    *error = 0;
    return std::make_unique<LinuxDevice>(this, fd, node, disks[index], index);
}

int LinuxStorage::DeviceNumberOfPath(const std::string& path) { return FindDisk(Disks(), path); }

int LinuxStorage::DriveTypeOfLetter(char letter) {
    for (const auto& d : Disks())
        if (d.letter == letter) return d.removable ? kDriveRemovable : kDriveFixed;
    return kDriveNoRootDir;
}

char LinuxStorage::SystemLetter() { return 'C'; }

char LinuxStorage::LetterOfFolder(const std::string& folder) {
    const auto disks = Disks();
    const int i = DiskOfFolder(disks, folder);
    return i >= 0 ? disks[i].letter : 0;
}

}  // namespace mp
