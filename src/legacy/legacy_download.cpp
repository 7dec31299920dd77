/*
 * Sends two firmware images to the drive through vendor commands whose parameters sit in a small
 * command block. DownloadMPISP streams a body to consecutive addresses and then sends a start
 * command. DownloadISP derives the flash geometry from the drive's replies, writes the image to
 * two blocks, and only then reads both back to compare them with its padded copy. The write and
 * read loops must map a running index to page and unit in the same way and skip the same pages, or
 * the comparison would fail on good data. Failures are reported through the job's error, sub-error
 * and item codes.
 */
#include "legacy/legacy_download.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "device/device_tables.h"
#include "device/legacy_transport.h"
#include "legacy/legacy_device_initial.h"
#include "legacy/legacy_files.h"
#include "platform/paths.h"

namespace {

constexpr uint32_t kSector = 512;
constexpr uint32_t kChunk = 65536;
constexpr int kSlotTable = 128;
constexpr uint8_t kSpareRecord = 0xE4;

// The seed has a resolution of one second, so two calls within the same second produce the same
// bytes.
void DefaultFiller(uint8_t* buffer, size_t length) {
    std::minstd_rand generator(static_cast<unsigned>(std::time(nullptr)));
    for (size_t i = 0; i < length; ++i) buffer[i] = static_cast<uint8_t>(generator() >> 7);
}

// Atomic, so a thread filling a page while another swaps the generator calls either the old or the
// new one.
std::atomic<LegacyFillerGenerator> g_Filler{DefaultFiller};

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Rounds up: 65537 bytes in 65536-byte chunks give 2, and 0 bytes give 0. The divisor must not be
// 0.
uint32_t CeilDiv(uint32_t n, uint32_t d) { return (n + d - 1) / d; }

// Writes a file that may hold a drive's PSID: owner only, replaced whole.
void WritePrivateFile(const std::string& tail, const uint8_t* data, size_t length) {
    WriteLegacySharedFile(mp::ProgramPath(tail), data, length, 0600);
}

class BusyTimer {
public:
    explicit BusyTimer(DriveHandle h)
        : handle_(h), on_(g_AttachKind == ATTACH_TESTER_BOARD || g_TesterBoardKind != 0) {
        if (on_) SetTesterBusyTimer(handle_, 1, 0);
    }
    void Off() {
        if (on_) SetTesterBusyTimer(handle_, 0, 0);
        on_ = false;
    }

private:
    DriveHandle handle_;
    bool on_;
};

}  // namespace

void SetLegacyFillerGenerator(LegacyFillerGenerator generator) {
    g_Filler = generator ? generator : DefaultFiller;
}

void LegacyFillPattern(uint8_t* buffer, size_t length) { g_Filler.load()(buffer, length); }

// In byte 43 the highest set bit of the low half picks the sectors per page, while the lowest set
// bit of the high half picks the pages per block. For example, 0x24 gives 32 sectors and 256
// pages; with 0x20 in byte 45 there are 2 planes, so a write unit is 64 sectors. With no high bit
// set, byte 47 decides between 512 and 64 pages.
LegacyIspGeometry LegacyIspGeometryOf(const uint8_t* r, const uint8_t* info) {
    LegacyIspGeometry g;
    const uint8_t b43 = r[43];
    g.spp = 8;
    const int sizes[4] = {8, 16, 32, 64};
    for (int bit = 0; bit < 4; ++bit)
        if (b43 >> bit & 1) g.spp = sizes[bit];
    const int blocks[4] = {128, 256, 192, 258};
    g.ppb = r[47] & 0x80 ? 512 : 64;
    for (int bit = 4; bit < 8; ++bit)
        if (b43 >> bit & 1) {
            g.ppb = blocks[bit - 4];
            break;
        }
    g.planes = ((r[45] >> 5) & 7) + 1;
    g.sp = g.spp * g.planes;
    g.a = (r[11] & 7) + 1;
    // The shift comes from the drive: bounded so that a wild byte cannot overflow the count.
    if ((r[10] & 1) && info[62]) g.a <<= std::min<int>(info[62], 5);
    g.b = ((r[11] >> 3) & 7) + 1;
    g.u = g.a * g.b;
    g.secondPageMode = (r[47] & 0x26) || (r[44] & 1);
    g.pageTable = (r[42] & 0x40) && !g.secondPageMode;
    g.noFiller = (r[42] & 0x80) || (r[44] & 0x11) || (r[47] & 0x26);
    g.halfPage = g.sp >= 128;
    return g;
}

