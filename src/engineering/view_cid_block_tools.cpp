// The engineering window's block tools: "Write Block" (a page range of plain flash from the hex
// view, or word lines of a TLC block moved through controller memory), "Cmp TLC" (the same
// pages read back against the file or the fill value), "SvPgToF" (every page of a block to a
// file) and "Write RAM" (the bytes changed since "DumpDRAM" back to controller memory). Every
// operation closes the drive before it returns, on every path; a failed command is reported
// with the command and the page, so a run that ends without a message found nothing wrong.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "device/drive_handle.h"
#include "device/utilities.h"
#include "device/vendor_commands.h"
#include "device/vendor_tunnel.h"
#include "engineering/flash_inspection.h"
#include "engineering/view_cid_core.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"

namespace {

constexpr uint32_t kReadTimeout = 30;
constexpr uint32_t kLongTimeout = 3000;
constexpr const char* kBinFilter = "bin Files (*.bin)|*.bin|All Files(*.*)|*.*||";
constexpr const char* kOverflow = "Read WordLine overflow witnin File data buffer!";

// The format must contain exactly one conversion that takes an unsigned. Text beyond 127
// characters is cut.
void Say(const char* format, unsigned value) {
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    mp::ShowMessage(text, "");
}

// The source file of a TLC write or compare, read piece by piece at offsets.
class SourceFile {
public:
    // TlcRun holds this object by value, so each early return of a write or compare closes the
    // file here.
    ~SourceFile() {
        if (file_) std::fclose(file_);
    }
    // The size is learned by seeking to the end and is what Holds checks against. The position
    // stays at the end, which does no harm because Read seeks before each read.
    bool Open(const std::string& path) {
        file_ = std::fopen(path.c_str(), "rb");
        if (!file_ || fseeko(file_, 0, SEEK_END) != 0) return false;
        size_ = static_cast<uint64_t>(ftello(file_));
        return true;
    }
    // Whether length bytes remain from offset.
    bool Holds(uint64_t offset, uint64_t length) const {
        // The test subtracts instead of adding offset and length, so a huge offset cannot wrap
        // around. With a size of 1000, offset 900 and length 200, only 100 bytes remain and the
        // answer is false.
        return offset <= size_ && size_ - offset >= length;
    }
    // Needs a successful Open. A short read counts as a failure, so true means that out is
    // completely filled.
    bool Read(uint64_t offset, uint8_t* out, size_t length) {
        return fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0 &&
               std::fread(out, 1, length, file_) == length;
    }

private:
    std::FILE* file_ = nullptr;
    uint64_t size_ = 0;
};

// The flash address into bytes 2 onwards (count bytes of it), then the page and its fields.
void PageBlock(uint8_t cls, uint8_t sub, const FlashAddrArgs& a, int addressBytes, int page,
               int count, uint8_t option, uint8_t* cmd) {
    // The address is copied first and the page and count are laid over it, because the copy brings
    // the page edit's bytes to 4 and 7 and the option to 11. Page 0x123 ends as 0x23 in byte 4 and
    // 0x01 in byte 7. The count has one byte, so callers have to keep it below 256.
    std::memset(cmd, 0, 512);
    cmd[0] = cls;
    cmd[1] = sub;
    std::memcpy(cmd + 2, a.bytes, addressBytes);
    cmd[4] = static_cast<uint8_t>(page);
    cmd[7] = static_cast<uint8_t>(page >> 8);
    cmd[11] = static_cast<uint8_t>(count);
    cmd[13] = option;
}

}  // namespace

// Both ends belong to the range, so equal values mean one page. Values are cut to 16 bits: 10005
// typed as hex counts as page 5. On false the message has been shown, but the drive is still open
// and the caller has to close it.
bool ViewCidCore::ReadPageRange(int* start, int* end) {
    const std::string first = ItemText(IDC_EDIT_STPAGE, 9), last = ItemText(IDC_EDIT_ENDPG, 9);
    if (first.empty()) {
        mp::ShowMessage("Please input Start Page address!", "");
        return false;
    }
    if (last.empty()) {
        mp::ShowMessage("Please input End Page address!", "");
        return false;
    }
    *start = HexTextToInt(first.c_str()) & 0xFFFF;
    *end = HexTextToInt(last.c_str()) & 0xFFFF;
    if (*end < *start) {
        mp::ShowMessage("Please Check Start and End Page address!", "");
        return false;
    }
    return true;
}

