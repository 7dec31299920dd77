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
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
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

DiskDescription DescribeLinuxDisk(const LinuxDisk& d, const std::string& devRoot) {
    DiskDescription out;
    // The place alone would let another disk in that place pass for this one.
    out.identity = d.sysfsPath + "#" + std::to_string(d.arrival);
    out.place = d.place;
    out.serial = d.serial;
    out.diskSeq = d.diskSeq;
    out.node = devRoot + "/" + d.name;
    out.volume = out.node;
    if (!d.partitions.empty())
        out.volume = devRoot + "/" +
                     *std::min_element(d.partitions.begin(), d.partitions.end(), NaturalLess);
    out.system = d.system;
    out.mounted = d.mounted;
    out.held = d.held;
    return out;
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
        result->residual = scsi.direction == DataDirection::kIn && sr.residual ? sr.residual : 0;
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
    bool Describe(DiskDescription* out) override {
        *out = DescribeLinuxDisk(disk_, owner_->DevRoot());
        return true;
    }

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
    // A command the kernel gave up on at its time-out comes back in several guises: libata
    // aborts it in error handling and answers host status 0 with CHECK CONDITION (ABORTED
    // COMMAND) seconds after the limit. Whatever ran into its time-out is a time-out; only a
    // clean GOOD completion stands.
    const bool elapsed = timeoutSeconds && header.duration >= timeoutSeconds * 1000ull;
    const bool clean = host == 0 && header.status == 0 && (header.driver_status & 0x0F) == 0;
    if (host == kDidTimeOut || (elapsed && !clean)) {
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
                           SgIoPort* port, std::string swapsFile)
    : sysRoot_(std::move(sysRoot)),
      devRoot_(std::move(devRoot)),
      mountsFile_(std::move(mountsFile)),
      swapsFile_(std::move(swapsFile)),
      port_(port ? port : &kernel_) {}

std::string UnescapeMountField(const std::string& field) {
    // The kernel writes blank, tab, newline and backslash as \040, \011, \012 and \134.
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && field.size() - i > 3) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

namespace {

namespace fs = std::filesystem;

struct Mount {
    std::string device, point;
};

// The mount table: source and mount point of every entry. False when it cannot be read or a
// line is not a mount entry.
bool ReadMounts(const std::string& file, std::vector<Mount>* out) {
    std::ifstream f(file);
    if (!f) return false;
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream ls(line);
        std::string device, point, type;
        if (!(ls >> device >> point >> type)) return false;
        out->push_back({UnescapeMountField(device), UnescapeMountField(point)});
    }
    return true;
}

std::string DevNumberText(dev_t dev) {
    return std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
}

bool IsPartOf(const LinuxDisk& d, const std::string& name) {
    return d.name == name ||
           std::find(d.partitions.begin(), d.partitions.end(), name) != d.partitions.end();
}

// The serial number in a unit serial number page (VPD 80h) as sysfs keeps it.
std::string ReadVpdSerial(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::string page((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (page.size() < 4) return "";
    const size_t length = std::min<size_t>(page.size() - 4, static_cast<uint8_t>(page[3]));
    std::string serial = page.substr(4, length);
    const auto first = serial.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return serial.substr(first, serial.find_last_not_of(' ') - first + 1);
}

// The block devices of the machine as sysfs shows them: which device sits on which.
class BlockTree {
public:
    BlockTree(const std::string& sysRoot, const std::vector<LinuxDisk>& disks)
        : sysRoot_(sysRoot), disks_(disks) {}

    // Adds the SCSI disks beneath a block device. False when a sysfs entry on the way cannot be
    // read: nobody can say which disks are beneath it then.
    bool BeneathName(const std::string& name, std::set<int>* out, int depth = 0) const {
        if (depth > 16 || name.empty()) return false;
        for (size_t i = 0; i < disks_.size(); ++i)
            if (IsPartOf(disks_[i], name)) {
                out->insert(static_cast<int>(i));
                return true;
            }
        std::error_code ec;
        fs::path dir = fs::path(sysRoot_) / "class/block" / name;
        if (!fs::exists(dir, ec)) dir = fs::path(sysRoot_) / "block" / name;
        dir = fs::canonical(dir, ec);
        if (ec) return false;
        // A partition of a stacked device (md0p1, dm-0p2, loop0p1): what holds its parent.
        if (fs::exists(dir / "partition", ec))
            return BeneathName(dir.parent_path().filename().string(), out, depth + 1);
        bool ok = true;
        if (fs::exists(dir / "slaves", ec)) {
            fs::directory_iterator it(dir / "slaves", ec);
            if (ec) return false;
            for (const auto& entry : it)
                if (!BeneathName(entry.path().filename().string(), out, depth + 1)) ok = false;
        }
        // A loop device counts for the disk that holds its backing file.
        if (fs::exists(dir / "loop", ec)) {
            std::string file = ReadSmallFile((dir / "loop/backing_file").string());
            const std::string deleted = " (deleted)";
            if (file.size() > deleted.size() &&
                file.compare(file.size() - deleted.size(), deleted.size(), deleted) == 0)
                file.resize(file.size() - deleted.size());
            struct stat st;
            if (file.empty() || stat(file.c_str(), &st) != 0) return false;
            if (!BeneathDev(st.st_dev, out, depth + 1)) ok = false;
        }
        return ok;
    }

    bool BeneathDev(dev_t dev, std::set<int>* out, int depth = 0) const {
        // Anonymous devices (tmpfs, overlay, network file systems, subvolumes) have no block
        // device of their own: the mount table says what they sit on.
        if (major(dev) == 0) return true;
        const std::string number = DevNumberText(dev);
        for (size_t i = 0; i < disks_.size(); ++i)
            for (const auto& n : disks_[i].devNumbers)
                if (n == number) {
                    out->insert(static_cast<int>(i));
                    return true;
                }
        std::error_code ec;
        const fs::path dir = fs::canonical(fs::path(sysRoot_) / "dev/block" / number, ec);
        if (ec) return false;
        return BeneathName(dir.filename().string(), out, depth + 1);
    }

private:
    std::string sysRoot_;
    const std::vector<LinuxDisk>& disks_;
};

// The kernel name of the block device a mount source names ("/dev/mapper/vg-root" is "dm-0"):
// by the device number where the source is a device node (udev-less systems make real nodes
// in /dev/mapper), else by the name the path resolves to. Empty for sources that are no
// device path.
std::string MountSourceName(const std::string& sysRoot, const std::string& devRoot,
                            const std::string& source) {
    const std::string prefix = "/dev/";
    if (source.compare(0, prefix.size(), prefix) != 0) return "";
    const fs::path node = fs::path(devRoot) / source.substr(prefix.size());
    std::error_code ec;
    struct stat st;
    if (stat(node.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
        const fs::path dir =
            fs::canonical(fs::path(sysRoot) / "dev/block" / DevNumberText(st.st_rdev), ec);
        if (!ec) return dir.filename().string();
    }
    return fs::weakly_canonical(node, ec).filename().string();
}

// The disks beneath a folder: by the device of the folder itself and by the source of the
// mount that holds it. False when that cannot be told.
bool DisksOfFolder(const BlockTree& tree, const std::vector<Mount>& mounts,
                   const std::string& sysRoot, const std::string& devRoot,
                   const std::string& folder, std::set<int>* out) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) return false;
    bool ok = tree.BeneathDev(st.st_dev, out);
    std::error_code ec;
    const std::string path = fs::weakly_canonical(folder, ec).string();
    const Mount* holder = nullptr;
    for (const auto& m : mounts) {
        const bool under = path == m.point || m.point == "/" ||
                           (path.compare(0, m.point.size(), m.point) == 0 &&
                            path.size() > m.point.size() && path[m.point.size()] == '/');
        if (under && (!holder || m.point.size() >= holder->point.size())) holder = &m;
    }
    if (holder) {
        const std::string name = MountSourceName(sysRoot, devRoot, holder->device);
        if (!name.empty() && !tree.BeneathName(name, out)) ok = false;
    }
    return ok;
}

// The USB device a disk sits on, if any: its serial string and its bus address, which the
// kernel hands out anew at every plug.
void ReadUsbDevice(const std::string& sysRoot, LinuxDisk* d) {
    std::error_code ec;
    for (fs::path dir = d->sysfsPath;
         dir.has_relative_path() && dir.string().size() > sysRoot.size(); dir = dir.parent_path()) {
        if (!fs::exists(dir / "busnum", ec) || !fs::exists(dir / "devnum", ec)) continue;
        d->usbSerial = ReadSmallFile((dir / "serial").string());
        d->usbArrival = ReadSmallFile((dir / "busnum").string()) + "-" +
                        ReadSmallFile((dir / "devnum").string());
        d->place = dir.string();
        return;
    }
}

// The ATA port a disk sits behind ("/sys/devices/.../ata1"), which stays when libata replaces
// the disk (a deleted and rescanned SCSI device, a drive whose IDENTIFY changed); else the disk's
// own device path.
std::string AtaPlace(const std::string& sysfsPath) {
    size_t at = 0;
    while ((at = sysfsPath.find("/ata", at)) != std::string::npos) {
        size_t end = at + 4;
        while (end < sysfsPath.size() && std::isdigit(static_cast<unsigned char>(sysfsPath[end])))
            ++end;
        if (end > at + 4 && (end == sysfsPath.size() || sysfsPath[end] == '/'))
            return sysfsPath.substr(0, end);
        at = end;
    }
    return sysfsPath;
}

bool HasHolders(const fs::path& blockDir) {
    std::error_code ec;
    fs::directory_iterator it(blockDir / "holders", ec);
    return !ec && it != fs::directory_iterator();
}

// The identity a drive number keeps: a disk at this sysfs place, and the kernel's sequence
// number of that disk (new for every disk that appears); where the kernel has none, its serial
// number; else its USB device's address, which the kernel hands out anew at every plug (the
// USB serial alone would make one disk of two drives on one bridge moved between them, or on
// bridges that all report one serial); else, for a disk that has nothing to tell it by, having
// been seen at the last look (seenLast).
bool KeepsNumber(const LinuxStorage::NumberEntry& e, const LinuxDisk& d, bool seenLast) {
    if (e.sysfsPath != d.sysfsPath) return false;
    if (!e.diskSeq.empty() || !d.diskSeq.empty()) return e.diskSeq == d.diskSeq;
    if (!e.serial.empty() || !d.serial.empty()) return e.serial == d.serial;
    if (!e.usbArrival.empty() || !d.usbArrival.empty())
        return e.usbArrival == d.usbArrival && e.usbSerial == d.usbSerial;
    if (!e.usbSerial.empty() || !d.usbSerial.empty()) return e.usbSerial == d.usbSerial;
    return seenLast;
}

}  // namespace

std::vector<LinuxDisk> LinuxStorage::Disks() {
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
        d.diskSeq = ReadSmallFile((block / "diskseq").string());
        d.serial = ReadVpdSerial((block / "device/vpd_pg80").string());
        ReadUsbDevice(sysRoot_, &d);
        if (d.place.empty()) d.place = AtaPlace(d.sysfsPath);
        d.held = HasHolders(block);
        const std::string dev = ReadSmallFile((block / "dev").string());
        // A disk whose device number cannot be read cannot be told apart from the system's.
        if (dev.find(':') == std::string::npos) d.system = true;
        d.devNumbers.push_back(dev);
        std::error_code subEc;
        for (const auto& sub : fs::directory_iterator(block, subEc)) {
            const std::string sn = sub.path().filename().string();
            if (sn.compare(0, name.size(), name) == 0 && sn.size() > name.size()) {
                d.partitions.push_back(sn);
                d.devNumbers.push_back(ReadSmallFile((sub.path() / "dev").string()));
                if (HasHolders(sub.path())) d.held = true;
            }
        }
        disks.push_back(std::move(d));
    }
    std::sort(disks.begin(), disks.end(),
              [](const LinuxDisk& a, const LinuxDisk& b) { return NaturalLess(a.name, b.name); });

    const BlockTree tree(sysRoot_, disks);
    // Mounted file systems: on the disk itself or a partition of it (those a dismount may
    // unmount), or on a device stacked on it (device-mapper, md, loop).
    std::vector<Mount> mounts;
    bool known = ReadMounts(mountsFile_, &mounts);
    for (const Mount& m : mounts) {
        const std::string name = MountSourceName(sysRoot_, devRoot_, m.device);
        if (name.empty()) continue;
        std::set<int> beneath;
        tree.BeneathName(name, &beneath);
        for (const int i : beneath) {
            disks[i].mounted = true;
            if (IsPartOf(disks[i], name))
                disks[i].mountPoints.push_back(m.point);
            else
                disks[i].heldBelow = true;
        }
    }

    // Active swap areas on a partition or on a device stacked on the disk ("Filename Type Size
    // Used Priority" and one line per area; a swap file lives in a mounted file system).
    std::ifstream swaps(swapsFile_);
    std::string line;
    std::getline(swaps, line);
    while (std::getline(swaps, line)) {
        std::istringstream ls(line);
        std::string source;
        if (!(ls >> source)) continue;
        std::set<int> beneath;
        tree.BeneathName(MountSourceName(sysRoot_, devRoot_, UnescapeMountField(source)), &beneath);
        for (const int i : beneath) disks[i].held = true;
    }

    // The disks beneath '/' and the station folder are the system's; when the mount table or
    // sysfs cannot tell which they are, every disk is.
    std::set<int> root, station;
    if (!DisksOfFolder(tree, mounts, sysRoot_, devRoot_, "/", &root)) known = false;
    if (!DisksOfFolder(tree, mounts, sysRoot_, devRoot_, ProgramFolder(), &station)) known = false;
    for (size_t i = 0; i < disks.size(); ++i)
        if (!known || root.count(static_cast<int>(i)) || station.count(static_cast<int>(i)))
            disks[i].system = true;

    // Letters: 'C' for the disk of '/', then the mounted or removable disks in name order.
    if (!root.empty()) disks[*root.begin()].letter = 'C';
    char next = 'D';
    for (auto& d : disks) {
        if (d.letter || !(d.mounted || d.removable) || next > 'Z') continue;
        d.letter = next++;
    }
    AssignNumbers(&disks);
    return disks;
}

