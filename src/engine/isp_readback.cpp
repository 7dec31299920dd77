// The ISP firmware a drive carries, read back page by page from one of its two copies.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "device/drive_handle.h"
#include "device/flash_info.h"
#include "device/utilities.h"
#include "device/vendor_commands.h"
#include "engine/rdt_check.h"

namespace {

constexpr uint8_t kIspReadMode = 0x11;
constexpr uint32_t kStagingBytes = 65536;
constexpr int kLastIspPage = 63;

}  // namespace

int ReadISPFromDevice(DriveHandle handle, uint8_t* out, int ispCopy) {
    char folder[520] = {};
    GetProgramFolder(folder, sizeof folder);
    const uint8_t type = QueryTransportType(handle);
    TransportStatus st = {};
    FlashInfoReply reply = {};
    if (!ReadFlashID(&st, handle, reply.bytes, kFlashInfoReplySize, type)) return 0;
    uint8_t parameter[512] = {};
    // Outside the ISP the page stays zero and no page size is found below.
    if (reply.IsIspMode() && !ReadParameter(&st, handle, parameter, type)) return 0;

    const int offset = ispCopy == 1 ? 36 : 38;
    const uint16_t block = static_cast<uint16_t>(parameter[offset] | parameter[offset + 1] << 8);
    const uint32_t pageBytes = static_cast<uint32_t>(PageSizeCodeToKB(parameter[27])) * 1024u;
    if (pageBytes == 0 || pageBytes > 32768) return 0;
    const int planes = (parameter[29] >> 5) + 1;

    std::vector<uint8_t> staging(kStagingBytes, 0);
    if (!ReadISPBlock(&st, handle, block, 0, 0, kIspReadMode, staging.data(), pageBytes, type))
        return 0;
    std::memcpy(out, staging.data(), kIspReadBackHead);

    int collected = 0;
    int ok = 1;
    for (int page = 1; page <= kLastIspPage && ok && collected < kIspReadBackData; ++page) {
        for (int plane = 0; plane < planes && collected < kIspReadBackData; ++plane) {
            if (!ReadISPBlock(&st, handle, block, static_cast<uint16_t>(page),
                              static_cast<uint8_t>(plane), kIspReadMode, staging.data(),
                              pageBytes + 512, type)) {
                ok = 0;
                break;
            }
            const int take =
                std::min<int>(static_cast<int>(pageBytes), kIspReadBackData - collected);
            std::memcpy(out + kIspReadBackHead + collected, staging.data(), take);
            collected += take;
        }
    }
    char path[700];
    snprintf(path, sizeof path, "%s%s\\ReadISP%d.bin", folder, "\\Log file\\4810", ispCopy);
    // The head and the data after it, as far as the file's 768 KiB go.
    WriteBufferToFile(path, out, kIspReadBackData);
    return ok;
}