// The claim taken here covers the whole run. The two functions below must not take one of their
// own, since BeginDeviceOp refuses a second claim even from the same call chain.
void ViewCidCore::OnButtonWriteBlock() {
    DeviceOp op(this);
    if (!op.Granted()) return;
    if (IsChecked(IDC_CHECK_TLC))
        WriteTLCWordLines();
    else
        WritePageRange();
}

// Programs the same data, taken once from the hex view, into each page of the range. The flash
// information is read first, because the page limit and the transfer size both come from its
// reply.
void ViewCidCore::WritePageRange() {
    if (!OpenDevice()) return;
    FlashAddrArgs a;
    ReadFlashAddrEdits(&a);
    int start = 0, end = 0;
    if (!ReadPageRange(&start, &end)) {
        CloseDevice();
        return;
    }
    uint8_t reply[1024] = {};
    // The pages per block divide by the sectors per page: a reply without them is refused.
    if (!ReadFlashID(&m_Status, m_hDevice, reply, sizeof reply, m_TransportType)) {
        mp::ShowMessage("Can't get flash information", "ERROR");
        CloseDevice();
        return;
    }
    if (reply[3] == 0) {
        mp::ShowMessage("Can't get SectorsPerPage information !!", "ERROR");
        CloseDevice();
        return;
    }
    // Bit 0x10 of the interleave byte halves the number of pages accepted. For example, 16384
    // sectors per block, 32 per page, 2 CEs and 1 channel give 16384 / 32 / 2 = 256 pages; with
    // the bit set the limit is 128 and 0x7F is the last page allowed.
    const bool half = (a.bytes[6] & 0x10) != 0;
    const uint32_t pagesPerBlock =
        SectorsPerBlockOfReply(reply) / reply[3] / (CesOfReply(reply) * ChannelsOfReply(reply));
    const uint32_t limit = half ? pagesPerBlock / 2 : pagesPerBlock;
    if (uint32_t(start) >= limit || uint32_t(end) >= limit) {
        mp::ShowMessage("Start or End Page address exceeds page number per block!", "");
        CloseDevice();
        return;
    }
    const int sectors = SectorsPerPageFromReply(reply);
    // The count travels in one byte of the command, where 256 would become 0.
    if (sectors >= kMaxProgramSectors) {
        mp::ShowMessage("It exceeds 256 sectorperpage", "");
        CloseDevice();
        return;
    }
    // One sector more than a program sends, because the view is refreshed with sectors + 1 at the
    // end and must not read past the buffer.
    std::vector<uint8_t> data(std::max((sectors + 1) * 512, kMinProgramBuffer), 0);
    GetHexData(data.data(), static_cast<int>(data.size()));
    int failed = -1;
    for (int p = start; p <= end && !StopRequested(); ++p) {
        PageBlock(VSC_VENDOR_F1, VSC_WRITE_FLASH_PAGE, a, 11, p, sectors, a.bytes[11], m_CmdBlock);
        m_nResult = TYX_VDR_CMD(&m_Status, m_hDevice, m_CmdBlock, 16, data.data(),
                                static_cast<uint32_t>(sectors) * 512, kReadTimeout, kDirDataOut,
                                m_TransportType);
        // The first failure ends the loop, so pages after it are left unprogrammed and the message
        // names the page that stopped the run.
        if (!m_nResult) {
            failed = p;
            break;
        }
        PumpMessages();
    }
    // A stopped run ends without a message or a view refresh, so "Write Block OK" stands for the
    // whole range.
    if (StopRequested()) {
        CloseDevice();
        return;
    }
    if (failed < 0)
        mp::ShowMessage("Write Block OK", "");
    else
        Say("Write Page 0x%x fail", static_cast<unsigned>(failed));
    RefreshHexView(data.data(), (sectors + 1) * 512, 0);
    CloseDevice();
}

// What "Write Block" with TLC and "Cmp TLC" share: the address, the page range, the TLC table
// and the data source (the fill value or a file).
struct ViewCidCore::TlcRun {
    FlashAddrArgs a;
    int start = 0, end = 0;
    uint8_t table[kTlcTableBytes] = {};
    // Sectors per page from byte 7 of the table; it sizes the page transfers of both tools.
    int sectors = 0;       // s
    // Controller memory address where the data of a word line is placed before it is programmed;
    // read little-endian from table byte 10 onwards.
    uint32_t address = 0;  // A
    // True when the fill edit has text; then no file is asked for or opened.
    bool fill = false;
    uint8_t fillValue = 0;
    SourceFile file;
};

