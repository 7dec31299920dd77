// The ISP firmware a drive carries, read back page by page from one of its two copies, and the
// super-block page of the bad-block table.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/drive_handle.h"
#include "device/flash_info.h"
#include "device/utilities.h"
#include "device/vendor_commands.h"
#include "engine/engine_steps.h"
#include "engine/port_log.h"
#include "engine/rdt_check.h"
#include "engine/result_codes.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace {

constexpr uint8_t kIspReadMode = 0x11;
constexpr uint8_t kPretestHeaderReadMode = 0x01;
constexpr uint32_t kStagingBytes = 65536;
constexpr int kLastIspPage = 63;
// The image bytes the copies' data pages hold start after the image's own head.
constexpr int kIspImageDataOffset = 2080;
constexpr const char* kReadBackFolder = "\\Log file\\4810";

int Le16(const uint8_t* p) { return p[0] | p[1] << 8; }
int Be16(const uint8_t* p) { return p[0] << 8 | p[1]; }

// The page that tells where the copies lie and how the flash is laid out: the parameter page
// while the ISP runs, else the pretest header on page 2 of the first information block found.
int ReadIspLayoutPage(TYXTest* e, const FlashInfoReply& reply, uint8_t* page1024) {
    TransportStatus st = {};
    int ok = 0;
    if (reply.IsIspMode()) {
        ok = ReadParameter(&st, e->setting.drive, page1024, e->transportType);
    } else {
        const uint8_t known = reply.bytes[9];
        // No information block known: the page stays zero and has no page size.
        if (!(known & 3)) return 1;
        const uint16_t block = static_cast<uint16_t>(Be16(reply.bytes + (known & 1 ? 560 : 562)));
        ok = ReadISPBlock(&st, e->setting.drive, block, 2, 0, kPretestHeaderReadMode, page1024,
                          1024, e->transportType);
    }
    if (!ok) FailStep(e, SUB_READ_PARAM, st);
    return ok;
}

// The number of dies the copies' blocks are spread over: the enabled CEs of every channel when
// the configuration restricts them, else the flash IDs the drive reports.
int DieCount(TYXTest* e, const FlashInfoReply& reply) {
    const char* config = e->configPath.c_str();
    if (GetPrivateProfileInt("TEST", "AdjustChannelCE", 0, config) == 0)
        return CountFlashIdEntries(reply.bytes);
    int dies = 0;
    for (int ch = 0; ch < 4; ++ch) {
        const std::string key = "RestrictCH" + std::to_string(ch) + "CE";
        const unsigned mask =
            static_cast<unsigned>(GetPrivateProfileInt("CID", key.c_str(), 0, config));
        dies += std::popcount(mask & 0xFFu);
    }
    return dies;
}

std::string ReadBackPath(const std::string& name) {
    return mp::ProgramPath(std::string(kReadBackFolder) + "\\" + name);
}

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
    // The head and the data after it, as far as the file's 768 KiB go. A copy that could not
    // be saved is a failed read: the engineering dump names the file it claims to have written.
    const int saved = WriteBufferToFile(path, out, kIspReadBackData);
    return ok && saved;
}

