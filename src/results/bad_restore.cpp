/*
 * Replaces a drive's bad-block table with a saved file through a fixed sequence of commands.
 * RestoreBadFromBin first reads and checks both files and asks the operator. It then erases the
 * ISP blocks if the flash information shows them, downloads and starts the MP ISP image, sends the
 * table in 64 KB chunks, commits it, checks the flash information and resets the CPU. Each step
 * builds on the one before, and a reported failure ends the sequence. The steps share one message,
 * shown after the drive access has returned.
 */
#include "results/bad_restore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/flash_info.h"
#include "device/legacy_transport.h"
#include "platform/clock.h"
#include "platform/message_sink.h"
#include "results/text_format.h"

namespace {

constexpr uint8_t kMpIspClass = 0xF1;
constexpr uint8_t kActiveShim = 0x28;  // VSC_ACTIVE_SHIM
constexpr const char* kFileOpenFail = "Open BadBlockLog.bin file fail!\n";
constexpr const char* kEraseFail = "Erase ISP block fail!\n";

int ReadIn(DriveHandle h, const uint8_t* block16, void* buffer, uint32_t length) {
    return SCSICommandReadByHandle(0, nullptr, nullptr, 0, 0, 0, h, buffer, length, block16);
}

int WriteOut(DriveHandle h, const uint8_t* sector512, const void* data, uint32_t length) {
    return SCSICommandWriteByHandle(0, nullptr, nullptr, 0, 0, 0, h, sector512, data, length);
}

// The reply is cleared first because RestoreBadFromBin reuses one reply for several reads, and
// values from an earlier read must not pass for new ones.
int ReadFlashInfo(DriveHandle h, FlashInfoReply* reply) {
    *reply = {};
    uint8_t block[16] = {0xF0, 0x20};
    block[11] = 2;
    return ReadIn(h, block, reply->bytes, sizeof(reply->bytes));
}

int ResetCpu(DriveHandle h) {
    uint8_t block[16] = {0xF0, 0x2C};
    block[11] = 1;
    uint8_t reply[512] = {};
    return ReadIn(h, block, reply, sizeof(reply));
}

// The block number goes out high byte first: 0x0123 gives cmd[2] = 0x01 and cmd[3] = 0x23. Only
// its low 16 bits are sent.
int EraseBlock(DriveHandle h, int block) {
    uint8_t cmd[16] = {0xF0, 0x0C};
    cmd[2] = static_cast<uint8_t>(block >> 8);
    cmd[3] = static_cast<uint8_t>(block);
    cmd[11] = 1;
    uint8_t reply[512] = {};
    return ReadIn(h, cmd, reply, sizeof(reply));
}

// Low byte first, the order LoadAddress reads: 0x00012000 is stored as 00 20 01 00.
void SetLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The .Bad file: false with the message when it cannot be used.
bool ReadBadFile(const std::string& path, std::vector<uint8_t>* buffer, size_t* n,
                 std::string* message) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *message = kFileOpenFail;
        return false;
    }
    // The buffer always has the full size, with zeros after the file's data, so the sender can
    // take whole chunks from it.
    buffer->assign(kRestoreFileBytes, 0);
    *n = std::fread(buffer->data(), 1, kRestoreFileBytes, f);
    // One more byte is tried only when the buffer is full: a file of exactly 262,144 bytes passes,
    // one of 262,145 is refused.
    const bool longer = *n == kRestoreFileBytes && std::fgetc(f) != EOF;
    std::fclose(f);
    if (*n == 0)
        *message = "The bad-block file " + path + " is empty; nothing was sent to the drive.";
    else if (longer)
        *message = "The bad-block file " + path +
                   " is larger than 262144 bytes; nothing was sent to the drive.";
    // An empty message means success, so the caller must pass in an empty one.
    return message->empty();
}

}  // namespace

// Bytes 6 to 9, low byte first. Byte 9 is widened to unsigned before the shift, since a value of
// 80h or more would reach the sign bit of an int.
uint32_t MpIspImage::LoadAddress() const {
    return header[6] | header[7] << 8 | header[8] << 16 | uint32_t(header[9]) << 24;
}

