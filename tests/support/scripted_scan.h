// A scripted device layer for the drive scan: which disks hold which devices, and how each
// port's drive answers the open and the three reads. It stands where the probes of the device
// layer stand, so the scan's own rules (ports, cells, codes) can be tested case by case.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/drive_scan.h"
#include "device/device_tables.h"

namespace mptest {

struct ScriptedDrive {
    int disk = 0;        // physical disk number the device sits on
    int port = 0;        // port it reports (0: the proposed port)
    bool usable = true;  // passes the device checks (HubConnect)
    int attachKind = 0;
    bool openOk = true;
    bool flashOk = true;
    bool parameterOk = true;
    bool idTableOk = true;
    uint8_t reply[1024] = {};
    uint8_t parameter[512] = {};
    uint8_t idTable[512] = {};
};

// A flash information reply: firmware mode, capacity in sectors and a flash ID at entry 0.
inline void FillReply(ScriptedDrive* d, uint8_t mode, uint64_t sectors,
                      std::vector<uint8_t> flashId = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0xF2}) {
    d->reply[4] = mode;
    d->reply[20] = static_cast<uint8_t>(sectors >> 24);
    d->reply[21] = static_cast<uint8_t>(sectors >> 16);
    d->reply[22] = static_cast<uint8_t>(sectors >> 8);
    d->reply[23] = static_cast<uint8_t>(sectors);
    d->reply[24] = static_cast<uint8_t>(sectors >> 32);
    for (size_t i = 0; i < flashId.size() && i < 8; ++i) {
        d->reply[32 + i] = flashId[i];
        d->reply[48 + i] = flashId[i];
    }
}

// An ID table whose serial field (words 10-19) reads as serial.
inline void FillSerial(ScriptedDrive* d, const std::string& serial) {
    char field[20];
    std::memset(field, ' ', sizeof(field));
    std::memcpy(field, serial.data(), std::min<size_t>(serial.size(), 20));
    for (int i = 0; i < 20; i += 2) {
        d->idTable[20 + i] = static_cast<uint8_t>(field[i + 1]);
        d->idTable[20 + i + 1] = static_cast<uint8_t>(field[i]);
    }
}

class ScriptedScan {
public:
    std::vector<ScriptedDrive> drives;
    int searchResult = 1;
    std::vector<int> searchLearnArgs;
    std::vector<int> probedDisks;
    std::vector<std::vector<uint8_t>> ledCommands;
    char ledLetter = 0;
    // When set, every probe waits until release is set (the scan stays busy meanwhile).
    std::atomic<bool> hold{false};
    std::atomic<bool> release{false};
    std::atomic<int> waiting{0};

    ScriptedDrive& Add(int disk, int port) {
        drives.emplace_back();
        drives.back().disk = disk;
        drives.back().port = port;
        return drives.back();
    }

    ScanDeviceOps Ops() {
        ScanDeviceOps ops;
        ops.rebuildDriveLetterTables = [] {};
        ops.searchUsbPort = [this](int learn) {
            searchLearnArgs.push_back(learn);
            return searchResult;
        };
        ops.scanSingleUsbDevice = [this](int disk, uint8_t, int proposed, uint8_t* replyOut) {
            probedDisks.push_back(disk);
            if (hold) {
                ++waiting;
                while (!release) std::this_thread::yield();
            }
            for (const ScriptedDrive& d : drives) {
                if (d.disk != disk) continue;
                const int port = d.port ? d.port : proposed;
                g_PortDeviceFound[port] = 1;
                HubConnect[port] = d.usable ? 1 : 0;
                g_PortDriveId[port] = static_cast<uint8_t>(disk);
                g_AttachKind = d.attachKind;
                if (replyOut) std::memcpy(replyOut, d.reply, sizeof d.reply);
                return port;
            }
            return 0;
        };
        ops.openPortDrive = [this](int port, DriveHandle* h, int) {
            const ScriptedDrive* d = AtPort(port);
            if (!d || !d->openOk) return 0;
            *h = reinterpret_cast<DriveHandle>(static_cast<uintptr_t>(0x1000 + port));
            return 1;
        };
        ops.closePortDrive = [](int, DriveHandle, int) { return 1; };
        ops.readFlashId = [this](DriveHandle h, uint8_t* out, uint8_t) {
            const ScriptedDrive* d = AtHandle(h);
            if (!d || !d->flashOk) return 0;
            std::memcpy(out, d->reply, 1024);
            return 1;
        };
        ops.readParameter = [this](DriveHandle h, uint8_t* out, uint8_t) {
            const ScriptedDrive* d = AtHandle(h);
            if (!d || !d->parameterOk) return 0;
            std::memcpy(out, d->parameter, 512);
            return 1;
        };
        ops.readIdTable = [this](DriveHandle h, uint8_t* out, uint8_t) {
            const ScriptedDrive* d = AtHandle(h);
            if (!d || !d->idTableOk) return 0;
            std::memcpy(out, d->idTable, 512);
            return 1;
        };
        ops.isLedBoardLetter = [this](char letter) { return letter == ledLetter ? 1 : 0; };
        ops.sendLedBoardCommand = [this](const std::string&, const uint8_t* c) {
            ledCommands.emplace_back(c, c + 6);
            return 1;
        };
        return ops;
    }

private:
    const ScriptedDrive* AtPort(int port) const {
        for (const ScriptedDrive& d : drives) {
            if (g_PortDriveId[port] == d.disk && g_PortDeviceFound[port]) return &d;
        }
        return nullptr;
    }
    const ScriptedDrive* AtHandle(DriveHandle h) const {
        return AtPort(static_cast<int>(reinterpret_cast<uintptr_t>(h) - 0x1000));
    }
};

}  // namespace mptest
