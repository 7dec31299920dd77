// Before any firmware goes onto a drive, the engine makes sure that its flash is the part the
// configuration was made for and that its chip enables and channels form a layout the firmware
// supports; after the MP package runs it makes sure a hard reset of the flash did not change
// the ID the controller reads.
#include "engine/flash_checks.h"

#include <cstring>

#include "device/ce_layout.h"
#include "device/flash_info.h"
#include "device/vendor_commands.h"
#include "engine/engine_steps.h"
#include "engine/result_codes.h"
#include "platform/clock.h"

namespace {

constexpr int kTableEntries = 32;
constexpr int kIdBytes = 6;

// Makers whose flash the firmware runs (Intel, Micron twice, YMTC, Samsung, Toshiba, SanDisk,
// Hynix).
constexpr uint8_t kAcceptedMakers[] = {0x89, 0x2C, 0xB5, 0x9B, 0xEC, 0x98, 0x45, 0xAD};

bool Accepted(uint8_t maker) {
    for (uint8_t m : kAcceptedMakers)
        if (m == maker) return true;
    return false;
}

const uint8_t* Entry(const uint8_t* reply, int index) { return reply + 48 + index * 8; }

// The device flash ID: the first table entry of an accepted maker; zeros when there is none.
void DeviceFlashId(const uint8_t* reply, uint8_t id[kIdBytes]) {
    memset(id, 0, kIdBytes);
    for (int i = 0; i < kTableEntries; ++i) {
        if (Accepted(Entry(reply, i)[0])) {
            memcpy(id, Entry(reply, i), kIdBytes);
            return;
        }
    }
}

// The switch reader keeps [OPTION] CheckFlashIdCount within 3..6; the ID has six bytes.
int CompareLength(const TYXTest* e) {
    const int n = e->flashIdCompareLength;
    return n < 3 ? 3 : n > kIdBytes ? kIdBytes : n;
}

void Log(TYXTest* e, const char* text) { WritePortLog(e->logFile, text, strlen(text)); }

// An entry whose maker code is 0 or FFh is empty.
bool HoldsAnyChip(const uint8_t* reply) {
    for (int i = 0; i < kTableEntries; ++i)
        if (Entry(reply, i)[0] != 0x00 && Entry(reply, i)[0] != 0xFF) return true;
    return false;
}

// Whether an ID is the selected flash part as CompareFlashID judges it: an accepted maker, and
// for Intel parts the maker byte alone, else the configured number of bytes.
bool IsSelectedFlash(const TYXTest* e, const uint8_t* id) {
    if (!Accepted(id[0])) return false;
    const int length = id[0] == 0x89 ? 1 : CompareLength(e);
    return memcmp(id, e->selectedFlashId, length) == 0;
}

// Reads the flash information; on failure sub code 170 and the transport's class.
int ReadInfo(TYXTest* e, uint8_t* reply) {
    TransportStatus status = {};
    if (ReadFlashID(&status, e->setting.drive, reply, kFlashInfoReplySize, e->transportType))
        return 1;
    e->subCode = SUB_READ_FLASH_ID;
    e->errorClass = status.errorClass;
    return 0;
}

// After a command that makes the controller read the flash IDs again: its failure (sub code
// failSub), else the flash information once the controller had time to read them.
int ReadInfoAfter(TYXTest* e, int sent, const TransportStatus& status, int failSub,
                  uint8_t* reply) {
    if (!sent) {
        e->subCode = failSub;
        e->errorClass = status.errorClass;
        return 0;
    }
    mp::SleepMs(50);
    return ReadInfo(e, reply);
}

void LogIdMismatch(TYXTest* e, const uint8_t* reply) {
    const uint8_t* d = reply + 32;
    const uint8_t* s = e->selectedFlashId;
    Log(e,
        "\r\n ------------ STEP 0: Read Flash ID and Compare with Select Database "
        "---------------- \r\n");
    WritePortLogf(e->logFile, "\r\n Device Flash ID : 0x%X 0x%X 0x%X 0x%X 0x%X 0x%X \r\n", d[0],
                  d[1], d[2], d[3], d[4], d[5]);
    WritePortLogf(e->logFile, "\r\n Database Flash ID : 0x%X 0x%X 0x%X 0x%X 0x%X 0x%X \r\n", s[0],
                  s[1], s[2], s[3], s[4], s[5]);
}

}  // namespace

int CompareFlashID(TYXTest* e) {
    BeginStep(e, "Compare Flash ID");
    uint8_t reply[kFlashInfoReplySize];
    if (!ReadInfo(e, reply)) return 0;
    uint8_t id[kIdBytes];
    DeviceFlashId(reply, id);

    const int match = IsSelectedFlash(e, id);
    if (!match && Accepted(id[0])) LogIdMismatch(e, reply);
    // No chip of an accepted maker fails as a mismatch too, without the log lines.
    if (!match) e->subCode = SUB_FLASH_ID_USER_SELECT;

    int count = 0;
    for (int i = 0; i < kTableEntries; ++i) {
        const uint8_t* entry = Entry(reply, i);
        if (Accepted(entry[0]) && memcmp(entry, id, kIdBytes) == 0) ++count;
    }
    e->report.flashIdMatchCount = count;
    return match;
}