// Returning void lets the void handlers write "return CloseWithMessage(...)" as their whole error
// exit. The drive stays held until ShowMessage returns.
void ViewCidCore::CloseWithMessage(const std::string& text) {
    mp::ShowMessage(text, "");
    CloseDevice();
}

// On true the drive is open and the caller must close it on each of its exits. On false it is
// already closed and the operator has seen the reason, so the caller just returns.
bool ViewCidCore::BeginTlcRun(TlcRun* t) {
    if (!OpenDevice()) return false;
    ReadFlashAddrEdits(&t->a);
    if (!ReadPageRange(&t->start, &t->end)) {
        CloseDevice();
        return false;
    }
    const std::string fillText = ItemText(IDC_EDIT_FILL, 31);
    // Any text selects the fill value, even "0"; an empty edit selects the file. The low byte is
    // kept, so 1A5 fills with 0xA5.
    t->fill = !fillText.empty();
    t->fillValue = static_cast<uint8_t>(HexTextToInt(fillText.c_str()));
    uint8_t reply[1024] = {};
    if (!ReadFlashID(&m_Status, m_hDevice, reply, sizeof reply, m_TransportType)) {
        CloseWithMessage("Read Flash ID fail!");
        return false;
    }
    // Bit 0x80 of reply byte 9 has to be set before the table is asked for; otherwise the run ends
    // here.
    if (!(reply[9] & 0x80)) {
        CloseWithMessage("It is not ISP mode!");
        return false;
    }
    std::memset(m_CmdBlock, 0, sizeof m_CmdBlock);
    m_CmdBlock[0] = VSC_VENDOR_F0;
    m_CmdBlock[1] = VSC_READ_TLC_TABLE;
    // The command counts sectors while the transfer length is in bytes; both come from
    // kTlcTableBytes and must stay in step.
    m_CmdBlock[11] = kTlcTableBytes / 512;
    if (!TYX_VDR_CMD(&m_Status, m_hDevice, m_CmdBlock, 16, t->table, kTlcTableBytes, kReadTimeout,
                     kDirDataIn, m_TransportType)) {
        CloseWithMessage("Read TLC Table fail!");
        return false;
    }
    t->sectors = t->table[7];
    t->address = Le32At(t->table + 10);
    return true;
}

// Keeps BeginTlcRun's contract: false means the drive is already closed. When no file was picked
// this happens without a message, as the operator ended the run.
bool ViewCidCore::OpenTlcSource(TlcRun* t) {
    if (t->fill) return true;
    std::string path;
    if (!PickOpenFile(kBinFilter, m_szProgramDir, &path)) {
        CloseDevice();
        return false;
    }
    if (!t->file.Open(path)) {
        CloseWithMessage("Open " + path + " fail");
        return false;
    }
    return true;
}

