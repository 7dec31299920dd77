/*
 * Checks a drive's reported size against the configuration and, when a profile entry asks for it,
 * one strap bit. VerifyDiskSize gathers its counts in turn and stops at the first failure;
 * SubErrorCode 1 to 4 tells which stage failed: the flash reply, the IDENTIFY read, a disagreement
 * between those two, or the configured count. Both methods return 1 for a pass and 0 for a
 * failure, and the free functions at the end hand them to the step table.
 */
#include "legacy/legacy_disk_checks.h"

#include <string>

#include "device/legacy_transport.h"
#include "legacy/legacy_cid.h"
#include "legacy/legacy_id_table.h"
#include "legacy/legacy_tables.h"
#include "platform/message_sink.h"
#include "platform/profile.h"

namespace {

constexpr int kNominalEntries = 14;

// The count the configuration asks for; 0 (with *known false) when the nominal index names
// no entry.
uint64_t ExpectedCount(const TY6395Job& j, uint64_t controllerCapacity, bool* known) {
    *known = true;
    // A user count wins over the IDEMA figure, and that over the nominal one; the capacity index
    // is range-checked here only for the nominal path.
    if (j.UserCapacitySet) return static_cast<uint32_t>(j.UserCapacity);
    if (j.CapacityIDEMA) return LegacyIdemaCapacity(j.CapacityIndex);
    if (j.CapacityIndex < 0 || j.CapacityIndex >= kNominalEntries) {
        *known = false;
        return 0;
    }
    const uint32_t nominal = LegacyNominalCapacity(j.CapacityIndex);
    // A nominal entry of 0 takes the controller's own figure, so the configuration then adds no
    // test of its own.
    return nominal ? nominal : controllerCapacity;
}

}  // namespace

uint32_t LegacyReplyCapacity(const uint8_t* r) {
    return uint32_t{r[20]} << 24 | uint32_t{r[21]} << 16 | uint32_t{r[22]} << 8 | r[23];
}

uint64_t LegacyIdentifyLbaCount(const uint8_t* page) {
    // IDENTIFY words are little-endian, so bit 10 of word 83 is bit 2 of byte 167.
    const bool lba48 = page[2 * 83 + 1] & 0x04;  // word 83 bit 10
    uint64_t count = 0;
    if (lba48) {
        for (int i = 7; i >= 0; --i) count = count << 8 | page[200 + i];
    } else {
        for (int i = 3; i >= 0; --i) count = count << 8 | page[120 + i];
    }
    return count;
}

int TY6395Test::VerifyDiskSize() {
    TY6395Job& j = Job;
    j.ErrorCode = 0x60;
    j.SubErrorCode = 0;
    j.ItemCode = 0;
    SetPortStatus("Verify Disk Size");
    LegacyShowSerialColumn(this);
    uint8_t reply[1024];
    if (!ReadFlashID(reply, 1)) {
        j.SubErrorCode = 1;
        return 0;
    }
    const uint64_t controller = LegacyReplyCapacity(reply);
    uint8_t identify[512];
    if (!ReadIdentifyPage(identify)) {
        j.SubErrorCode = 2;
        return 0;
    }
    const uint64_t lbas = LegacyIdentifyLbaCount(identify);
    if (controller != lbas) {
        j.SubErrorCode = 3;
        return 0;
    }
    bool known = false;
    const uint64_t expected = ExpectedCount(j, controller, &known);
    if (!known || expected != lbas) {
        if (!known)
            mp::DebugOutput("Verify Disk Size: capacity index " + std::to_string(j.CapacityIndex) +
                            " names no nominal capacity");
        j.SubErrorCode = 4;
        return 0;
    }
    return 1;
}

int TY6395Test::CheckAESPin() {
    std::string cidPath;
    int aes = 0;
    if (LegacyCidFilePath(Job, &cidPath))
        aes = mp::ProfileInt(cidPath, "CID", "AES", 0);
    else
        mp::DebugOutput("Check AES pin: the configuration name cannot name a file");
    // A value of 0, which an unusable path also leaves, passes without a command to the drive.
    if (aes == 0) return 1;
    Job.ErrorCode = 0x91;
    uint8_t block[16] = {kLegacyStrapRead[0], kLegacyStrapRead[1], kLegacyStrapRead[2]};
    block[11] = 1;
    uint8_t reply[512] = {};
    if (!SCSICommandRead(this, block, reply, sizeof reply)) return 0;
    return (reply[0] & kLegacyStrapP21) ? 1 : 0;
}

int LegacyVerifyDiskSizeStep(TY6395Test* t) { return t->VerifyDiskSize(); }
int LegacyCheckAESPinStep(TY6395Test* t) { return t->CheckAESPin(); }