void LinuxStorage::AssignNumbers(std::vector<LinuxDisk>* disks) {
    std::lock_guard<std::mutex> hold(numbersLock_);
    ++generation_;
    for (auto& e : numbers_) e.present = false;
    std::vector<LinuxDisk*> fresh;
    for (auto& d : *disks) {
        d.number = -1;
        for (size_t n = 0; n < numbers_.size(); ++n)
            if (!numbers_[n].present &&
                KeepsNumber(numbers_[n], d, numbers_[n].lastSeen + 1 == generation_)) {
                d.number = static_cast<int>(n);
                break;
            }
        if (d.number < 0) {
            fresh.push_back(&d);
            continue;
        }
        NumberEntry& e = numbers_[d.number];
        e.present = true;
        e.lastSeen = generation_;
        d.arrival = e.arrival;
    }
    // A new disk takes a number nobody holds: a number never given, else the one whose disk
    // has been gone longest.
    for (LinuxDisk* d : fresh) {
        size_t pick = numbers_.size();
        if (numbers_.size() >= kStableNumbers) {
            for (size_t n = 0; n < numbers_.size(); ++n)
                if (!numbers_[n].present &&
                    (pick == numbers_.size() || numbers_[n].lastSeen < numbers_[pick].lastSeen))
                    pick = n;
        }
        if (pick == numbers_.size()) numbers_.emplace_back();
        NumberEntry& e = numbers_[pick];
        e.sysfsPath = d->sysfsPath;
        e.serial = d->serial;
        e.diskSeq = d->diskSeq;
        e.usbSerial = d->usbSerial;
        e.usbArrival = d->usbArrival;
        e.present = true;
        e.lastSeen = generation_;
        e.arrival = ++arrivals_;
        d->number = static_cast<int>(pick);
        d->arrival = e.arrival;
    }
}