// Bit 0 of the option chooses the way. When set, pages are programmed directly from the source.
// When clear, the table turns each number of the range into a word line, whose data goes to
// controller memory in pieces before a separate command programs it.
void ViewCidCore::WriteTLCWordLines() {
    TlcRun t;
    if (!BeginTlcRun(&t)) return;
    const FlashAddrArgs& a = t.a;
    const int start = t.start, end = t.end;
    const uint8_t option = static_cast<uint8_t>(HexTextToInt(ItemText(IDC_EDIT_OPTION, 9).c_str()));
    const bool plainPages = option & 1;
    // The loop reads table[1024 + p] for each p up to end, so the highest index is checked before
    // a file is asked for or anything is written.
    if (!plainPages && 1024 + end >= kTlcTableBytes)
        return CloseWithMessage("The page range reaches beyond the TLC table!");
    if (!OpenTlcSource(&t)) return;
    const uint32_t pageBytes = static_cast<uint32_t>(t.sectors) * 512;
    // Takes length bytes of the source at offset; false (after the overflow message) when
    // the file does not hold them.
    const auto take = [&t](uint64_t offset, uint8_t* out, uint32_t length) {
        // The fill value has no length limit and ignores the offset, so the overflow message can
        // come from a file only.
        if (t.fill) {
            std::memset(out, t.fillValue, length);
            return true;
        }
        if (!t.file.Holds(offset, length) || !t.file.Read(offset, out, length)) {
            mp::ShowMessage(kOverflow, "");
            return false;
        }
        return true;
    };
    bool reachedEnd = true;
    if (plainPages) {
        std::vector<uint8_t> page(pageBytes);
        // The source is laid out from page 0, not from the start page. With 32 sectors per page,
        // page 0x10 is taken from offset 16 * 16384 = 262144 even when the range begins there.
        for (int p = start; p <= end && reachedEnd && !StopRequested(); ++p) {
            PumpMessages();
            if (!take(uint64_t(p) * pageBytes, page.data(), pageBytes)) {
                reachedEnd = false;
                break;
            }
            PageBlock(VSC_VENDOR_F1, VSC_WRITE_FLASH_PAGE, a, 10, p, t.sectors, option, m_CmdBlock);
            if (!TYX_VDR_CMD(&m_Status, m_hDevice, m_CmdBlock, 16, page.data(), pageBytes,
                             kLongTimeout, kDirDataOut, m_TransportType)) {
                Say("Program page command (F1 0B) fail at page 0x%X", static_cast<unsigned>(p));
                reachedEnd = false;
            }
        }
    } else {
        std::vector<uint8_t> line, piece(kMemoryPieceBytes);
        uint8_t zeros[512] = {};
        for (int p = start; p <= end && reachedEnd && !StopRequested(); ++p) {
            PumpMessages();
            // Two lookups: the entry at 1024 + p gives w, and the entry at 512 + w gives the
            // number of pages that belong to it, which sets the length of this transfer.
            const uint8_t w = t.table[1024 + p];
            const uint32_t k = t.table[512 + w];
            const uint32_t length = k * pageBytes;
            // The source offset is the sum of the lengths found through the table for the indexes
            // 0 to w - 1. With w = 2, lengths of 1 and 3 pages and 16384 bytes per page, the data
            // begins at 4 * 16384 = 65536.
            uint64_t offset = 0;
            for (int i = 0; i < w; ++i)
                offset += uint64_t(t.table[512 + t.table[1024 + i]]) * pageBytes;
            line.assign(length, 0);
            if (!take(offset, line.data(), length)) {
                reachedEnd = false;
                break;
            }
            for (const MemoryPiece& m : WordLinePieces(t.address, length)) {
                // The piece buffer is reused and whole sectors are sent, so without this clearing
                // the tail of a short piece would carry bytes of the piece before it.
                std::fill(piece.begin(), piece.end(), 0);
                std::memcpy(piece.data(), line.data() + m.offset, m.bytes);
                BuildWriteMemoryBlock(m.address, m.bytes, m.sectors, m_CmdBlock);
                if (!TYX_VDR_CMD(&m_Status, m_hDevice, m_CmdBlock, 16, piece.data(),
                                 m.sectors * 512, kLongTimeout, kDirDataOut, m_TransportType)) {
                    Say("Write memory command (F1 2B) fail at page 0x%X", static_cast<unsigned>(p));
                    reachedEnd = false;
                    break;
                }
            }
            // The break above leaves just the loop over the pieces. This one keeps the program
            // command from being sent when controller memory holds an incomplete word line.
            if (!reachedEnd) break;
            // The data is already in controller memory, so this command carries a single sector of
            // zeros. It must come after the last piece.
            PageBlock(VSC_VENDOR_F1, VSC_WRITE_FLASH_PAGE, a, 10, p, 1, option, m_CmdBlock);
            if (!TYX_VDR_CMD(&m_Status, m_hDevice, m_CmdBlock, 16, zeros, 512, kReadTimeout,
                             kDirDataOut, m_TransportType)) {
                Say("Program word line command (F1 0B) fail at page 0x%X",
                    static_cast<unsigned>(p));
                reachedEnd = false;
            }
        }
    }
    CloseDevice();
    if (reachedEnd && !StopRequested()) mp::ShowMessage("Write Block Success!", "");
}

