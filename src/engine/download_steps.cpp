// The firmware-stage downloads: back to ROM code, the Shim, the MP package and the ISP, each
// moved into the controller's RAM in 64 KiB commands and started at its load address, then
// checked through the firmware mode of the flash information.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "config/css_image.h"
#include "device/drive_probe.h"
#include "device/flash_info.h"
#include "device/vendor_commands.h"
#include "engine/engine_steps.h"
#include "engine/result_codes.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/paths.h"

namespace {

constexpr uint32_t kMpPackageAddress = 0x40040000;
constexpr uint32_t kIspAddress = 0x80000000;
constexpr uint32_t kSignedIspAddress = 0x80020000;
constexpr uint32_t kChunkBytes = 65536;
constexpr uint32_t kChunkSectors = 128;

bool ChangerRun(const TYXTest* e) { return e->snChangerMode == 1 && e->initCardWithSNChanger == 0; }

// Reads the flash information after a start; 0 with sub code 160 when it cannot be read.
int ReadReplyAfterStart(TYXTest* e, FlashInfoReply* reply) {
    TransportStatus st{};
    if (ReadFlashID(&st, e->setting.drive, reply->bytes, kFlashInfoReplySize, e->transportType))
        return 1;
    FailStep(e, SUB_GET_FW_STATUS, st);
    return 0;
}

// A signed start: the controller's signature status must be 0.
int CheckSignedStatus(TYXTest* e, const FlashInfoReply& reply) {
    if (reply.SignedDownloadStatus() == 0) return 1;
    e->subCode = SUB_SIGNED_STATUS;
    GetRSAStatusText(e, reply.SignedDownloadStatus());
    return 0;
}

}  // namespace

void BeginStep(TYXTest* e, const char* statusText) {
    ShowStepStatus(e, statusText);
    e->subCode = 0;
    e->errorClass = 0;
    e->failDetail[0] = '\0';
}

void FailStep(TYXTest* e, int subCode, const TransportStatus& st) {
    e->subCode = subCode;
    e->errorClass = st.errorClass;
}

int DownloadImageChunks(TYXTest* e, const uint8_t* image, int startOffset, int byteCount,
                        uint32_t loadAddress, MoveCommand move) {
    // A missing image or a byte count that is not there has nothing to move; a negative count
    // would otherwise turn into a huge one below.
    if (image == nullptr || byteCount <= 0) return 1;
    std::vector<uint8_t> chunk(kChunkBytes);
    uint32_t sectors = (static_cast<uint32_t>(byteCount) + 511) / 512;
    uint32_t remaining = static_cast<uint32_t>(byteCount);
    uint32_t offset = 0;
    uint32_t address = loadAddress;
    while (sectors != 0) {
        const uint32_t n = sectors < kChunkSectors ? sectors : kChunkSectors;
        const uint32_t piece = remaining < kChunkBytes ? remaining : kChunkBytes;
        std::memset(chunk.data(), 0, chunk.size());
        std::memcpy(chunk.data(), image + startOffset + offset, piece);
        TransportStatus st{};
        if (!move(&st, e->setting.drive, address, chunk.data(), n * 512, e->transportType)) {
            FailStep(e, SUB_MOVE_CODE, st);
            return 0;
        }
        address += n * 512;
        offset += n * 512;
        remaining -= piece;
        sectors -= n;
    }
    return 1;
}

void GetRSAStatusText(TYXTest* e, uint8_t status) {
    static const char* const kTexts[] = {
        "/0x41, Public Key Compare Fail!",
        "/0x42, RSA Verify Fail!",
        "/0x43, Efuse Key Program Fail!",
        "/0x44, Efuse Flag Program Fail!",
        "/0x45, Image Type ID Invalid!",
        "/0x46, Hash Verify Fail!",
        "/0x47, Efuse Key is not Blank Fail!",
        "/0x48, Efuse Invalid Key Flag A Program Fail!",
        "/0x49, Efuse Invalid Key Flag B Program Fail!",
        "/0x4A, Efuse Invalid Key Flag C Program Fail!",
        "/0x4B, Invalid Key!",
        "/0x4C, Unlock Access Fail with PSID!",
        "/0x4D, Unlock Access Fail!",
        "/0x4E, Pubkey Indicator Fail!",
        "/0x4F, Efuse Unlock Access Flag Program Fail!",
        "/0x50, Image Base Address Fail!",
    };
    memset(e->signedStatusText, 0, sizeof e->signedStatusText);
    if (status >= 0x41 && status <= 0x50) {
        snprintf(e->signedStatusText, sizeof e->signedStatusText, "%s", kTexts[status - 0x41]);
    } else {
        snprintf(e->signedStatusText, sizeof e->signedStatusText, "/0x%02X, Unknown Fail", status);
    }
}

