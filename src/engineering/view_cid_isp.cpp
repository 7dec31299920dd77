// The engineering window's ISP read-back ("Dump ISP") and its digest check ("Sha Test").
#include <vector>

#include "config/sha256.h"
#include "engine/rdt_check.h"
#include "engineering/view_cid_core.h"
#include "platform/message_sink.h"

namespace {
constexpr size_t kIspReadBuffer = 789504;  // the head and the largest copy
}

void ViewCidCore::OnButtonDumpISP() {
    DeviceOp op(this);
    if (!op.Granted()) return;
    if (!OpenDevice()) {
        mp::ShowMessage("Open Device Handle fail", mp::kApplicationName);
        return;
    }
    std::vector<uint8_t> buffer(kIspReadBuffer);
    for (int copy = 1; copy <= 2; ++copy) {
        // Both passes share one buffer, so it is cleared before each read; otherwise bytes of copy
        // 1 could remain behind a shorter copy 2.
        std::fill(buffer.begin(), buffer.end(), 0);
        if (!ReadISPFromDevice(m_hDevice, buffer.data(), copy)) {
            CloseDevice();
            mp::ShowMessage(copy == 1 ? "Read ISP1 fail" : "Read ISP2 fail", mp::kApplicationName);
            return;
        }
    }
    CloseDevice();
    mp::ShowMessage(
        "Both ISP copies were read and saved as \\Log file\\4810\\ReadISP1.bin and "
        "\\Log file\\4810\\ReadISP2.bin in the program folder",
        mp::kApplicationName);
}

// Hashes the fixed 32 bytes 00h to 1Fh and shows the 32-byte digest in the hex view, where it can
// be held against a SHA-256 result worked out elsewhere. It opens no drive, which is why it takes
// no DeviceOp as the dump does.
void ViewCidCore::OnButtonShaTest() {
    uint8_t input[32];
    for (int i = 0; i < 32; ++i) input[i] = static_cast<uint8_t>(i);
    uint8_t digest[32] = {};
    SHA256Digest(input, sizeof input, digest);
    RefreshHexView(digest, sizeof digest, 0);
}