void ViewCidCore::OnButtonCmpTLC() {
    DeviceOp op(this);
    TlcRun t;
    // The order matters: a refused claim ends the handler before BeginTlcRun can open the drive
    // that another operation is using.
    if (!op.Granted() || !BeginTlcRun(&t)) return;
    const FlashAddrArgs& a = t.a;
    const uint16_t block = static_cast<uint16_t>(HexTextToInt(ItemText(IDC_EDIT_BLOCK, 9).c_str()));
    const uint8_t option = a.bytes[11];
    // Table bytes 5 and 6 hold the first TLC block number. Blocks below it are compared page by
    // page, the others three pages at a time.
    const bool tlcBlock = block >= Le16At(t.table + 5);
    int first = t.start, last = t.end;
    if (tlcBlock) {
        // From here on q is an index into the table and no longer a page number, hence the bound
        // check: the loop looks up table[q] for the file offset.
        TlcCompareIndexes(t.start, t.end, &first, &last);
        if (last >= kTlcTableBytes)
            return CloseWithMessage("The page range reaches beyond the TLC table!");
    } else {
        const int slcPages = Le16At(t.table + 1);
        // The end is pulled back to the last page such a block has: with 128 pages and an end of
        // 0xFF, the last page compared is 127. A start beyond that leaves the loop with nothing to
        // do.
        if (slcPages <= t.end) last = slcPages - 1;
    }
    if (!OpenTlcSource(&t)) return;
    const int count = tlcBlock ? 3 * t.sectors : t.sectors;
    const uint32_t bytes = static_cast<uint32_t>(count) * 512;
    std::vector<uint8_t> read(bytes), expect(bytes);
    // The message letters: fill value, file, file overflow.
    const char* const slcTexts[3] = {"A3.Compare Page 0x%X fail", "A1.Compare Page 0x%X fail",
                                     "A2.Compare Page 0x%X fail"};
    const char* const tlcTexts[3] = {"A8.Compare Page 0x%X fail", "A6.Compare Page 0x%X fail",
                                     "A7.Compare Page 0x%X fail"};
    const char* const* texts = tlcBlock ? tlcTexts : slcTexts;
    for (int q = first; q <= last && !StopRequested(); ++q) {
        PumpMessages();
        PageBlock(VSC_VENDOR_F0, VSC_READ_FLASH_PAGE, a, 11, q, count, option, m_CmdBlock);
        if (!TYX_VDR_CMD(&m_Status, m_hDevice, m_CmdBlock, 16, read.data(), bytes, kReadTimeout,
                         kDirDataIn, m_TransportType)) {
            Say("Read page command (F0 0A) fail at page 0x%X", static_cast<unsigned>(q));
            break;
        }
        int kind = 0;
        if (t.fill) {
            std::fill(expect.begin(), expect.end(), t.fillValue);
        } else {
            // For a TLC block the table entry counts in units of three pages. With 32 sectors per
            // page a unit is 49152 bytes, so an entry of 2 is found at offset 98304.
            const uint64_t offset = tlcBlock ? uint64_t(t.table[q]) * bytes : uint64_t(q) * bytes;
            if (t.file.Holds(offset, bytes) && t.file.Read(offset, expect.data(), bytes)) {
                kind = 1;
            } else {
                mp::ShowMessage(kOverflow, "");
                // Data missing from the file is expected to be zero. A page that reads as zeros
                // therefore passes and the run goes on; another content ends it with the overflow
                // variant of the message.
                std::fill(expect.begin(), expect.end(), 0);
                kind = 2;
            }
        }
        if (read != expect) {
            Say(texts[kind], static_cast<unsigned>(q));
            break;
        }
    }
    CloseDevice();
}

