/*
 * Fetching and decoding are kept apart: one function fills a raw buffer from a drive opened just
 * for that call, the other turns the bytes into a verdict without touching a drive. The buffer is
 * worth decoding only after the read returned 1, because the early failures leave it unchanged.
 */
#include "results/lts_info.h"

#include <cstring>

#include "device/vendor_commands.h"
#include "platform/message_sink.h"
#include "results/result_access.h"

LtsVerdict DecodeLtsRecord(const uint8_t* r) {
    LtsVerdict v;
    // The top byte is cast before its shift so that a set high bit stays defined. Bytes 2C 01 00
    // 00 give 300 tenths, so 30 seconds.
    const int32_t tenths = static_cast<int32_t>(static_cast<uint32_t>(r[4]) | r[5] << 8 |
                                                r[6] << 16 | static_cast<uint32_t>(r[7]) << 24);
    v.runTimeSeconds = tenths / 10;
    if (v.runTimeSeconds == 0) {
        // Below one second the record counts as missing, whatever its signature says.
        v.text = "LTS Info is not exist!";
        return v;
    }
    v.hasRunTime = true;
    v.signature = r[12] == 'L' && r[13] == 'T' && r[14] == 'S';
    v.pass = r[0] != 0;
    if (!v.signature)
        v.text = "LTS Info is not exist !";
    else
        v.text = v.pass ? "LTS PASS !" : "LTS Fail !";
    return v;
}

int ReadLtsRecordOfPort(int port, uint8_t* record) {
    const char* failure = nullptr;
    const AccessResult r =
        WithDriveIdDrive(port, AccessTrigger::kButton, [&](const ResultDrive& d) {
            TransportStatus status{};
            uint8_t flash[kLtsRecordBytes] = {};
            if (!ReadFlashID(&status, d.handle, flash, sizeof flash, d.transport)) {
                failure = kLtsFlashIdFailText;
                return;
            }
            // Clearing waits for the flash ID, so a failed open or ID read keeps the caller's
            // bytes.
            std::memset(record, 0, kLtsRecordBytes);
            if (!ReadLTSInfo(&status, d.handle, record, kLtsRecordBytes, d.transport))
                failure = kLtsReadFailText;
        });
    if (r == AccessResult::kNoDrive || r == AccessResult::kOpenFailed) failure = kLtsOpenFailText;
    // The drive is closed by now; the message comes after the close.
    if (failure) mp::ShowMessage(failure, "");
    return r == AccessResult::kDone && !failure;
}