// Like ReadBadFile, this reports success through an empty message, so message must be empty on
// entry. The caption changes only when the file does not open; for the other refusals the caller's
// caption stays.
bool ReadMpIspImage(const std::string& path, MpIspImage* image, std::string* message,
                    std::string* caption) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *message = FormatText("Open %s fail", path.c_str());
        *caption = "";
        return false;
    }
    const size_t h = std::fread(image->header, 1, sizeof(image->header), f);
    image->body.assign(kMpIspBodyMax, 0);
    const size_t m =
        h == sizeof(image->header) ? std::fread(image->body.data(), 1, kMpIspBodyMax, f) : 0;
    const bool longer = m == kMpIspBodyMax && std::fgetc(f) != EOF;
    std::fclose(f);
    // Cut to the bytes actually read, because DownloadPlan works from the body's size.
    image->body.resize(m);
    // The header picks the command and the body runs in the controller: only a download of
    // class F1h with a body of 1 to 262,144 bytes is taken.
    if (h != sizeof(image->header) || image->header[0] != kMpIspClass)
        *message = "The MP ISP image " + path +
                   " has no F1h download header; nothing was sent to the drive.";
    else if (m == 0)
        *message = "The MP ISP image " + path + " has no body; nothing was sent to the drive.";
    else if (longer)
        *message = "The MP ISP image " + path +
                   " has a body larger than 262144 bytes; nothing was sent to the drive.";
    return message->empty();
}

// A body that fits one chunk is rounded up to whole 512-byte sectors: 1,000 bytes become one write
// of 1,024. A larger one is split: 150,000 bytes become writes of 65,536, 65,536 and 18,928 at
// offsets 0, 65,536 and 131,072, the last keeping its exact length.
std::vector<DownloadWrite> DownloadPlan(uint32_t loadAddress, size_t m) {
    std::vector<DownloadWrite> plan;
    if (m <= kRestoreChunk) {
        plan.push_back({loadAddress, 0, static_cast<uint32_t>((m + 511) / 512 * 512)});
        return plan;
    }
    for (size_t at = 0; at < m; at += kRestoreChunk) {
        const size_t len = m - at < kRestoreChunk ? m - at : kRestoreChunk;
        plan.push_back({loadAddress + static_cast<uint32_t>(at), static_cast<uint32_t>(at),
                        static_cast<uint32_t>(len)});
    }
    return plan;
}