// Reads the block page by page and writes each page to its own numbered file. The address comes
// straight from the edits, and the page count from the flash information.
void ViewCidCore::OnButtonSvPgToF() {
    DeviceOp op(this);
    if (!op.Granted() || !OpenDevice()) return;
    const uint16_t block = static_cast<uint16_t>(HexTextToInt(ItemText(IDC_EDIT_BLOCK, 9).c_str()));
    const uint8_t gp = static_cast<uint8_t>(HexTextToInt(ItemText(IDC_EDIT_GP, 9).c_str()));
    const uint8_t interleave =
        static_cast<uint8_t>(HexTextToInt(ItemText(IDC_EDIT_INTLV, 9).c_str()));
    const uint8_t retry = static_cast<uint8_t>(HexTextToInt(ItemText(IDC_EDIT_RETRY, 9).c_str()));
    uint8_t reply[1024] = {};
    ReadFlashID(&m_Status, m_hDevice, reply, sizeof reply, m_TransportType);
    const int s = reply[3];
    const int pages = PageFilePageCount(reply[11]);
    if (pages == 0) {
        Say("The pages per block code %u of the flash information is unknown: no page was read",
            static_cast<unsigned>((reply[11] >> 3) & 7));
        CloseDevice();
        return;
    }
    // The folder is made on first use, so a fresh station can save pages too.
    const std::string folder = mp::ProgramPath("\\All Page File");
    mp::MakeFolders(folder);
    // Each read asks for one sector more than the page's s sectors, and that last sector is not
    // saved. With s = 32, 16896 bytes are read and 16384 reach the file.
    const uint32_t length = static_cast<uint32_t>(s + 1) * 512;
    std::vector<uint8_t> buffer(length);
    // Cleared by a stop, a failed read or a failed file write. The first two end the loop, while a
    // failed file write lets the remaining pages be tried; the success message needs all of them.
    bool all = true;
    for (int i = 0; i < pages; ++i) {
        PumpMessages();
        if (StopRequested()) {
            all = false;
            break;
        }
        std::memset(m_CmdBlock, 0, sizeof m_CmdBlock);
        m_CmdBlock[0] = VSC_VENDOR_F0;
        m_CmdBlock[1] = VSC_READ_FLASH_PAGE;
        PutBe16(m_CmdBlock + 2, block);
        m_CmdBlock[4] = static_cast<uint8_t>(i);
        m_CmdBlock[6] = retry;
        m_CmdBlock[8] = interleave;
        m_CmdBlock[10] = gp;
        m_CmdBlock[11] = static_cast<uint8_t>(s + 1);
        if (!TYX_VDR_CMD(&m_Status, m_hDevice, m_CmdBlock, 16, buffer.data(), length, kReadTimeout,
                         kDirDataIn, m_TransportType)) {
            char text[48];
            std::snprintf(text, sizeof text, "Read Page %d Fail!!", i);
            mp::ShowMessage(text, mp::kApplicationName);
            all = false;
            break;
        }
        char name[48];
        std::snprintf(name, sizeof name, "/PageFile%03d.bin", i);
        if (!mp::WriteFileBytes(folder + name, buffer.data(), size_t(s) * 512)) {
            mp::ShowMessage("Creat File Fail!!", mp::kApplicationName);
            all = false;
        }
    }
    CloseDevice();
    if (all) mp::ShowMessage("Creat File Success!!", "");
}

// Compares the hex view with the copy kept in g_pDramCopy and sends just the runs of bytes that
// differ. Without an earlier dump there is nothing to compare with, so it is refused before the
// drive is opened.
void ViewCidCore::OnButtonWriteRAM() {
    DeviceOp op(this);
    if (!op.Granted()) return;
    if (!g_bDramDumped) {
        mp::ShowMessage("Please Dump DRAM data for updating!!", "");
        return;
    }
    if (!OpenDevice()) return;
    const int n = GetHexLength();
    if (n <= 0) return CloseWithMessage("DRAM data length is 0,please check!!");
    std::vector<uint8_t> view(static_cast<size_t>(n));
    GetHexData(view.data(), n);
    const std::string baseText = ItemText(IDC_EDIT_DRAM_ADDR, 8);
    if (baseText.empty()) return CloseWithMessage("Please Dump DRAM data for updating!!");
    // Parsed as 64 bits and then narrowed, so that addresses from 80000000 upwards do not overflow
    // a signed int.
    const uint32_t base = static_cast<uint32_t>(HexTextToInt64(baseText.c_str()));
    // Only the length common to both is compared; bytes that the view has beyond the copy are not
    // sent.
    const size_t both = std::min(view.size(), g_pDramCopy.size());
    std::vector<uint8_t> data(kRamWriteBytes);
    for (const RamRun& run : ChangedRuns(g_pDramCopy.data(), view.data(), both)) {
        std::fill(data.begin(), data.end(), 0);
        std::memcpy(data.data(), view.data() + run.pos, run.count);
        // The transfer has a fixed size, but the command names the run's own address and count.
        // With base 0x1000, a run of 4 bytes at position 0x20 is written to 0x1020, and the rest
        // of the sector data is zero.
        BuildWriteMemoryBlock(base + run.pos, run.count, kRamWriteBytes / 512, m_CmdBlock);
        if (!TYX_VDR_CMD(&m_Status, m_hDevice, m_CmdBlock, 16, data.data(), kRamWriteBytes,
                         kReadTimeout, kDirDataOut, m_TransportType)) {
            // The copy is left as it was, so the next press finds the same differences and sends
            // the runs already written again.
            return CloseWithMessage("Write DRAM data fail!!");
        }
    }
    // The written view becomes the new base of comparison, so the next press sends later edits
    // alone.
    g_pDramCopy = view;
    CloseDevice();
    mp::ShowMessage("Write DRAM data success!!", "");
}
