/*
 * Runs one DRAM-test job from start to verdict. The settings are read from the job's configuration
 * file and patched into a copy of the image header, which then serves as the command block for
 * each write of the load and for the start command. The flash information is read twice: first to
 * make sure the drive is in the right state, at the end for the result. Failed commands are told
 * apart by SubErrorCode, a wrong drive state by DramNotROM and a failed test by DramFailKind.
 */
#include "legacy/legacy_dram_test.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/page_globals.h"
#include "device/device_tables.h"
#include "device/legacy_transport.h"
#include "legacy/legacy_cid.h"
#include "legacy/legacy_long_write.h"
#include "platform/clock.h"
#include "platform/message_sink.h"
#include "platform/profile.h"

namespace {

constexpr int kRomWaitMs = 3000;

struct DramSettings {
    int size = 0, setting = 0, vendor = 0, clock = 0, loop = 0, dual = 0;
};

// A name that cannot name a file yields all zeros, and the test goes on with them as it does for
// missing keys.
DramSettings ReadSettings(const TY6395Job& job) {
    DramSettings s;
    std::string path;
    if (!LegacyConfigFilePath(job, &path)) {
        mp::DebugOutput("DRAM TEST: the configuration name cannot name a file");
        return s;
    }
    const mp::ProfileSnapshot f(path);
    s.size = f.GetInt("TEST", "DRAMSize", 0);
    s.setting = f.GetInt("TEST", "DRAMSetting", 0);
    s.vendor = f.GetInt("TEST", "DRAMVENDOR", 0);
    s.clock = f.GetInt("TEST", "DRAMCLOCK", 0);
    s.loop = f.GetInt("TEST", "DRAMTESTLOOP", 0);
    s.dual = f.GetInt("TEST", "DUALDRAM", 0);
    return s;
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool OnBoard() { return g_AttachKind == ATTACH_TESTER_BOARD || g_TesterBoardKind != 0; }

}  // namespace

// Setting 1, vendor 2, size 3 give 1 | 4 | 30h = 35h. The setting must be 0 or 1 and the vendor at
// most 7, or their bits run into the neighbouring fields.
uint8_t LegacyDramSettingsByte(int dramSetting, int dramVendor, int dramSize) {
    const int vendor = dramVendor == 5 || dramVendor == 6 ? 0 : dramVendor;
    return static_cast<uint8_t>((dramSetting & 0xFF) | (vendor * 2) | ((dramSize & 0x0F) * 16));
}

int TY6395Test::DRAMTest() {
    TY6395Job& j = Job;
    // Set first so that every early return carries it. It is still set on success, where RunJob
    // clears it.
    j.ErrorCode = 0xA2;
    SetPortStatus("DRAM TEST");
    const DramSettings s = ReadSettings(j);
    // Checked before any command: there is nothing to load without a whole header.
    if (!j.DramTestBuffer || j.DramTestImageSize < kLegacyDramHeaderSize) {
        mp::DebugOutput("DRAM TEST: no DRAM-test image");
        j.SubErrorCode = 9;
        return 0;
    }
    uint8_t reply[1024];
    if (!ReadFlashID(reply, 1)) {
        j.SubErrorCode = 1;
        return 0;
    }
    if (reply[4] != 0) {
        j.DramNotROM = 1;
        return 0;
    }
    mp::SleepMs(kRomWaitMs);
    LegacyBusyTimerScope busy(j.DeviceHandle);
    if (OnBoard()) {
        // The doubled timeout is capped at 65535: 40000 s would give 80000 and is sent as 65535.
        if (!SetTesterBusyTimer(j.DeviceHandle, 1, std::min(2 * g_InitCardTimeoutSec, 65535))) {
            j.SubErrorCode = 2;
            return 0;
        }
        busy.on = true;
    }

    uint8_t sector[512] = {};
    memcpy(sector, j.DramTestBuffer, kLegacyDramHeaderSize);
    uint32_t address = 0;
    // Goes from byte 9 down to byte 6, so 00 00 10 40 becomes 40100000h.
    for (int i = 3; i >= 0; --i) address = address << 8 | sector[6 + i];
    // Both flags are set or cleared outright, so the configuration wins over whatever the image
    // holds.
    sector[11] = static_cast<uint8_t>(s.clock ? sector[11] | 0x10 : sector[11] & ~0x10);
    sector[11] = static_cast<uint8_t>(s.dual ? sector[11] | 0x20 : sector[11] & ~0x20);
    sector[18] = LegacyDramSettingsByte(s.setting, s.vendor, s.size);
    sector[27] = static_cast<uint8_t>(s.loop);

    {
        LegacyLongWriteScope longWrite;
        const uint8_t* payload = j.DramTestBuffer + kLegacyDramHeaderSize;
        const uint32_t length = static_cast<uint32_t>(j.DramTestImageSize - kLegacyDramHeaderSize);
        // Rounds up: 150000 payload bytes make 3 pieces of 65536, 65536 and 18928. An empty
        // payload makes 0 and takes the single-write branch.
        const uint32_t pieces = (length + kLegacyDramPiece - 1) / kLegacyDramPiece;
        if (pieces <= 1) {
            // The transport sends whole sectors, the tail padded with zeros in its own copy.
            if (!SCSICommandWrite(this, sector, payload, length)) {
                j.SubErrorCode = 9;
                return 0;
            }
        } else {
            for (uint32_t i = 0; i < pieces; ++i) {
                // The load address moves on with the payload, one piece at a time.
                PutLe32(sector + 6, address + i * kLegacyDramPiece);
                const uint32_t left = length - i * kLegacyDramPiece;
                const uint32_t piece = std::min(left, kLegacyDramPiece);
                if (!SCSICommandWrite(this, sector, payload + size_t{i} * kLegacyDramPiece,
                                      piece)) {
                    j.SubErrorCode = i + 1 == pieces ? 7 : 8;
                    return 0;
                }
            }
        }
        sector[1] = 0x28;
        // The loop left the last piece's address here; the start command needs the first one.
        PutLe32(sector + 6, address);
        const uint8_t empty[512] = {};
        if (!SCSICommandWrite(this, sector, empty, sizeof empty)) {
            j.SubErrorCode = 5;
            return 0;
        }
    }
    if (busy.on) {
        busy.on = false;
        SetTesterBusyTimer(j.DeviceHandle, 0, 0);
    }

    SetPortStatus("Check DRAM TEST Result");
    if (!ReadFlashID(reply, 1)) {
        j.SubErrorCode = 3;
        return 0;
    }
    j.DramFailKind = reply[1] == 1 || reply[1] == 2 ? reply[1] : 0;
    return j.DramFailKind == 0;
}

int LegacyDRAMTestStep(TY6395Test* t) { return t->DRAMTest(); }