int CheckFlashCEBalace(TYXTest* e) {
    BeginStep(e, "Check Flash CE Balace");
    Log(e, "[CheckFlashCEBalace]: Start to issue command [0x20] \r\n");
    uint8_t reply[kFlashInfoReplySize];
    if (!ReadInfo(e, reply)) return 0;
    uint32_t masks[kCeMaskCount];
    BuildChannelMasks(reply, masks);
    // The layout is judged on chips of the flash CompareFlashID has just matched; a table
    // with any other entry where a chip counts is not the drive's table.
    bool tableHoldsTheFlash = true;
    for (int ce = 0; ce < kCeMaskCount; ++ce)
        for (int channel = 0; channel < 4; ++channel)
            if ((masks[ce] >> channel & 1) && !IsSelectedFlash(e, Entry(reply, ce * 4 + channel)))
                tableHoldsTheFlash = false;
    // Both checks run; the second one's code wins when both fail.
    int ok = 1;
    if (!tableHoldsTheFlash || !IsCEMaskConsistent(masks)) {
        e->subCode = SUB_CE_LAYOUT;
        ok = 0;
    }
    if (e->intelL06B && !IsCEMaskSupported(masks)) {
        e->subCode = SUB_CE_UNBALANCE;
        ok = 0;
    }
    return ok;
}

int Check_MicronIntel_WillnotChangeByRomCode(TYXTest* e) {
    BeginStep(e, "Check Micron/Intel Flash");
    Log(e, "[Check_MicronIntel_WillnotChangeByRomCode]: Start to issue command [0xC2] \r\n");
    TransportStatus status = {};
    const int sent = SendMicronIntelCheck(&status, e->setting.drive, e->transportType);
    uint8_t reply[kFlashInfoReplySize];
    if (!ReadInfoAfter(e, sent, status, SUB_HARD_RESET, reply)) return 0;
    uint8_t id[kIdBytes];
    DeviceFlashId(reply, id);
    if (Accepted(id[0]) && memcmp(id, e->selectedFlashId, CompareLength(e)) != 0) {
        e->subCode = SUB_FLASH_ID_COMPARE;
        return 0;
    }
    // A table that became empty has nothing to compare; one that holds chips, none of them of
    // an accepted maker, is no reading of this drive's flash.
    if (!Accepted(id[0]) && HoldsAnyChip(reply)) {
        e->subCode = SUB_FLASH_ID_COMPARE;
        return 0;
    }
    return 1;
}

int Check_Intel_Is_B0KB_Or_L06B(TYXTest* e) {
    BeginStep(e, "Check Intel is B0KB or L06B");
    Log(e, "[Check_Intel_Is_B0KB_Or_L06B]: Start to issue command [0xC3] \r\n");
    TransportStatus status = {};
    const int sent = SendIntelPartCheck(&status, e->setting.drive, e->intelL06B, e->transportType);
    uint8_t reply[kFlashInfoReplySize];
    if (!ReadInfoAfter(e, sent, status, SUB_CHECK_INTEL_L06B, reply)) return 0;

    static constexpr uint8_t kL06B[] = {0x08, 0x64, 0x89, 0xE5, 0xE6, 0xE7};
    static constexpr uint8_t kB0KB[] = {0x08, 0x78, 0x89, 0xF9, 0xFA, 0xFB};
    const uint8_t* allowed = e->intelL06B ? kL06B : kB0KB;
    // With the channel and CE adjustment on, only the chips the configuration enables count.
    auto counted = [e](int index) {
        const int ce = index / 4, channel = index % 4;
        return !e->setting.skipCEBalance || (e->setting.restrictCE[channel] >> ce & 1);
    };
    for (int i = 0; i < kTableEntries; ++i) {
        const uint8_t* entry = Entry(reply, i);
        if (!counted(i) || entry[0] != 0x89) continue;
        if (!memchr(allowed, entry[2], sizeof kL06B)) {
            e->subCode = SUB_INTEL_FLASH_ID;
            return 0;
        }
    }

    // Every chip must carry the ID of the first one; empty positions hold no chip to compare.
    const uint8_t* reference = nullptr;
    int equal = 0;
    for (int i = 0; i < kTableEntries; ++i) {
        const uint8_t* entry = Entry(reply, i);
        const bool chip = entry[0] != 0x00 && entry[0] != 0xFF;
        const bool candidate =
            entry[0] == 0x89 || entry[0] == 0x2C || entry[0] == 0xB5 || entry[1] != 0xFF;
        if (!counted(i) || !chip || !candidate) continue;
        if (reference == nullptr) reference = entry;
        if (memcmp(entry, reference, CompareLength(e)) != 0) {
            e->subCode = SUB_FLASH_ID_USER_SELECT;
            return 0;
        }
        ++equal;
    }
    e->report.flashIdMatchCount = equal;
    return 1;
}