int WriteSharedOutputFile(const std::string& path, const void* data, size_t length) {
    // Every port writes these files: one writer at a time, and a reader (the Linux download
    // tool, or another port) never sees a half-written file.
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    return mp::WriteFileAtomic(path, data, length) ? 1 : 0;
}

namespace {

// A signed stage other than the MP package: its image moved into RAM, started with its header
// (F0h 66h), then the controller's signature status read back.
struct SignedStage {
    const char* name;        // the step's tag in the port log
    const char* statusText;  // the Status cell while it runs
    const char* file;        // the image's name in the log
    const char* startLine;   // what the log says before the start
    const char* checkLine;   // and before the check
    const uint8_t* image;
    int size;
    uint32_t address;
    MoveCommand move;
    const uint8_t* header;
    int (*start)(TransportStatus*, DriveHandle, uint32_t, const uint8_t*, uint8_t);
};

int DownloadSignedStage(TYXTest* e, const SignedStage& s) {
    BeginStep(e, s.statusText);
    if (s.header == nullptr) {
        // Without its header the stage would start with the wrong settings and identity.
        WritePortLogf(e->logFile, "[%s]: no stage header to start with\r\n", s.name);
        e->subCode = SUB_ACTIVE_CODE;
        return 0;
    }
    WritePortLogf(e->logFile, "[%s]: Start to DL %s [0x27] \r\n", s.name, s.file);
    if (!DownloadImageChunks(e, s.image, 0, s.size, s.address, s.move)) return 0;
    WritePortLogf(e->logFile, "[%s]: %s [0x66] \r\n", s.name, s.startLine);
    TransportStatus st{};
    if (!s.start(&st, e->setting.drive, s.address, s.header, e->transportType)) {
        FailStep(e, SUB_ACTIVE_CODE, st);
        return 0;
    }
    WritePortLogf(e->logFile, "[%s]: %s \r\n", s.name, s.checkLine);
    FlashInfoReply reply;
    if (!ReadReplyAfterStart(e, &reply)) return 0;
    return CheckSignedStatus(e, reply);
}

}  // namespace

int DL_Pretest(TYXTest* e) {
    const SignedStage stage = {"DL_Pretest",
                               "Download Pretest",
                               "Pretest.bin",
                               "Active Pretest Code",
                               "Read FlashID to check Download Pretest success or not",
                               e->setting.pretestImage,
                               e->setting.pretestSize,
                               kSignedIspAddress,
                               MoveCode,
                               e->setting.pretestHeader,
                               ActivePretest};
    return DownloadSignedStage(e, stage);
}

int DL_DramSet(TYXTest* e) {
    const SignedStage stage = {"DL_DramSet",
                               "Download DramSet",
                               "DramSet.bin",
                               "Active DramSet Code",
                               "Read FlashID to check DramSet success or not",
                               e->dramSetImage,
                               e->dramSetSize,
                               kMpPackageAddress,
                               MoveCodeChunk,
                               e->setting.dramSetHeader,
                               ActiveDramSet};
    return DownloadSignedStage(e, stage);
}

