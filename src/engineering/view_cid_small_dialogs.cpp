/*
 * Runs the work behind three small dialogs: sending a SMART attribute update, dumping chunk ECC
 * status page by page into a text report, and loading, checking, saving and generating firmware
 * authentication offsets. The two drive commands open the owner's drive, work on a copy of its
 * handle, send 16-byte command blocks through one helper and close the drive again before they
 * return. The authentication functions touch no drive; they move settings between one INI section
 * and a struct.
 */
#include "engineering/view_cid_small_dialogs.h"

#include <cstdio>
#include <cstring>

#include "device/legacy_transport.h"
#include "device/utilities.h"
#include "engineering/view_cid_core.h"
#include "engineering/view_cid_flash_tools.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace {

constexpr const char* kFwAuth = "FWAuth";

// The handle alone names the drive here; the arguments before it are passed as zero or null.
// Callers take a nonzero return as success.
int SendByHandle(DriveHandle handle, const uint8_t* block16, void* buffer, uint32_t length) {
    return SCSICommandReadByHandle(0, nullptr, nullptr, 0, 0, 0, handle, buffer, length, block16);
}

}  // namespace

int OwnerDeviceUser::OpenOwnerDevice() {
    // Without an owner this returns 0 before an open is tried, and the stored handle stays as it
    // was.
    if (!m_pOwner || !m_pOwner->OpenDevice()) return 0;
    m_nOwnerHandle = m_pOwner->m_hDevice;
    return 1;
}

int OwnerDeviceUser::CloseOwnerDevice() {
    if (m_pOwner) m_pOwner->CloseDevice();
    // Resetting the copy keeps a later send from using a handle that has been closed.
    m_nOwnerHandle = kInvalidDriveHandle;
    return 1;
}

int ChangeSmartDataCore::RunSmartUpdate(const std::string& idText, const std::string& valueText) {
    if (!OpenOwnerDevice()) return 0;
    uint8_t block[16];
    BuildSmartUpdateBlock(idText, valueText, block);
    uint8_t sector[512] = {};
    if (SendByHandle(m_nOwnerHandle, block, sector, sizeof sector)) {
        CloseOwnerDevice();
        mp::ShowMessage("Update Smart Attribute Data success!", "");
        return 1;
    }
    mp::ShowMessage("Vendor Command =>Update Smart Attribute Data Fail!", "");
    CloseOwnerDevice();
    return 0;
}