bool RestoreBadFromBin(int port, AccessTrigger trigger, const std::string& programFolder,
                       uint8_t flashParameter, const RestoreBadHooks& hooks,
                       ResultDriveAccess& access) {
    auto progress = [&](int p) {
        if (hooks.progress) hooks.progress(p);
    };
    progress(0);
    std::string message, caption = mp::kApplicationName;
    // Set only after the last step, so each early return in the action yields false. A return that
    // leaves message empty ends silently.
    bool done = false;
    const AccessResult r = WithDriveIdDrive(
        port, trigger,
        [&](const ResultDrive& d) {
            // Both buffers live inside the action: freed on every way out.
            std::string path;
            if (!hooks.chooseFile || !hooks.chooseFile(&path)) return;
            std::vector<uint8_t> file;
            size_t n = 0;
            if (!ReadBadFile(path, &file, &n, &message)) return;
            MpIspImage image;
            const std::string imagePath = programFolder + "/" + kMpIspImagePath;
            if (!ReadMpIspImage(imagePath, &image, &message, &caption)) return;
            const std::string question = FormatText(
                "Restore the bad-block table of the drive on port %d from %s (%zu bytes)?\n\n"
                "The drive's firmware will be erased. If the restore fails, the drive has to be "
                "produced again.",
                d.port, path.c_str(), n);
            // A missing confirm hook counts as No. The erase and the downloads all come after this
            // point.
            if (!hooks.confirm || !hooks.confirm(question)) return;
            const DriveHandle h = d.handle;

            // The maker's test board: its busy timer keeps the port from timing out.
            uint8_t cdb[16] = {0xF0, 0x83};
            cdb[6] = 1;
            cdb[15] = 1;
            uint8_t board[512] = {};
            SendCDBInByHandle(0, nullptr, nullptr, 0, 0, 0, h, board, sizeof(board), cdb);
            // The board buffer starts zeroed, and without 55h AAh at bytes 30 and 31 the timer
            // call is skipped and the restore goes on.
            if (board[30] == 0x55 && board[31] == 0xAA && !SetTesterBusyTimer(h, 1, 0)) {
                message =
                    "The test board's busy timer could not be set; nothing was changed on "
                    "the drive.";
                return;
            }

            // The bar moves by stages: 10 the flash information, 30 the ISP blocks gone, 50
            // the MP ISP running, 90 the table sent, 95 committed and checked, 100 done.
            FlashInfoReply reply = {};
            ReadFlashInfo(h, &reply);
            progress(10);
            // Bit 7 of byte 9 is taken as the sign that ISP blocks are present; when it is clear,
            // the erase, both waits and the reset are skipped.
            if (reply.bytes[9] & 0x80) {
                // Block numbers arrive high byte first: 01 23 is block 0x0123, or 291.
                const int isp1 = reply.bytes[564] << 8 | reply.bytes[565];
                const int isp2 = reply.bytes[566] << 8 | reply.bytes[567];
                // With both numbers 0 no erase is sent, but the reset and the check below still
                // run.
                if ((isp1 || isp2) && (!EraseBlock(h, isp1) || !EraseBlock(h, isp2))) {
                    message = kEraseFail;
                    return;
                }
                mp::SleepMs(2000);
                ResetCpu(h);
                mp::SleepMs(3000);
                // The erase counts only if a fresh read after the reset shows bit 7 clear; the
                // reset's own result is not tested.
                if (!ReadFlashInfo(h, &reply) || (reply.bytes[9] & 0x80)) {
                    message = kEraseFail;
                    return;
                }
            }
            progress(30);

            // The image's 32 header bytes open the command sector and the rest stays zero. Only
            // the address in bytes 6 to 9 changes from write to write.
            uint8_t sector[512] = {};
            std::memcpy(sector, image.header, sizeof(image.header));
            const uint32_t load = image.LoadAddress();
            std::vector<uint8_t> chunk;
            for (const DownloadWrite& w : DownloadPlan(load, image.body.size())) {
                SetLe32(sector + 6, w.address);
                // A rounded write can be longer than the body: for 1,000 bytes, 1,000 are copied
                // and the last 24 of 1,024 stay zero.
                chunk.assign(w.length, 0);
                std::memcpy(chunk.data(), image.body.data() + w.offset,
                            std::min<size_t>(w.length, image.body.size() - w.offset));
                if (!WriteOut(h, sector, chunk.data(), w.length)) {
                    message = "Restore bad Failed!\n";
                    return;
                }
            }
            // The same sector now becomes the start command. The address must be set back to the
            // load address, because the loop left the last write's address in it.
            sector[1] = kActiveShim;
            SetLe32(sector + 6, load);
            const uint8_t zeros[512] = {};
            if (!WriteOut(h, sector, zeros, sizeof(zeros))) {
                message = "Restore bad Failed!\n";
                return;
            }
            progress(50);

            // Rounded up: 70,000 bytes make 2 chunks, the second filled with the buffer's zeros.
            // The size limit on the file keeps this at 4 or fewer.
            const size_t chunks = (n + kRestoreChunk - 1) / kRestoreChunk;
            for (size_t k = 0; k < chunks; ++k) {
                uint8_t table[512] = {0xF1, 0x11};
                table[2] = static_cast<uint8_t>(k);
                if (!WriteOut(h, table, file.data() + k * kRestoreChunk, kRestoreChunk)) {
                    message = "download BadBlockLog.bin file Failed!\n";
                    return;
                }
                // Multiplying before dividing keeps the steps in whole numbers: 3 chunks give 63,
                // 76 and 90.
                progress(static_cast<int>(50 + 40 * (k + 1) / chunks));
            }
            uint8_t commit[512] = {0xF1, 0x6B};
            commit[19] = flashParameter;
            if (!WriteOut(h, commit, zeros, sizeof(zeros))) {
                message = "Restore Original Bad Fail(1)!\n";
                return;
            }
            // An accepted commit is not enough: a fresh read must also show bit 0 of byte 1 set.
            if (!ReadFlashInfo(h, &reply) || !(reply.bytes[1] & 1)) {
                message = "Restore Original Bad Fail(Read ID)!\n";
                return;
            }
            progress(95);
            // The table is already committed here, yet a failed reset still makes the restore
            // return false.
            if (!ResetCpu(h)) {
                message = "Reset CPU fail!\n";
                return;
            }
            mp::SleepMs(3000);
            progress(100);
            message = "Restore Original Bad Success\n";
            done = true;
        },
        access);
    // No action result exists in these cases, so the text and caption are set here.
    if (r == AccessResult::kNoDrive || r == AccessResult::kOpenFailed) {
        message = "Open drive handle fail !!";
        caption = "ERROR";
    }
    // A cancelled chooser or a No leaves the message empty and shows nothing.
    if (!message.empty()) mp::ShowMessage(message, caption);
    progress(0);
    return done;
}