int DoForceToROMcode(TYXTest* e) {
    BeginStep(e, ChangerRun(e) ? "SN Changer.." : "Force To RomCode");
    WritePortLogf(e->logFile, "[DoForceToROMcode]: Send CPU CMD to ForceRom\r\n");
    TransportStatus st{};
    const int sent = e->signedMode ? ForceRomCodeNoData(&st, e->setting.drive, e->transportType)
                                   : ForceRomCode(&st, e->setting.drive, e->transportType);
    if (!sent) {
        FailStep(e, SUB_CMD_161, st);
        return 0;
    }
    mp::SleepMs(1000);
    WritePortLogf(e->logFile, "[DoForceToROMcode]: Read FlashID to check FW Status \r\n");
    FlashInfoReply reply;
    if (!ReadReplyAfterStart(e, &reply)) return 0;
    if (reply.FirmwareMode() != FW_MODE_ROM) {
        e->subCode = SUB_NOT_ROMCODE_MODE;
        return 0;
    }
    return 1;
}

int DL_Shim(TYXTest* e) {
    BeginStep(e, "Download Shim FW");
    const uint8_t* image = e->setting.shimImage;
    const int size = e->setting.shimSize;
    // The Shim section's header (the first table entry's section) gives where its code starts
    // and where the controller loads it; an image too short to hold it cannot be sent.
    const uint32_t header = image != nullptr && size >= static_cast<int>(kCssHeadSize)
                                ? CSSImage::EntryOffset(image, 0)
                                : 0;
    if (header == 0 || header > static_cast<uint32_t>(size) ||
        static_cast<uint32_t>(size) - header < kCssLayoutRecordSize) {
        WritePortLogf(e->logFile, "[DL_Shim]: Shim image has no section header\r\n");
        e->subCode = SUB_MOVE_CODE;
        return 0;
    }
    const SectionLayout layout = GetSectionLayout(image + header);
    const uint64_t start = static_cast<uint64_t>(layout.headerLen) + kCssHeadSize;
    if (start > static_cast<uint64_t>(size)) {
        WritePortLogf(e->logFile, "[DL_Shim]: Shim image shorter than its header\r\n");
        e->subCode = SUB_MOVE_CODE;
        return 0;
    }
    const int offset = static_cast<int>(start);
    WritePortLogf(e->logFile, "[DL_Shim]: Start to DL Shim7300.bin [0x27] \r\n");
    if (!DownloadImageChunks(e, image, offset, size - offset, layout.addr, MoveCode)) return 0;
    WritePortLogf(e->logFile, "[DL_Shim]: Active Shim Code [0x28] \r\n");
    TransportStatus st{};
    if (!ActiveShimCode(&st, e->setting.drive, layout.addr, e->transportType)) {
        FailStep(e, SUB_ACTIVE_SHIM, st);
        return 0;
    }
    WritePortLogf(e->logFile,
                  "[DL_Shim]: Read FlashID to check FW park at Shim state or not? [0x20] \r\n");
    FlashInfoReply reply;
    if (!ReadReplyAfterStart(e, &reply)) return 0;
    if (reply.FirmwareMode() != FW_MODE_SHIM) {
        e->subCode = SUB_NOT_SHIM_MODE;
        return 0;
    }
    return 1;
}

int DL_MP_Package(TYXTest* e) {
    BeginStep(e, "Download MP Package FW");
    static const uint8_t kNoHeader[2] = {};
    const uint8_t* dramSet = e->setting.dramSetHeader ? e->setting.dramSetHeader : kNoHeader;
    WritePortLogf(e->logFile, "[DL_MP_Package]: Start to DL MP7300.bin [0x27] \r\n");
    if (!DownloadImageChunks(e, e->setting.mpImage, 0, e->setting.mpSize, kMpPackageAddress,
                             e->signedMode ? MoveCodeChunk : MoveCode))
        return 0;
    WritePortLogf(e->logFile, "[DL_MP_Package]: Active MPISP Code [0x60] \r\n");
    TransportStatus st{};
    const int started =
        e->signedMode
            ? ActiveMPPackage(&st, e->setting.drive, kMpPackageAddress, dramSet, e->transportType)
            : ActiveCode(&st, e->setting.drive, kMpPackageAddress, e->transportType);
    if (!started) {
        FailStep(e, SUB_ACTIVE_CODE, st);
        return 0;
    }
    WritePortLogf(e->logFile,
                  "[DL_MP_Package]: Read FlashID to check FW park at MPISP state or not? [0x20] "
                  "\r\n");
    FlashInfoReply reply;
    if (!ReadReplyAfterStart(e, &reply)) return 0;
    if (e->signedMode) return CheckSignedStatus(e, reply);
    if (reply.FirmwareMode() != FW_MODE_MPISP) {
        e->subCode = SUB_NOT_MPISP_MODE;
        return 0;
    }
    return 1;
}