void LegacyIspPageList::Take(const uint8_t* raw1024) {
    for (int i = 0; i < 256; ++i)
        pages[i] = static_cast<uint16_t>(raw1024[2 * i] | raw1024[2 * i + 1] << 8);
}

bool LegacyIspPageList::Holds(int page) const {
    if (!used) return true;
    for (uint16_t p : pages)
        if (p == page) return true;
    return false;
}

// Slots count up from 0 for the first 256 / sp writes after write 0, then start again from 0. With
// sp 64 and 10 pages, writes 1 to 4 get slots 0 to 3, writes 5 to 9 get 0 to 4, and write 10
// onwards gets 0.
int LegacyIspSlot(int j, int sp, int pages) {
    if (j == 0 || j - 1 >= kSlotTable) return 0;
    const int i = j - 1, low = 256 / sp;
    if (i < low) return i;
    return i <= pages - 2 ? i - low : 0;
}

int TY6395Test::DownloadMPISP() {
    TY6395Job& j = Job;
    j.ErrorCode = 0x36;
    j.SubErrorCode = 0;
    SetPortStatus("Download MPISP");
    const auto fail = [&j](int item, int sub) {
        j.ItemCode = item;
        j.SubErrorCode = sub;
        return 0;
    };
    // Without a template there is nothing to send.
    if (!j.MPISPImage || j.MPISPImageSize < 32) return fail(0xB4, 4);
    BusyTimer busy(j.DeviceHandle);
    // The image's first 32 bytes are the command template, with the load address little-endian in
    // bytes 6 to 9; the rest is the body. A body of 150000 bytes goes out as 3 chunks, the last of
    // 18928 bytes; a remainder of 0 means the last chunk is a full one.
    const uint32_t length = static_cast<uint32_t>(j.MPISPImageSize - 32);
    const uint32_t chunks = CeilDiv(length, kChunk), rest = length % kChunk;
    uint8_t sector[kSector] = {};
    memcpy(sector, j.MPISPImage, 32);
    uint32_t address = j.MPISPImage[6] | j.MPISPImage[7] << 8 | j.MPISPImage[8] << 16 |
                       uint32_t(j.MPISPImage[9]) << 24;
    const uint32_t start = address;
    const uint8_t* body = j.MPISPImage + 32;
    if (chunks > 1) {
        for (uint32_t i = 0; i < chunks; ++i) {
            const bool last = i == chunks - 1;
            PutLe32(sector + 6, address);
            if (!SCSICommandWrite(this, sector, body + i * kChunk, last && rest ? rest : kChunk))
                return fail(0xB4, last ? 2 : 3);
            address += kChunk;
        }
    } else if (!SCSICommandWrite(this, sector, body, length)) {
        // The whole body goes out; the transport pads its last sector.
        return fail(0xB4, 4);
    }
    sector[1] = 0x28;
    // The chunk loop has moved the address in the command block forward, so the start command
    // needs the first one put back.
    PutLe32(sector + 6, start);
    const uint8_t startData[kSector] = {};
    if (!SCSICommandWrite(this, sector, startData, kSector)) return fail(0xB5, 5);
    busy.Off();
    j.ItemCode = 0;
    return 1;
}