bool LinuxStorage::NumberWasGiven(int number) {
    std::lock_guard<std::mutex> hold(numbersLock_);
    return number >= 0 && number < static_cast<int>(numbers_.size());
}

int LinuxStorage::FindDisk(const std::vector<LinuxDisk>& disks, const std::string& path) {
    char letter = 0;
    int number = -1;
    if (ParseLetterPath(path, &letter)) {
        for (size_t i = 0; i < disks.size(); ++i)
            if (disks[i].letter == letter) return static_cast<int>(i);
        return -1;
    }
    if (ParsePhysicalDrivePath(path, &number)) {
        for (size_t i = 0; i < disks.size(); ++i)
            if (disks[i].number == number) return static_cast<int>(i);
        return -1;
    }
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
        // A number whose disk has left is gone for good: it never reaches another disk.
        int number = -1;
        *error = ParsePhysicalDrivePath(path, &number) && NumberWasGiven(number) ? kErrDeviceGone
                                                                                 : kErrFileNotFound;
        return nullptr;
    }
    const LinuxDisk& disk = disks[index];
    // Production commands never go to the disks of the system or of the station itself.
    if (disk.system) {
        *error = kErrAccessDenied;
        return nullptr;
    }
    const std::string node = devRoot_ + "/" + disk.name;
    const int fd = open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == EACCES || e == EPERM) ReportPermission(node);
        *error = MapErrno(e);
        return nullptr;
    }
    // The node must still be the disk looked up: a disk that left and another that took its
    // name in between is not the one asked for.
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISBLK(st.st_mode) &&
        DevNumberText(st.st_rdev) != disk.devNumbers[0]) {
        close(fd);
        *error = kErrDeviceGone;
        return nullptr;
    }
    *error = 0;
    return std::make_unique<LinuxDevice>(this, fd, node, disk, disk.number);
}