int DL_ISP(TYXTest* e) {
    BeginStep(e, "Download ISP");
    // The image as it goes to the drive, for the record; a write failure does not stop the
    // download, and the folder is the station's to provide.
    if (e->setting.ispImage != nullptr && e->setting.ispSize > 0) {
        const std::string path =
            std::string(e->toolFolder) + "\\Log file\\4810" +
            (ChangerRun(e) ? "\\ISP_SNChanger_Write.bin" : "\\ISP_Normal_Write.bin");
        if (!WriteSharedOutputFile(path, e->setting.ispImage,
                                   static_cast<size_t>(e->setting.ispSize)))
            e->lostRecordFile = mp::NativePath(path);  // said as the file was opened
    }
    const uint32_t address = e->signedMode ? kSignedIspAddress : kIspAddress;
    WritePortLogf(e->logFile, "[DL_ISP]: Start to DL ISP7300.bin [0x27] \r\n");
    if (!DownloadImageChunks(e, e->setting.ispImage, 0, e->setting.ispSize, address, MoveCode))
        return 0;
    WritePortLogf(e->logFile, "[DL_ISP]: Active ISP Code [0x60] \r\n");
    TransportStatus st{};
    const int started = e->signedMode
                            ? ActiveSignedCode(&st, e->setting.drive, address, e->transportType)
                            : ActiveCode(&st, e->setting.drive, address, e->transportType);
    if (!started) {
        FailStep(e, SUB_ACTIVE_CODE, st);
        return 0;
    }
    if (e->signedMode) mp::SleepMs(2500);
    return 1;
}

int Check_ISPDownloadSuccess(TYXTest* e) {
    BeginStep(e, "Check ISP Download Success");
    uint8_t reply[512] = {};
    TransportStatus st{};
    if (!ReadISPDownloadStatus(&st, e->setting.drive, reply, e->transportType)) {
        FailStep(e, SUB_CHECK_ISP_DL_STATUS, st);
        return 0;
    }
    // Bit 0 is ISP copy 0, bit 1 copy 1. Only both bits and nothing else say that both copies
    // are stored: any other value is not a status the controller gives, so the reply cannot be
    // believed.
    const uint8_t mask = reply[0];
    int ok = 1;
    if (mask == 0) {
        e->subCode = SUB_DL_ISP_0_1;
        ok = 0;
    } else if (mask == 1) {
        e->subCode = SUB_DL_ISP_1;
        ok = 0;
    } else if (mask == 2) {
        e->subCode = SUB_DL_ISP_0;
        ok = 0;
    } else if (mask != 3) {
        e->subCode = SUB_CHECK_ISP_DL_STATUS;
        ok = 0;
    }
    WritePortLogf(e->logFile, "[Check_ISPDownloadSuccess]: Status : 0x%X \r\n", mask);
    return ok;
}

int DL_MPISP(TYXTest* e) {
    WritePortLogf(e->logFile, "[DL_MPISP]: Force Rom \r\n");
    if (!DoForceToROMcode(e)) return 0;
    WritePortLogf(e->logFile, "[DL_MPISP]: Download Shim \r\n");
    if (!DL_Shim(e)) return 0;
    WritePortLogf(e->logFile, "[DL_MPISP]: Download MPISP \r\n");
    return DL_MP_Package(e);
}

int GetFirmwareMode(TYXTest* e) {
    FlashInfoReply reply;
    TransportStatus st{};
    if (!RetryToReadFlashID(&st, e->setting.drive, reply.bytes, kFlashInfoReplySize,
                            e->transportType)) {
        FailStep(e, SUB_GET_FW_STATUS, st);
        return 0;
    }
    return reply.FirmwareMode();
}