int TY6395Test::DownloadISP() {
    TY6395Job& j = Job;
    j.SubErrorCode = 0;
    j.ErrorCode = 0x41;
    j.ItemCode = 0;
    SetPortStatus(j.DoRDTISP   ? "Download RDT ISP"
                  : j.DoLTSISP ? "Download LTS ISP"
                               : "Download ISP");
    const auto fail = [&j](int item, int sub) {
        j.ItemCode = item;
        j.SubErrorCode = sub;
        return 0;
    };
    // What needs no drive is checked before anything is sent.
    const int imageSize = j.ISPImageSize;
    if (!j.ISPImage || imageSize < kLegacyIspMinSize || imageSize > kLegacyIspMaxSize)
        return fail(0x25, 5);

    uint8_t reply[1024];
    if (!ReadFlashID(reply, 1)) {
        j.SubErrorCode = 1;
        return 0;
    }
    uint8_t info[1024] = {};
    {
        uint8_t block[16] = {0xF0, 0x0A, reply[kReplyInfoBlock], reply[kReplyInfoBlock + 1], 1};
        block[8] = 0x11;
        block[11] = 2;
        if (!SCSICommandRead(this, block, info, sizeof(info))) return fail(0xB2, 0x0B);
    }
    LegacyIspPageList table;
    if (reply[42] & 0x40) {
        uint8_t raw[1024] = {};
        uint8_t block[16] = {0xF0, 0x1B};
        block[11] = 2;
        if (!SCSICommandRead(this, block, raw, sizeof(raw))) return fail(0xB9, 2);
        table.Take(raw);
    }

    const LegacyIspGeometry g = LegacyIspGeometryOf(reply, info);
    // The list is fetched on bit 6 of byte 42 alone, but second-page mode turns its use off; Holds
    // then accepts every page.
    table.used = g.pageTable;
    const uint32_t unitBytes = uint32_t(g.sp) * kSector;
    const uint32_t firmware = static_cast<uint32_t>(imageSize) - 1024;
    const uint32_t dataPages = CeilDiv(firmware, unitBytes);
    // The extra page is the first one, which carries only the image's leading 1024 bytes. An image
    // of 525312 bytes with 32768-byte units has 16 data pages, so 17 in all.
    const int pages = static_cast<int>(dataPages) + 1;
    const uint32_t halfBytes = unitBytes / 2;
    // The half-page reads: the first page's first half, then every half the firmware fills
    // (the first page's second half is not read).
    const uint32_t reads2 = CeilDiv(firmware, halfBytes) + 2;

    // The image copy holds every byte a data page may take (zero beyond the image), and the
    // read-back buffer every byte the reads append.
    const size_t copySize =
        std::max<size_t>(kLegacyIspMaxSize, 1024 + size_t(dataPages) * unitBytes);
    const size_t backSize = std::max<size_t>(copySize, 1024 + size_t(reads2) * halfBytes);
    std::vector<uint8_t> image(copySize, 0), back(backSize, 0);
    memcpy(image.data(), j.ISPImage, imageSize);
    if (j.DumpForLinuxTool)
        WritePrivateFile("\\File For Linux Tool\\ISP.bin", image.data(), imageSize);

    // The reply carries the unit size in one byte, so only the low 8 bits are compared.
    if ((g.sp & 0xFF) != reply[3]) return fail(0x24, 3);
    if (pages > kLegacyIspMaxPages) return fail(0x25, 5);

    // The two ISP blocks, each by its whole number.
    LegacyTakeSystemBlocks(j, reply);
    const int blocks[2] = {LegacySystemBlock(j, 0), LegacySystemBlock(j, 1)};
    // Both blocks must accept this command before the first page is written to either; the sector
    // it returns is not examined.
    for (int block : blocks) {
        uint8_t cmd[16] = {0xF0, 0x0C, static_cast<uint8_t>(block >> 8),
                           static_cast<uint8_t>(block)};
        cmd[11] = 1;
        uint8_t scratch[kSector];
        if (!SCSICommandRead(this, cmd, scratch, kSector)) return fail(0x0F, 4);
    }

    std::vector<uint8_t> filler;
    if (g.pageTable) {
        filler.resize(unitBytes);
        LegacyFillPattern(filler.data(), filler.size());
    }
    std::vector<uint8_t> firstPage(unitBytes, 0);
    memcpy(firstPage.data(), image.data(), 1024);
    const uint8_t* dataPart = image.data() + 1024;

    // Write phase.
    for (int bi = 0; bi < 2; ++bi) {
        const int block = blocks[bi];
        // Writes go up to 8 pages' worth of units beyond the image, capped at the block's end. The
        // extra units repeat the firmware data from its start.
        int n = std::min(pages + 8 * g.u, g.ppb * g.u);
        int slot = 0, writes = 0;
        uint32_t c = 0;
        for (int k = 0; k < n; ++k) {
            const int page = k / g.u, unit = k % g.u;
            uint8_t sector[kSector] = {0xF1, 0x0B, static_cast<uint8_t>(block >> 8),
                                       static_cast<uint8_t>(block), static_cast<uint8_t>(page)};
            sector[8] = g.secondPageMode ? 0x11 : 0x01;
            // The unit number is split into two fields: with b = 2, unit 3 becomes 1 * 8 + 1 = 9.
            sector[10] = static_cast<uint8_t>((unit / g.b) * 8 + unit % g.b);
            sector[11] = static_cast<uint8_t>(g.sp);
            memset(sector + 256, kSpareRecord, std::min(32 * g.planes, 256));
            // Must follow the fill above, which also covers this byte. With at most 8 planes the
            // fill ends at byte 512, the end of the sector.
            sector[257] = static_cast<uint8_t>(LegacyIspSlot(slot, g.sp, pages));
            if (!table.Holds(page)) {
                // Past the block's last page there is nowhere left to put the image: that
                // fails as the filler write there would, whether or not one is sent.
                if (page >= g.ppb) return fail(0xB4, 6);
                // A skipped page extends the loop, so the number of data-carrying writes stays the
                // same; neither the slot nor the data position advances.
                ++n;
                if (!g.noFiller && !SCSICommandWrite(this, sector, filler.data(), unitBytes))
                    return fail(0xB4, 6);
                continue;
            }
            const uint8_t* data = firstPage.data();
            if (k == 0) {
                c = 0;
            } else {
                data = dataPart + size_t(c) * unitBytes;
                ++c;
                ++writes;
                // Back to the first data page once the whole firmware part has been written, which
                // is what makes the extra units a repeat.
                if (dataPages && writes % dataPages == 0) c = 0;
            }
            if (!SCSICommandWrite(this, sector, data, unitBytes)) {
                // The error code names the block, and the sub-error separates the first page (7)
                // from the later ones (8). The helper leaves ErrorCode alone, so it is set first.
                j.ErrorCode = bi == 0 ? 0x42 : 0x43;
                return fail(0xB4, k == 0 ? 7 : 8);
            }
            ++slot;
        }
    }

    // Read-back.
    bool readFailed = false, mismatch = false;
    for (int bi = 0; bi < 2; ++bi) {
        const int block = blocks[bi];
        // Only the units that hold the image once are read back; the repeated copies behind them
        // are not compared.
        int m = g.halfPage ? static_cast<int>(reads2) : pages;
        std::fill(back.begin(), back.end(), 0);
        size_t filled = 0;
        for (int k = 0; k < m; ++k) {
            if (g.halfPage && k == 1) continue;
            // In half-page mode two steps share one unit: k = 5 is the second half of unit index
            // 2, marked by the top bit of command byte 8.
            const int index = g.halfPage ? k / 2 : k;
            const bool secondHalf = g.halfPage && (k & 1);
            const uint32_t sectors = g.halfPage ? g.sp / 2 : g.sp;
            const int page = index / g.u, unit = index % g.u;
            if (!table.Holds(page)) {
                ++m;
                continue;
            }
            uint8_t cmd[16] = {0xF0, 0x0A, static_cast<uint8_t>(block >> 8),
                               static_cast<uint8_t>(block), static_cast<uint8_t>(page)};
            cmd[8] =
                static_cast<uint8_t>((g.secondPageMode ? 0x15 : 0x05) | (secondHalf ? 0x80 : 0));
            cmd[10] = static_cast<uint8_t>((unit / g.b) * 8 + unit % g.b);
            cmd[11] = static_cast<uint8_t>(sectors + 1);
            // Each read asks for one sector more than the page data, so the buffer has room for it
            // and the copy below leaves it out.
            std::vector<uint8_t> data((sectors + 1) * kSector);
            if (!SCSICommandReadByHandle(j.UsbPipeMode, j.ReadPipe, j.WritePipe, 0, 0, 0,
                                         j.DeviceHandle, data.data(),
                                         static_cast<uint32_t>(data.size()), cmd)) {
                // Reading goes on after a failure, but the flag is kept for both blocks: no later
                // comparison runs, and the step ends with the read error.
                readFailed = true;
                continue;
            }
            const size_t bytes = size_t(sectors) * kSector;
            if (k == 0) {
                memcpy(firstPage.data(), data.data(), bytes);
                continue;
            }
            // Only 1024 bytes of the first page are kept, so the firmware data follows directly,
            // as it does in the image file.
            if (filled == 0) {
                memcpy(back.data(), firstPage.data(), 1024);
                filled = 1024;
            }
            if (filled + bytes > back.size()) break;
            memcpy(back.data() + filled, data.data(), bytes);
            filled += bytes;
        }
        // An image of the CID page alone has no later read to place the page.
        if (filled == 0) memcpy(back.data(), firstPage.data(), 1024);
        // Compares just the image's own length, so the padding after it does not count. The dump's
        // name uses the low byte of the block number: block 0x0123 gives Fail_ISPBlock23.bin.
        if (!readFailed && memcmp(back.data(), image.data(), imageSize) != 0) {
            char name[32];
            snprintf(name, sizeof(name), "\\Fail_ISPBlock%02X.bin", block & 0xFF);
            WritePrivateFile(name, back.data(), imageSize);
            mismatch = true;
        }
    }
    // Reported only after both blocks have been handled, so a mismatch in the first still lets the
    // second be compared and dumped.
    if (readFailed) return fail(0xB6, 9);
    if (mismatch) return fail(0x26, 0x0A);
    j.ItemCode = 0;
    return 1;
}

int LegacyDownloadMPISPStep(TY6395Test* t) { return t->DownloadMPISP(); }
int LegacyDownloadISPStep(TY6395Test* t) { return t->DownloadISP(); }
