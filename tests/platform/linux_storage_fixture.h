// The Linux storage backend over a fake machine: recorded kernel answers for SG_IO, and a
// temporary sysfs tree, /dev and mount table that tests fill with disks and stacked devices.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/storage_linux.h"
#include "support/station_fixture.h"

namespace mptest {

// What the kernel answers to one SG_IO call.
struct KernelAnswer {
    int err = 0;
    uint8_t status = 0, host = 0, driver = 0;
    unsigned duration = 1;
    int resid = 0;
    std::vector<uint8_t> sense;
};

inline KernelAnswer KA(int err, uint8_t status = 0, uint8_t host = 0, uint8_t driver = 0,
                       unsigned duration = 1, std::vector<uint8_t> sense = {}) {
    KernelAnswer a;
    a.err = err;
    a.status = status;
    a.host = host;
    a.driver = driver;
    a.duration = duration;
    a.sense = std::move(sense);
    return a;
}

// CHECK CONDITION with the ATA return descriptor (the CK_COND answer of an ATA command).
inline KernelAnswer AtaReturn(uint8_t error, uint8_t status) {
    KernelAnswer a;
    a.status = 2;
    a.driver = 0x08;
    a.sense = {0x72,  0x01, 0x00, 0x1D, 0, 0, 0, 14, 0x09, 12,   0,
               error, 0,    0,    0,    0, 0, 0, 0,  0,    0xE0, status};
    return a;
}

inline void Apply(const KernelAnswer& a, sg_io_hdr_t* h) {
    h->status = a.status;
    h->host_status = a.host;
    h->driver_status = a.driver;
    h->duration = a.duration;
    h->resid = a.resid;
    h->sb_len_wr = static_cast<unsigned char>(a.sense.size());
    if (!a.sense.empty()) std::memcpy(h->sbp, a.sense.data(), a.sense.size());
}

class ScriptedPort : public mp::SgIoPort {
public:
    int Submit(int, sg_io_hdr_t* h) override {
        cdbs.emplace_back(h->cmdp, h->cmdp + h->cmd_len);
        directions.push_back(h->dxfer_direction);
        if (next.empty()) return 0;
        KernelAnswer a = next.front();
        next.erase(next.begin());
        Apply(a, h);
        return a.err;
    }
    std::vector<KernelAnswer> next;
    std::vector<std::vector<uint8_t>> cdbs;
    std::vector<int> directions;
};

// A fake machine: sdb removable, sdc with a mounted partition, sdd neither; sdaa sorts last.
class LinuxStorageTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        Disk("sdd", "0", {});
        Disk("sdb", "1", {});
        Disk("sdc", "0", {"sdc1"});
        Disk("sdaa", "1", {});
        Put("mounts", "/dev/sdc1 /media/data ext4 rw 0 0\nproc /proc proc rw 0 0\n");
        // The devices that really hold '/' and the test folder: not SCSI disks of this tree.
        HostDevice("/");
        HostDevice(Home());
        storage_ = std::make_unique<mp::LinuxStorage>(
            Home() + "/sys", Home() + "/dev", Home() + "/mounts", &port_, Home() + "/swaps");
    }
    static std::string DevOf(const std::string& path) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) return "";
        return std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    }
    // A block device in the fake sysfs, found by its number, with the devices it sits on.
    void Stacked(const std::string& name, const std::string& number,
                 const std::vector<std::string>& slaves) {
        namespace fs = std::filesystem;
        Put("sys/devices/virtual/block/" + name + "/dev", number + "\n");
        for (const auto& s : slaves) Put("sys/devices/virtual/block/" + name + "/slaves/" + s, "");
        fs::create_directories(Home() + "/sys/dev/block");
        fs::create_directories(Home() + "/sys/class/block");
        std::error_code ec;
        fs::create_directory_symlink("../../devices/virtual/block/" + name,
                                     Home() + "/sys/dev/block/" + number, ec);
        fs::create_directory_symlink("../../devices/virtual/block/" + name,
                                     Home() + "/sys/class/block/" + name, ec);
    }
    void HostDevice(const std::string& folder) {
        const std::string number = DevOf(folder);
        if (number.empty() || number.compare(0, 2, "0:") == 0) return;
        Stacked("host" + std::to_string(hostDevices_++), number, {});
    }
    int NumberOf(const std::string& name) {
        for (const auto& d : storage_->Disks())
            if (d.name == name) return d.number;
        return -2;
    }
    int hostDevices_ = 0;
    void Disk(const std::string& name, const std::string& removable,
              const std::vector<std::string>& parts) {
        static int minor = 0;
        Put("sys/block/" + name + "/removable", removable + "\n");
        Put("sys/block/" + name + "/dev", "4095:" + std::to_string(minor++) + "\n");
        for (const auto& p : parts)
            Put("sys/block/" + name + "/" + p + "/dev", "4095:" + std::to_string(minor++) + "\n");
        Put("dev/" + name, "");
    }
    ScriptedPort port_;
    std::unique_ptr<mp::LinuxStorage> storage_;
};

}  // namespace mptest