int LinuxStorage::DeviceNumberOfPath(const std::string& path) {
    const auto disks = Disks();
    const int index = FindDisk(disks, path);
    return index >= 0 ? disks[index].number : -1;
}

bool LinuxStorage::DescribeDisk(int number, DiskDescription* out) {
    if (number < 0) return false;
    for (const auto& d : Disks())
        if (d.number == number) {
            *out = DescribeLinuxDisk(d, devRoot_);
            return true;
        }
    return false;
}

bool LinuxStorage::DescribeNode(const std::string& node, DiskDescription* out) {
    // The node as it is now: its device number must be one of the disk's (a node left behind
    // by a disk that went, or a name another disk took, is not this disk).
    struct stat st;
    if (stat(node.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
    const std::string number = DevNumberText(st.st_rdev);
    for (const auto& d : Disks())
        if (std::find(d.devNumbers.begin(), d.devNumbers.end(), number) != d.devNumbers.end()) {
            *out = DescribeLinuxDisk(d, devRoot_);
            return true;
        }
    return false;
}

int LinuxStorage::DriveTypeOfLetter(char letter) {
    for (const auto& d : Disks())
        if (d.letter == letter) return d.removable ? kDriveRemovable : kDriveFixed;
    return kDriveNoRootDir;
}

char LinuxStorage::SystemLetter() { return 'C'; }

char LinuxStorage::LetterOfFolder(const std::string& folder) {
    const auto disks = Disks();
    std::vector<Mount> mounts;
    ReadMounts(mountsFile_, &mounts);
    std::set<int> beneath;
    DisksOfFolder(BlockTree(sysRoot_, disks), mounts, sysRoot_, devRoot_, folder, &beneath);
    return beneath.size() == 1 ? disks[*beneath.begin()].letter : 0;
}

}  // namespace mp