int DumpChunkEccCore::RunChunkReport(int channel, int ce, const std::string (&range)[4],
                                     const std::function<bool(std::string*)>& chooseSave) {
    static const char* const kMissing[4] = {
        "Please input Start block address!", "Please input End block address!",
        "Please input Start page address!", "Please input End page address!"};
    // The edits are checked in order and the first empty one ends the run, so one message appears
    // at most.
    for (int i = 0; i < 4; ++i)
        if (range[i].empty()) {
            mp::ShowMessage(kMissing[i], "");
            return 0;
        }
    // Just the low 16 bits count, because blocks and pages are handed on as 16-bit numbers: a
    // parsed 0x12345 becomes 0x2345. The range check below sees the cut values.
    const uint32_t fromBlock = HexTextToInt(range[0].c_str()) & 0xFFFF;
    const uint32_t toBlock = HexTextToInt(range[1].c_str()) & 0xFFFF;
    const uint32_t fromPage = HexTextToInt(range[2].c_str()) & 0xFFFF;
    const uint32_t toPage = HexTextToInt(range[3].c_str()) & 0xFFFF;
    if (toBlock < fromBlock || toPage < fromPage) {
        mp::ShowMessage("Please Check Start and End Block/Page address!", "");
        return 0;
    }
    std::string chosen;
    // Asked only after the ranges hold, and before the file is created, so Cancel leaves nothing
    // on disk.
    if (!chooseSave || !chooseSave(&chosen)) return 0;
    const std::string path = ChunkReportPath(chosen);
    FILE* file = std::fopen(mp::NativePath(path).c_str(), "wb+");
    if (!file) return 0;  // as the dialog always did: no message
    // Each exit after the drive is open goes through here, so file and drive are closed together.
    // Before that point only the file has to be closed.
    auto finish = [&](int ok) {
        std::fclose(file);
        CloseOwnerDevice();
        if (ok) mp::ShowMessage("Check Chunk ECC status success!", "");
        return ok;
    };
    if (!OpenOwnerDevice()) {
        std::fclose(file);
        return 0;
    }
    uint8_t info[1024] = {};
    uint8_t block[16] = {0xF0, 0x20};
    // Two sectors, matching the 1024 bytes of info.
    block[11] = 2;
    if (!SendByHandle(m_nOwnerHandle, block, info, sizeof info)) {
        mp::ShowMessage("Vendor Command =>Read Flash ID Fail!", "");
        return finish(0);
    }
    const ChunkGeometry g = ChunkGeometryOf(info);
    if (g.replyBytes == 0) {
        mp::ShowMessage("Vendor Command =>Retry count is 0!", "");
        return finish(0);
    }
    std::vector<uint8_t> reply(g.replyBytes);
    // The counters are 32 bits wide so that an end of FFFF terminates; a 16-bit counter would wrap
    // to 0 and never pass it.
    for (uint32_t b = fromBlock; b <= toBlock; ++b) {
        for (uint32_t p = fromPage; p <= toPage; ++p) {
            BuildChunkStatusBlock(static_cast<uint16_t>(b), static_cast<uint16_t>(p), channel, ce,
                                  g.replyBytes, block);
            std::fill(reply.begin(), reply.end(), 0);
            if (!SendByHandle(m_nOwnerHandle, block, reply.data(), g.replyBytes)) {
                mp::ShowMessage("Vendor Command =>Read Physical  flash Fail!", "");
                // Pages written before the failure stay in the report file.
                return finish(0);
            }
            const std::string text = ChunkReportPage(static_cast<uint16_t>(b),
                                                     static_cast<uint16_t>(p), g, reply.data());
            std::fwrite(text.data(), 1, text.size(), file);
        }
        std::fwrite("\r\n\r\n", 1, 4, file);
    }
    return finish(1);
}

FwAuthSettings LoadFwAuth(const std::string& iniPath) {
    FwAuthSettings s;
    for (int i = 0; i < 32; ++i) {
        // Keys count from 1 while the vector counts from 0: offsets[0] is stored under
        // FWAuthenticationOffset1 and offsets[31] under FWAuthenticationOffset32.
        const std::string key = "FWAuthenticationOffset" + std::to_string(i + 1);
        s.offsets[i] = mp::ProfileString(iniPath, kFwAuth, key.c_str(), "0", 2);
    }
    s.eachRandom = mp::ProfileInt(iniPath, kFwAuth, "FWAuthenticationEachRandom", 0);
    return s;
}

int SaveFwAuth(const std::string& iniPath, const FwAuthSettings& s) {
    int later = 0, earlier = 0;
    if (FindRepeatedOffset(s.offsets, &later, &earlier)) {
        char text[96];
        std::snprintf(text, sizeof text, "Offset %d and %d is the same, please modify it!", later,
                      earlier);
        mp::ShowMessage(text, "Digit Repetition", mp::MB_ICONWARNING);
        return 0;
    }
    for (int i = 0; i < 32; ++i) {
        const std::string key = "FWAuthenticationOffset" + std::to_string(i + 1);
        mp::WriteProfileString(iniPath, kFwAuth, key.c_str(), s.offsets[i].c_str());
    }
    mp::WriteProfileString(iniPath, kFwAuth, "FWAuthenticationEachRandom",
                           std::to_string(s.eachRandom).c_str());
    return 1;
}

std::vector<std::string> GenerateFwAuthOffsets() {
    uint8_t order[512] = {};
    MakeRandomByteOrder(256, 32, order);
    std::vector<std::string> out;
    for (int i = 0; i < 32; ++i) {
        char text[4];
        // The precision pads to two digits, so 10 becomes "0A"; with the terminator that takes
        // three of the four characters.
        std::snprintf(text, sizeof text, "%.2X", order[i]);
        out.push_back(text);
    }
    return out;
}
