/*
 * Finds the info block through the flash information reply, reads one page of it and lays the
 * 32-byte training record out as text. The port read reports its failures itself and hands the
 * text over only when both reads succeeded.
 */
#include "results/training_window.h"

#include <cstdio>
#include <vector>

#include "device/vendor_commands.h"
#include "platform/message_sink.h"
#include "results/result_access.h"

std::string TrainingWindowText(const uint8_t* record) {
    std::string text = "--- Training Window Value For Each Channel and CE ---\r\n\r\n";
    text += "CH       0       1        2        3\r\n";
    for (int ce = 0; ce < 8; ++ce) {
        char line[64];
        // The record is stored by channel but printed by CE, so each row picks bytes 8 apart: CE 3
        // shows bytes 3, 11, 19 and 27.
        std::snprintf(line, sizeof line, "CE%d  0x%02X  0x%02X  0x%02X  0x%02X\r\n", ce, record[ce],
                      record[8 + ce], record[16 + ce], record[24 + ce]);
        text += line;
    }
    return text;
}

int ReadTrainingWindowOfPort(int port, std::string* text) {
    int ok = 0;
    const AccessResult r = WithPortDrive(port, AccessTrigger::kButton, [&](const ResultDrive& d) {
        TransportStatus status{};
        uint8_t info[1024] = {};
        // The messages are acknowledged while the drive is still open; the close follows.
        if (!ReadFlashID(&status, d.handle, info, sizeof info, d.transport)) {
            mp::ShowMessage(kTrainingInfoFailText, "");
            return;
        }
        // The block number is stored high byte first: 0x01 0x20 gives 288.
        const uint16_t block = static_cast<uint16_t>(info[560] * 256 + info[561]);
        std::vector<uint8_t> page(kTrainingPageBytes, 0);
        if (!ReadFlashPage(&status, d.handle, block, kTrainingPage, 0, 0, kTrainingReadMode, 0, 0,
                           0, 0, 0, page.data(), kTrainingPageBytes, d.transport)) {
            mp::ShowMessage(kTrainingReadFailText, "");
            return;
        }
        *text = TrainingWindowText(page.data() + kTrainingRecordOffset);
        ok = 1;
    });
    if (r == AccessResult::kNoDrive) mp::ShowMessage(kTrainingNoDeviceText, mp::kApplicationName);
    if (r == AccessResult::kOpenFailed)
        mp::ShowMessage(kTrainingOpenFailText, mp::kApplicationName);
    // kDone alone does not mean the record was read, since the lambda also returns normally after
    // a failed read; ok tells the two apart.
    return r == AccessResult::kDone && ok;
}
