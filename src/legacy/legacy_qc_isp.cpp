// "QC Check ISP": both ISP copies read back page by page through flash-page reads, the image
// rebuilt from the pages as the ISP download laid it out, and compared with the job's image.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "device/legacy_transport.h"
#include "legacy/legacy_device_initial.h"
#include "legacy/legacy_download.h"
#include "legacy/legacy_qc_checks.h"
#include "platform/message_sink.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr int kCidBlockOffset = 384;
constexpr int kCidBlockBytes = 256;
// The IDENTIFY page the image carries: the ID-table step fills it per drive.
constexpr int kIdentifyFrom = 0x20400;
constexpr int kIdentifyTo = 0x205FF;

uint32_t CeilDiv(uint32_t n, uint32_t d) { return (n + d - 1) / d; }

// The first offset below size where the copy read back differs from the image, outside the CID
// page and the IDENTIFY page; -1 when there is none.
long FirstDifference(const uint8_t* back, const uint8_t* expected, int size) {
    for (int i = 1024; i < size; ++i) {
        if (i >= kIdentifyFrom && i <= kIdentifyTo) continue;
        if (back[i] != expected[i]) return i;
    }
    return -1;
}

}  // namespace

int LegacyQcIspReadback(TY6395Test* t, uint8_t* cidBlock, int* firmwareEqaFlag) {
    TY6395Job& j = t->Job;
    j.ErrorCode = 0xD0;
    const auto setUpFails = [&j](int sub) {
        j.SubErrorCode = sub;
        return 0;
    };
    // An image the download could not have written is refused before anything is read.
    const int size = j.ISPImageSize;
    if (!j.ISPImage || size < kLegacyIspMinSize || size > kLegacyIspMaxSize) return setUpFails(9);

    // The reply this check reads itself addresses the parameter page and the ISP blocks: a
    // QC-only job runs no device initial that would have kept them.
    uint8_t reply[1024] = {};
    {
        uint8_t block[16] = {0xF0, 0x20};
        block[11] = 2;
        if (!SCSICommandRead(t, block, reply, sizeof(reply))) return setUpFails(7);
    }
    uint8_t param[1024] = {};
    {
        uint8_t block[16] = {0xF0, 0x0A, reply[kReplyInfoBlock], reply[kReplyInfoBlock + 1], 1};
        block[8] = 0x11;
        block[11] = 2;
        if (!SCSICommandRead(t, block, param, sizeof(param))) return setUpFails(6);
    }
    const LegacyIspGeometry g = LegacyIspGeometryOf(reply, param);
    // The first 256 entries of the page list, as the writers match them.
    LegacyIspPageList list;
    if (g.pageTable) {
        uint8_t raw[1024] = {};
        uint8_t block[16] = {0xF0, 0x1B};
        block[11] = 2;
        if (!SCSICommandRead(t, block, raw, sizeof(raw))) return setUpFails(8);
        list.used = true;
        list.Take(raw);
    }
    // The reply counts sectors per page in one byte, as the download compares them.
    if ((g.sp & 0xFF) != reply[3]) return setUpFails(9);

    const uint32_t sectors = g.halfPage ? g.sp / 2 : g.sp;
    const uint32_t bytes = sectors * kSector;
    const uint32_t firmware = static_cast<uint32_t>(size) - 1024;
    // Transfers per copy: the CID page first, then the firmware. In half-page mode the first
    // page's second half is passed over, so the firmware's halves run from 2 to n + 1.
    const int limit = static_cast<int>(CeilDiv(firmware, bytes)) + (g.halfPage ? 2 : 1);

    const size_t backSize = std::max<size_t>(kLegacyIspMaxSize, 1024 + size_t(limit) * bytes);
    std::unique_ptr<uint8_t[]> expected(new (std::nothrow) uint8_t[kLegacyIspMaxSize]());
    std::unique_ptr<uint8_t[]> back(new (std::nothrow) uint8_t[backSize]);
    std::unique_ptr<uint8_t[]> header(new (std::nothrow) uint8_t[bytes]);
    std::unique_ptr<uint8_t[]> transfer(new (std::nothrow) uint8_t[bytes + kSector]);
    if (!expected || !back || !header || !transfer) {
        mp::DebugOutput("QC Check ISP: no memory for the read-back buffers");
        return setUpFails(9);
    }
    memcpy(expected.get(), j.ISPImage, size);

    const int blocks[2] = {reply[kReplySystemBlocks] << 8 | reply[kReplySystemBlocks + 1],
                           reply[kReplySystemBlocks + 2] << 8 | reply[kReplySystemBlocks + 3]};
    const int units = g.u, ces = g.b;
    const bool checkContent = j.DoQCAfterMP || j.QCCheckISPContent;
    bool readFailed = false, differs = false;
    for (int copy = 0; copy < 2; ++copy) {
        memset(back.get(), 0, backSize);
        memset(header.get(), 0, bytes);
        bool placed = false, copyFailed = false;
        size_t at = 1024;
        int end = limit;
        for (int k = 0; k < end; ++k) {
            if (g.halfPage && k == 1) continue;
            const int index = g.halfPage ? k / 2 : k;
            const int page = index / units, unit = index % units;
            // A page list that leaves too few pages of the block for the image cannot be read
            // back whole: past the block's last page the copy fails instead of searching on.
            if (page >= g.ppb) {
                copyFailed = true;
                break;
            }
            if (!list.Holds(page)) {
                ++end;
                continue;
            }
            uint8_t cmd[16] = {0xF0, 0x0A, static_cast<uint8_t>(blocks[copy] >> 8),
                               static_cast<uint8_t>(blocks[copy]), static_cast<uint8_t>(page)};
            cmd[8] = static_cast<uint8_t>((g.secondPageMode ? 0x15 : 0x05) |
                                          (g.halfPage && (k & 1) ? 0x80 : 0));
            cmd[10] = static_cast<uint8_t>((unit / ces) * 8 + unit % ces);
            cmd[11] = static_cast<uint8_t>(sectors + 1);
            if (!SCSICommandReadByHandle(j.UsbPipeMode, j.ReadPipe, j.WritePipe, 0, 0, 0,
                                         j.DeviceHandle, transfer.get(), bytes + kSector, cmd)) {
                // The rest of the copy is still read: a failure never stops the loops.
                copyFailed = true;
                continue;
            }
            if (k == 0) {
                memcpy(header.get(), transfer.get(), bytes);
                continue;
            }
            if (!placed) {
                memcpy(back.get(), header.get(), 1024);
                placed = true;
            }
            memcpy(back.get() + at, transfer.get(), bytes);
            at += bytes;
        }
        // An image of the CID page alone has no later transfer to place the page.
        if (!placed) memcpy(back.get(), header.get(), 1024);
        if (copyFailed) {
            readFailed = true;
            j.ErrorCode = copy == 0 ? 0xD1 : 0xD2;
        } else if (checkContent && !differs) {
            // Each copy is compared while its pages are in the buffer.
            differs = FirstDifference(back.get(), expected.get(), size) >= 0;
        }
    }
    if (readFailed) return 0;

    memcpy(cidBlock, back.get() + kCidBlockOffset, kCidBlockBytes);
    if (differs) {
        if (!j.DoQCAfterMP) {
            j.ErrorCode = 0x52;
            return 0;
        }
        if (firmwareEqaFlag) *firmwareEqaFlag = 1;
    }
    return 1;
}
