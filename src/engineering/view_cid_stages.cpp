// The engineering window's firmware-stage buttons: the controller is moved by hand from ROM
// code to the Shim, the MPISP, the ISP and back, and the stage it reports afterwards is shown.
// The images are recomposed from the production configuration before each download.
#include "engineering/view_cid_stages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/config_globals.h"
#include "config/parameter_page.h"
#include "device/device_tables.h"
#include "device/flash_info.h"
#include "device/run_globals.h"
#include "device/transport.h"
#include "device/vendor_commands.h"
#include "engineering/view_cid_core.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"

namespace {

constexpr uint32_t kIspAddress = 0x80000000;
constexpr uint32_t kMpIspAddress = 0x40040000;
// Upper limit of 64 MiB (67,108,864 bytes) handed to each image read.
constexpr size_t kMaxImageBytes = 64u << 20;
constexpr const char* kIspImage = "\\CSS\\ISP4810.bin";
constexpr const char* kShimImage = "\\CSS\\Shim4810.bin";
constexpr const char* kMpIspImage = "\\CSS\\MP4810.bin";
constexpr const char* kDebugMpIspImage = "\\CSS\\MPISP4810_Debug.bin";
constexpr int kReadyTries = 10;
constexpr uint32_t kReadyWaitMs = 1000;
constexpr uint32_t kDebugPauseMs = 50;
constexpr int kWriteFlashButton = 2028;

// Joins the bytes lowest first: 00 04 00 00 gives 1024. The top byte is widened to unsigned before
// its shift, since shifting it as an int could run into the sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The file's name as the missing-image messages give it.
std::string FileName(const std::string& path) {
    // Accepts either kind of slash; a path without one is returned whole.
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Reads the stage the controller reports; false when the read fails.
bool ReadStage(ViewCidCore* w, uint8_t* stage) {
    // The stage is byte 4 of the flash-ID reply. When the read fails the caller's variable is left
    // untouched.
    uint8_t reply[1024] = {};
    if (!ReadFlashID(&w->m_Status, w->m_hDevice, reply, sizeof reply, w->m_TransportType))
        return false;
    *stage = reply[4];
    return true;
}

}  // namespace

void ShowAppMessage(const char* text) { mp::ShowMessage(text, mp::kApplicationName); }

int ShimSectionOf(const std::vector<uint8_t>& file, ShimSection* out) {
    // The four-byte offset field at 660 must be present before it is read, so 664 bytes are the
    // minimum.
    if (file.size() < kShimTableEntry + 4) return 0;
    const uint64_t header = Le32(file.data() + kShimTableEntry);
    // The data offset assumes the first section starts right behind the 1024-byte head.
    if (header != kShimHeadBytes || header + 12 > file.size()) return 0;
    // Kept in 64 bits so that a huge length cannot wrap: 1024 + FFFFFFFFh would become 1023 in 32
    // bits and pass the size check below.
    const uint64_t headerLen = Le32(file.data() + header);
    if (kShimHeadBytes + headerLen > file.size()) return 0;
    // With a HeaderLen of 128 the data starts at byte 1152, while the load address is read from
    // byte 1032.
    out->dataOffset = static_cast<size_t>(kShimHeadBytes + headerLen);
    out->loadAddress = Le32(file.data() + header + 8);
    return 1;
}

int DownloadInChunks(TransportStatus* status, DriveHandle handle, uint8_t transportType,
                     uint32_t address, const uint8_t* data, size_t length) {
    std::vector<uint8_t> chunk(kChunkBytes);
    size_t remainingBytes = length;
    // Rounds up to whole sectors. For 66,000 bytes that is 129: the first command carries 128
    // sectors, the second one sector with the last 464 bytes and 48 zeros. A length of zero sends
    // nothing and returns 1.
    size_t remainingSectors = (length + 511) / 512;
    size_t offset = 0;
    while (remainingSectors > 0) {
        const size_t sectors = std::min<size_t>(remainingSectors, kChunkSectors);
        const size_t bytes = std::min<size_t>(remainingBytes, kChunkBytes);
        // Clearing on each round keeps bytes of the previous chunk out of the padding behind a
        // short last one.
        std::fill(chunk.begin(), chunk.end(), 0);
        std::memcpy(chunk.data(), data + offset, bytes);
        if (!MoveCode(status, handle, address, chunk.data(), static_cast<uint32_t>(sectors * 512),
                      transportType))
            return 0;
        // Moves by whole sectors, so it can pass the end of the data only on the last round, after
        // which nothing more is copied.
        offset += sectors * 512;
        address += static_cast<uint32_t>(sectors * 512);
        remainingBytes -= bytes;
        remainingSectors -= sectors;
    }
    return 1;
}

// Works on the shared parameter page unless the caller asks for a separate one or no shared page
// exists. The buttons treat a zero result as failure and stop before any drive command.
int ViewCidCore::ComposeFirmwareImages(bool ownHolder) {
    if (ownHolder || !g_ParameterPage) {
        // A holder of its own reads the configuration's flash part as the console build does;
        // without it every image would carry an empty flash record.
        CParameterPage holder(false);
        holder.BuildFilePaths();
        holder.LoadFlashInfoFromConfig((std::string(g_ConfigName) + ".ini").c_str());
        return holder.GenerateFWBin();
    }
    // The shared page is used as it stands: paths are not rebuilt and the configuration is not
    // loaded again here.
    return g_ParameterPage->GenerateFWBin();
}

// A failed composition ends a button before the drive is opened, so stale images are never
// sent.
static void ComposeFailed() { mp::ShowMessage("Generate FW bin fail", "ERROR"); }

// Opens and closes the drive within the step, so steps can be chained without a handle being held
// between them. Call it with the drive closed. g_Fennix selects the variant of the command without
// data.
int ViewCidCore::ForceRomStep() {
    if (!OpenDevice()) return 0;
    const int ok = g_Fennix ? ForceRomCodeNoData(&m_Status, m_hDevice, m_TransportType)
                            : ForceRomCode(&m_Status, m_hDevice, m_TransportType);
    if (!ok) ShowAppMessage("Force Rom Code command fail");
    CloseDevice();
    return ok;
}

int ViewCidCore::ResetCpuStep() {
    if (!OpenDevice()) return 0;
    const int ok = g_Fennix ? ResetCPUNoData(&m_Status, m_hDevice, m_TransportType)
                            : ResetCPU(&m_Status, m_hDevice, m_TransportType);
    if (!ok) ShowAppMessage("Reset CPU command fail");
    CloseDevice();
    return ok;
}

// The image is read and its section located before the drive is opened, so a bad file needs no
// device cleanup. An unreadable file and one whose head does not hold give the same message.
int ViewCidCore::LoadShimImage(const std::string& path) {
    std::vector<uint8_t> file;
    ShimSection section{};
    if (mp::ReadFileBytes(path, &file, kMaxImageBytes) != mp::ReadResult::kOk ||
        !ShimSectionOf(file, &section)) {
        ShowAppMessage(("Shim image " + FileName(path) + " is missing in the CSS folder").c_str());
        return 0;
    }
    if (!OpenDevice()) return 0;
    // Sends everything from the first section's data to the end of the file, not just that
    // section. The address comes from the image, and activation below must use the same one.
    if (!DownloadInChunks(&m_Status, m_hDevice, m_TransportType, section.loadAddress,
                          file.data() + section.dataOffset, file.size() - section.dataOffset)) {
        ShowAppMessage("Move Code command(download Shim) fail");
        CloseDevice();
        return 0;
    }
    const int ok = ActiveShimCode(&m_Status, m_hDevice, section.loadAddress, m_TransportType);
    if (!ok) ShowAppMessage("Active Shim command fail");
    CloseDevice();
    return ok;
}

// Unlike the Shim, this image is sent whole from its first byte, with no head to parse, and goes
// to a fixed address that is also the one activated.
int ViewCidCore::LoadMPISPImage(const std::string& path) {
    std::vector<uint8_t> file;
    if (mp::ReadFileBytes(path, &file, kMaxImageBytes) != mp::ReadResult::kOk) {
        ShowAppMessage(("MPISP image " + FileName(path) + " is missing in the CSS folder").c_str());
        return 0;
    }
    if (!OpenDevice()) return 0;
    if (!DownloadInChunks(&m_Status, m_hDevice, m_TransportType, kMpIspAddress, file.data(),
                          file.size())) {
        CloseDevice();
        return 0;
    }
    const int ok = ActiveCode(&m_Status, m_hDevice, kMpIspAddress, m_TransportType);
    if (!ok) ShowAppMessage("Active MPISP command fail");
    CloseDevice();
    return ok;
}

void ViewCidCore::OnButtonDownloadISP() {
    // The DeviceOp stays in scope until the handler returns; without its grant nothing is composed
    // or sent.
    DeviceOp op(this);
    if (!op.Granted()) return;
    // Decided before composing, because the signed path is a separate download from here on.
    if (g_Fennix) return DownloadSignedISP();
    if (!ComposeFirmwareImages(false)) return ComposeFailed();
    const std::string path = mp::ProgramPath(kIspImage);
    std::vector<uint8_t> file;
    if (mp::ReadFileBytes(path, &file, kMaxImageBytes) != mp::ReadResult::kOk) {
        char text[300];
        std::snprintf(text, sizeof text, "Open %s fail", path.c_str());
        mp::ShowMessage(text, "ERROR");
        return;
    }
    if (!OpenDevice()) return;
    // Null means no failure so far. The branches record a text instead of returning, so they share
    // one CloseDevice and the message appears after the drive is closed.
    const char* failure = nullptr;
    const char* caption = "";
    uint8_t stage = 0;
    // The chain fixes the order: move the code, run it, reset the CPU. Each command is sent only
    // when the one before it succeeded.
    if (!DownloadInChunks(&m_Status, m_hDevice, m_TransportType, kIspAddress, file.data(),
                          file.size())) {
        failure = "Move ISP Code [0xF1,0x27] fail";
        caption = "ERROR";
    } else if (!ActiveCode(&m_Status, m_hDevice, kIspAddress, m_TransportType)) {
        failure = "Run ISP [0xF0,0x60] fail";
        caption = "ERROR";
    } else if (!ResetCPU(&m_Status, m_hDevice, m_TransportType)) {
        failure = "CPU Reset [0xF0,0x2C] fail";
        caption = "ERROR";
    } else {
        int tries = 0;
        // A ready drive leaves the loop with tries below 10, a final error leaves it with failure
        // set, and other misses wait one second. A drive ready on the third test has cost two
        // waits; ten misses cost ten and end with tries equal to 10.
        for (; tries < kReadyTries; ++tries) {
            if (TestUnitReady(&m_Status, m_hDevice)) break;
            if (IsFinalError(m_Status.lastError)) {
                failure = "Timeout!!";
                break;
            }
            mp::SleepMs(kReadyWaitMs);
        }
        if (!failure && tries == kReadyTries) failure = "Device is not ready";
        // The stage is asked for only once the drive is ready; a timeout or a used-up loop has
        // already set failure.
        if (!failure && !ReadStage(this, &stage))
            failure = "Can't read flash ID to check FW status";
    }
    CloseDevice();
    if (failure) {
        mp::ShowMessage(failure, caption);
        return;
    }
    mp::ShowMessage(stage == FW_MODE_ISP || stage == 4 ? "Download ISP success" : "Not ISP Mode",
                    "");
}

// Opens the drive, reads the stage and closes it again; false (silently) when the drive cannot
// be opened or the stage cannot be read.
static bool StageNow(ViewCidCore* w, uint8_t* stage) {
    if (!w->OpenDevice()) return false;
    const bool ok = ReadStage(w, stage);
    w->CloseDevice();
    return ok;
}

void ViewCidCore::OnButtonDLShim() {
    DeviceOp op(this);
    if (!op.Granted()) return;
    // Asks for a separate holder even when the shared page exists, so the configuration is read
    // again from its file. The ISP and MPISP buttons pass false.
    if (!ComposeFirmwareImages(true)) return ComposeFailed();
    // The steps report their own command failures, so a 0 simply ends the handler.
    if (!ForceRomStep()) return;
    if (!LoadShimImage(mp::ProgramPath(kShimImage))) return;
    uint8_t stage = 0;
    if (!StageNow(this, &stage)) return;
    ShowAppMessage(stage == FW_MODE_SHIM ? "Now it's shim code" : "Not Shim code fail");
}

// The two MPISP buttons: ROM code, the Shim, then the MPISP image; debug pauses 50 ms after each
// step that succeeded.
static void DownloadMpIsp(ViewCidCore* w, const char* image, bool debug, const char* success) {
    const auto pause = [debug] {
        if (debug) mp::SleepMs(kDebugPauseMs);
    };
    if (!w->ForceRomStep()) return;
    pause();
    if (!w->LoadShimImage(mp::ProgramPath(kShimImage))) return;
    pause();
    uint8_t stage = 0;
    if (!StageNow(w, &stage)) return;
    // An accepted activation is not taken as proof: the MPISP image goes out only when the drive
    // itself reports the Shim stage.
    if (stage != FW_MODE_SHIM) {
        ShowAppMessage("Not Shim code fail");
        return;
    }
    if (!w->LoadMPISPImage(mp::ProgramPath(image))) return;
    pause();
    if (!StageNow(w, &stage)) return;
    ShowAppMessage(stage == FW_MODE_MPISP ? success : "Not MPISP code fail");
}

void ViewCidCore::OnButtonDLMPISP() {
    DeviceOp op(this);
    if (!op.Granted()) return;
    if (g_Fennix) return DownloadSignedMPISP();
    if (!ComposeFirmwareImages(false)) return ComposeFailed();
    DownloadMpIsp(this, kMpIspImage, false, "Now it's MPISP");
}

void ViewCidCore::OnButtonDLAEMPISP() {
    DeviceOp op(this);
    if (!op.Granted()) return;
    RunDebugMpIsp();
}

// Takes no DeviceOp of its own; the button handler above obtains the grant before calling it.
void ViewCidCore::RunDebugMpIsp() {
    if (!ComposeFirmwareImages(false)) return ComposeFailed();
    DownloadMpIsp(this, kDebugMpIspImage, true, "Now it's debug MPISP");
}

void ViewCidCore::OnButtonJumpRomcode() {
    DeviceOp op(this);
    if (!op.Granted()) return;
    uint8_t stage = 0;
    // Read before the first force-ROM, because that command may change the stage and the answer
    // decides whether a second one is sent.
    if (!StageNow(this, &stage)) return;
    // For a drive in the MPISP stage this result is replaced by the second call's, so the message
    // depends on the last command sent.
    int ok = ForceRomStep();
    // The MPISP takes the first force-ROM as a request and leaves only on the second.
    if (stage == FW_MODE_MPISP) ok = ForceRomStep();
    if (ok) ShowAppMessage("Now it's Rom Code");
}

void ViewCidCore::OnCheckDieBase() {
    // The two are exclusive: ticking the box disables the write button and clearing it enables the
    // button again.
    EnableItem(kWriteFlashButton, !IsChecked(IDC_CHECK_DIE_BASE));
}

void ViewCidCore::OnButtonResetCPU() {
    DeviceOp op(this);
    if (!op.Granted()) return;
    if (ResetCpuStep() == 1) ShowAppMessage("Reset Success");
}