int Read_ISP(TYXTest* e) {
    BeginStep(e, "Read ISP");
    const DriveHandle drive = e->setting.drive;
    const uint8_t type = e->transportType;
    // Both buffers hold the image's length; the read-back covers the image's data after its
    // head, at most 768 KiB, so neither is read or written past its end.
    if (!e->setting.ispImage || !e->setting.readBackIsp ||
        e->setting.ispSize <= kIspImageDataOffset)
        return 0;
    const int dataBytes = std::min(kIspReadBackData, e->setting.ispSize - kIspImageDataOffset);

    TransportStatus st = {};
    FlashInfoReply reply = {};
    if (!ReadFlashID(&st, drive, reply.bytes, kFlashInfoReplySize, type)) {
        FailStep(e, SUB_READ_FLASH_ID, st);
        return 0;
    }
    uint8_t page[1024] = {};
    if (!ReadIspLayoutPage(e, reply, page)) return 0;
    const int copyBlocks[2] = {Le16(page + 36), Le16(page + 38)};
    const int channels = CountChannelMaskBits(page[24]);
    const uint32_t pageBytes = static_cast<uint32_t>(PageSizeCodeToKB(page[27])) * 1024u;
    if (pageBytes < 1 || pageBytes > 32768) {
        e->subCode = SUB_READ_PARAM;
        return 0;
    }
    const int planes = (page[29] >> 5) + 1;
    const int dies = DieCount(e, reply);
    if (dies == 0 || channels == 0) {
        e->subCode = SUB_CHANNEL_DIE_ZERO;
        return 0;
    }

    WritePortLogf(e->logFile, "[Read_ISP]: Start to Read ISP7300 [0x0A] \r\n");
    std::vector<uint8_t> staging(kStagingBytes, 0);
    uint8_t* readBack = e->setting.readBackIsp;
    const uint8_t* image = e->setting.ispImage + kIspImageDataOffset;
    for (int copy = 1; copy <= 2; ++copy) {
        const int block = copyBlocks[copy - 1];
        const int phyBlock = block / dies;
        const int phyCE = (block % dies) / channels;
        const int phyCH = (block % dies) % channels;
        WritePortLogf(e->logFile, "[Read_ISP%d]: PhyBlock : 0x%x  PhyCE : 0x%x PhyCH : 0x%x\r\n",
                      copy, phyBlock, phyCE, phyCH);
        int collected = 0;
        for (int p = 1; p <= kLastIspPage && collected < dataBytes; ++p) {
            for (int plane = 0; plane < planes && collected < dataBytes; ++plane) {
                st = {};
                const uint8_t mode = static_cast<uint8_t>((plane % 4) * 64 + 17);
                if (!ReadFlashPage(&st, drive, static_cast<uint16_t>(phyBlock),
                                   static_cast<uint16_t>(p), 0, 0, mode,
                                   static_cast<uint8_t>(phyCH), static_cast<uint8_t>(phyCE), 0, 0,
                                   0, staging.data(), pageBytes + 512, type)) {
                    // A copy that could not be read whole is not compared: what the buffer
                    // still holds from the other copy must not pass for this one.
                    FailStep(e, SUB_READ_FLASH, st);
                    return 0;
                }
                const int take = std::min<int>(static_cast<int>(pageBytes), dataBytes - collected);
                std::memcpy(readBack + collected, staging.data(), take);
                collected += take;
            }
        }
        if (collected < dataBytes || std::memcmp(readBack, image, dataBytes) != 0) {
            e->subCode = copy == 1 ? SUB_READ_ISP1_COMPARE : SUB_READ_ISP2_COMPARE;
            WriteBufferToFile(ReadBackPath("ISP_ori.bin").c_str(), image, dataBytes);
            const std::string name = "ReadISP_" + std::to_string(copy) + "_Mismatch.bin";
            WriteBufferToFile(ReadBackPath(name).c_str(), readBack, dataBytes);
            return 0;
        }
        const std::string name = "ReadISP_" + std::to_string(copy) + ".bin";
        WriteBufferToFile(ReadBackPath(name).c_str(), readBack, dataBytes);
    }
    return 1;
}

int ReadSuperBlockPage(TransportStatus* status, DriveHandle handle, const uint8_t* parameterPage,
                       uint8_t* out1024) {
    const uint16_t block = static_cast<uint16_t>(Le16(parameterPage + 32));
    uint8_t buffer[1024] = {};
    const int ok = ReadFlashPage(status, handle, block, parameterPage[129], 0, 0, kIspReadMode, 0,
                                 0, 0, 0, 0, buffer, sizeof buffer, QueryTransportType(handle));
    std::memcpy(out1024, buffer, sizeof buffer);
    return ok;
}
