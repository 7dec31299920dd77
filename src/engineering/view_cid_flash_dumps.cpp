// The engineering window's read-only flash inspection: the spare dumps ("D P S", "D B S",
// "D D S") whose page loop runs on the dump thread, the fail-ECC scan of a block, "Page Trans"
// with its G.P steppers, "TransLBA", "DumpDRAM", "Erase Cnt" and the erase-count report of
// "Save EC". Every operation closes the drive before it returns, on every path.
//
// The dump thread: the button's handler does everything that talks to the window or shows a
// message (edits, opening the drive, the geometry) on the window's thread, then the thread only
// sends the page reads; its progress and its end are posted back to the window. The dump holds
// the window's device operation until its end is handled, so no other device button runs
// meanwhile, and a close of the window asks it to stop and waits for it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "device/drive_handle.h"
#include "device/switch_block.h"
#include "device/utilities.h"
#include "device/vendor_commands.h"
#include "device/vendor_tunnel.h"
#include "engineering/flash_inspection.h"
#include "engineering/view_cid_core.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"

namespace {

// Turns vendor read commands into 16-byte records, raw bytes or a text report for the user. An
// operation reads its edits, opens the drive, usually takes the geometry from the ReadFlashID
// reply, fills m_CmdBlock, reads into a local buffer and hands the result to RefreshHexView or,
// for the erase report, to a file. m_CmdBlock, m_Status and m_hDevice are shared by these
// operations, so two must not overlap; the button handlers take a DeviceOp for that, while the
// spare dump holds its operation from BeginDeviceOp to EndDeviceOp. A spare dump runs in three
// steps, prepare, loop and finish, on one thread or split over two.
constexpr uint32_t kReadTimeout = 30;
constexpr int kFailEccTable = kFailEccRecords * 16;
// A dump table larger than this many records cannot be allocated for the hex view.
constexpr int64_t kMaxDumpRecords = int64_t{1} << 24;
// Indexed by the dump mode 0, 1 or 2, as is kDumpButtons, so the two arrays must keep the same
// order.
constexpr const char* kDumpNames[3] = {"DPS", "DBS", "DDS"};
constexpr int kDumpButtons[3] = {IDC_BUTTON_DPS, IDC_BUTTON_DBS, IDC_BUTTON_DDS};
constexpr const char* kEraseCountFilter = "TXT Files (*.txt)|*.txt|All Files(*.*)|*.*||";

void AppMessage(const char* text) { mp::ShowMessage(text, mp::kApplicationName); }

}  // namespace

// Carries one dump from PrepareSpareDump through the loop to FinishSpareDump. The loop takes its
// inputs from here instead of from the edits, so it can run away from the window's thread.
struct ViewCidCore::SpareDump {
    int mode = 0;
    int records = 0;
    int sectors = 0;  // s: data sectors of a page read
    uint16_t block = 0;
    uint8_t interleave = 0, option = 0, gp = 0;
    std::vector<uint8_t> table;
};

// Returns 1 with the drive open, the table allocated and the mode's button disabled, which
// FinishSpareDump later undoes. Returns 0 with the drive closed again and the button untouched, so
// a caller must not finish a dump that failed here.
int ViewCidCore::PrepareSpareDump(int mode, SpareDump* d) {
    d->mode = mode;
    SetProgressPos(0);
    d->block = static_cast<uint16_t>(HexTextToInt(ItemText(IDC_EDIT_BLOCK, 9).c_str()));
    d->interleave = static_cast<uint8_t>(HexTextToInt(ItemText(IDC_EDIT_INTLV, 9).c_str()));
    d->option = static_cast<uint8_t>(HexTextToInt(ItemText(IDC_EDIT_OPTION, 9).c_str()));
    if (mode == 2) d->gp = static_cast<uint8_t>(HexTextToInt(ItemText(IDC_EDIT_GP, 9).c_str()));
    if (!OpenDevice()) return 0;

    uint8_t reply[1024] = {};
    if (!ReadFlashID(&m_Status, m_hDevice, reply, sizeof reply, m_TransportType)) {
        mp::ShowMessage("Can't get flash information", "ERROR");
        CloseDevice();
        return 0;
    }
    if (reply[3] == 0) {
        mp::ShowMessage("Can't get SectorsPerPage information !!", "ERROR");
        CloseDevice();
        return 0;
    }
    d->sectors = SpareDumpSectors(reply);
    // The page and its spare sector must fit the read buffer and the count byte.
    if (!SpareReadFits(d->sectors)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "A page of %d sectors and its spare sector do not fit one read (byte 43 = "
                      "%02Xh)",
                      d->sectors, reply[43]);
        mp::ShowMessage(text, "ERROR");
        CloseDevice();
        return 0;
    }
    // One record stands for a page across its planes, so the divisor is sectors times planes. With
    // 32 sectors, 2 planes and 16384 sectors per block, mode 0 gets 16384 / 64 = 256 records.
    const int64_t perPage = int64_t{d->sectors} * PlanesOfReply(reply);
    int64_t n = 0;
    if (mode == 0) {
        n = SectorsPerBlockOfReply(reply) / perPage;
    } else if (mode == 1) {
        // Mode 1 makes one record per block: the loop sends the record index as the block number.
        n = Be16At(reply + 16);
    } else {
        // Dividing by channels and CEs as well gives only a fallback count. It is replaced by the
        // value at parameter byte 58 when ReadParameter succeeds, and a failure there is not an
        // error.
        n = SectorsPerBlockOfReply(reply) / perPage / (ChannelsOfReply(reply) * CesOfReply(reply));
        uint8_t parameter[512] = {};
        if (ReadParameter(&m_Status, m_hDevice, parameter, m_TransportType))
            n = Le16At(parameter + 58);
    }
    // Must come before the narrowing to int and the allocation. At the limit the table takes
    // 16,777,216 * 16 = 268,435,456 bytes, so both the record count and the table size fit the int
    // used later.
    if (n > kMaxDumpRecords) {
        mp::ShowMessage(std::string("Can't allocate memory to execute ") + kDumpNames[mode],
                        "ERROR");
        CloseDevice();
        return 0;
    }
    d->records = static_cast<int>(n);
    // Records that are never read, because of a stop or a failed command, show as FFh.
    d->table.assign(static_cast<size_t>(n) * 16, 0xFF);
    // Done last, once nothing more can fail, so the error returns above need not enable the button
    // again.
    EnableItem(kDumpButtons[mode], false);
    return 1;
}

// Fills one table record per command and checks for a stop before each read. With onDumpThread set
// it must not touch the window directly, so progress goes through PostToUi. A failed read does not
// end the loop.
void ViewCidCore::RunSpareDumpLoop(SpareDump* d, bool onDumpThread) {
    std::vector<uint8_t> buffer(kSpareReadBuffer);
    // The spare sector follows the data, hence one sector more: 32 data sectors give 33 * 512 =
    // 16896 bytes. Byte 11 of the command carries the same count and must agree with this length.
    const uint32_t length = static_cast<uint32_t>(d->sectors + 1) * 512;
    int shown = -1;
    for (int i = 0; i < d->records && !StopRequested(); ++i) {
        const int percent = static_cast<int>(int64_t{i} * 100 / d->records);
        // Reporting only a changed percentage limits a dump to 100 updates at most, however many
        // records it has; otherwise a long dump would flood the window with posted calls.
        if (percent != shown) {
            shown = percent;
            if (onDumpThread)
                PostToUi([this, percent] { SetProgressPos(percent); });
            else
                SetProgressPos(percent);
        }
        // The block is a member that other commands use too, so it is cleared for each read; the
        // modes set different bytes and would otherwise inherit old ones.
        std::memset(m_CmdBlock, 0, sizeof m_CmdBlock);
        m_CmdBlock[0] = VSC_VENDOR_F0;
        if (d->mode == 2) {
            m_CmdBlock[1] = VSC_READ_FLASH_PAGE;
            PutBe16(m_CmdBlock + 2, d->block);
            // The page number is split over two separate bytes: record 0123h puts 23h in byte 4
            // and 01h in byte 7.
            m_CmdBlock[4] = static_cast<uint8_t>(i);
            m_CmdBlock[7] = static_cast<uint8_t>(i >> 8);
            m_CmdBlock[10] = d->gp;
        } else {
            m_CmdBlock[1] = VSC_READ_SPARE;
            // Mode 1 walks the blocks, so the index replaces the block from the edit. Mode 0 stays
            // in that block and passes the index in bytes 9 and 10 instead.
            PutBe16(m_CmdBlock + 2, d->mode == 1 ? static_cast<uint16_t>(i) : d->block);
            if (d->mode == 0) PutBe16(m_CmdBlock + 9, static_cast<uint16_t>(i));
        }
        m_CmdBlock[8] = d->interleave;
        m_CmdBlock[11] = static_cast<uint8_t>(d->sectors + 1);
        m_CmdBlock[13] = d->option & 7;
        // Without this, a transfer that fills only part of the buffer would leave the previous
        // record's spare bytes to be taken for this one.
        std::fill(buffer.begin(), buffer.end(), 0);
        const int read = TYX_VDR_CMD(&m_Status, m_hDevice, m_CmdBlock, 16, buffer.data(), length,
                                     kReadTimeout, kDirDataIn, m_TransportType);
        // Run here (not on the dump thread), the loop keeps the window alive; elsewhere a no-op.
        if (!onDumpThread) PumpMessages();
        if (!read) continue;  // the record keeps its FFh
        const uint8_t* spare = buffer.data() + size_t(d->sectors) * 512;
        // A block whose first spare byte is FFh keeps its FFh record, so in this mode it looks the
        // same as a block whose read failed.
        if (d->mode == 1 && spare[0] == 0xFF) continue;
        SpareRecordOf(spare, d->table.data() + size_t(i) * 16);
    }
}

// Counterpart of a successful PrepareSpareDump: it must run on the window's thread and after the
// loop has ended, since it shows the table and closes the drive the loop reads from. A stopped
// dump comes here too and shows the records gathered so far.
void ViewCidCore::FinishSpareDump(SpareDump* d) {
    RefreshHexView(d->table.data(), static_cast<int>(d->table.size()), 0);
    EnableItem(kDumpButtons[d->mode], true);
    d->table.clear();
    CloseDevice();
}

// Runs the three steps in one go on the calling thread. Unlike StartDumpThread, it does not take
// the device operation itself.
void ViewCidCore::RunSpareDumpHere(int mode) {
    SpareDump d;
    if (!PrepareSpareDump(mode, &d)) return;
    RunSpareDumpLoop(&d, false);
    FinishSpareDump(&d);
}

// Takes the device operation and keeps it beyond its own return. It is given back either here,
// when preparing fails, or by the posted end. The join of the earlier thread is required, because
// assigning to a std::thread that is still joinable terminates the program.
void ViewCidCore::StartDumpThread(int mode) {
    if (!BeginDeviceOp()) return;
    m_nDumpMode = mode;
    // An earlier dump's thread has posted its end already; it only has to return.
    if (m_DumpThread.joinable()) m_DumpThread.join();
    // Shared by the thread and by the call it posts, so the table stays alive until the window has
    // handled the end, even though this function and the thread have returned by then.
    auto dump = std::make_shared<SpareDump>();
    if (!PrepareSpareDump(mode, dump.get())) {
        EndDeviceOp();
        return;
    }
    // DUMP_THREAD: its start and end trace lines go to a hook that drops them.
    m_DumpThread = std::thread([this, dump] {
        RunSpareDumpLoop(dump.get(), true);
        // Posted after the loop, because finishing touches the window. The drive is closed before
        // the operation is released, so the next operation cannot start while this handle is in
        // use.
        PostToUi([this, dump] {
            FinishSpareDump(dump.get());
            EndDeviceOp();
        });
    });
}

// The stop must be requested before the join; the other way round the caller would wait for the
// whole dump. The loop sees the request before its next read, so a read already sent is still
// waited for.
void ViewCidCore::StopDumpThread() {
    RequestStop();
    if (m_DumpThread.joinable()) m_DumpThread.join();
}

void ViewCidCore::OnButtonDFailECC() {
    DeviceOp op(this);
    if (op.Granted()) DumpFailECC();
}

// Reads chunk by chunk through the channels, CEs, planes and pages of one block and lists the
// chunks whose verdict is a failure. It runs on the window's thread and pumps messages after each
// read so that a stop request can arrive.
void ViewCidCore::DumpFailECC() {
    if (!OpenDevice()) return;
    const uint16_t block = static_cast<uint16_t>(HexTextToInt(ItemText(IDC_EDIT_BLOCK, 9).c_str()));
    const uint8_t option = static_cast<uint8_t>(HexTextToInt(ItemText(IDC_EDIT_OPTION, 9).c_str()));
    uint8_t reply[1024] = {};
    ReadFlashID(&m_Status, m_hDevice, reply, sizeof reply, m_TransportType);
    // The result of ReadFlashID is not tested, but a reply left all zero has this bit clear and
    // ends here, before any geometry is taken from it.
    if (!(reply[9] & 0x80)) {
        AppMessage("It is ROM code mode");
        CloseDevice();
        return;
    }
    const int channels = ChannelsOfReply(reply), ces = CesOfReply(reply);
    const int pages = PagesPerBlockOfReply(reply), chunks = ChunksPerPageOfReply(reply);
    const int planes = PlanesOfReply(reply);
    std::vector<uint8_t> table(kFailEccTable, 0);
    std::vector<uint8_t> buffer(1536);
    int count = 0;
    bool stop = false;
    // The innermost condition stores the stop request in stop and the four outer loops test it, so
    // one request leaves all five loops.
    for (int ch = 0; ch < channels && !stop; ++ch)
        for (int ce = 0; ce < ces && !stop; ++ce)
            for (int plane = 0; plane < planes && !stop; ++plane)
                for (int page = 0; page < pages && !stop; ++page)
                    for (int chunk = 0; chunk < chunks && !(stop = StopRequested()); ++chunk) {
                        std::memset(m_CmdBlock, 0, sizeof m_CmdBlock);
                        m_CmdBlock[0] = VSC_VENDOR_F0;
                        m_CmdBlock[1] = VSC_READ_FLASH_PAGE;
                        PutBe16(m_CmdBlock + 2, block);
                        m_CmdBlock[4] = static_cast<uint8_t>(page);
                        m_CmdBlock[5] = static_cast<uint8_t>(chunk);
                        m_CmdBlock[7] = static_cast<uint8_t>(page >> 8);
                        // The plane goes into bits 6 and 7 and bit 0 is set as well: plane 2 gives
                        // 81h.
                        m_CmdBlock[8] = static_cast<uint8_t>((plane << 6) + 1);
                        // The CE sits above the channel: CE 2 on channel 1 gives 2 * 8 + 1 = 11h.
                        m_CmdBlock[10] = static_cast<uint8_t>((ce & 7) << 3 | (ch & 3));
                        m_CmdBlock[11] = 3;
                        m_CmdBlock[13] = option;
                        std::fill(buffer.begin(), buffer.end(), 0);
                        TYX_VDR_CMD(&m_Status, m_hDevice, m_CmdBlock, 16, buffer.data(), 1536,
                                    kReadTimeout, kDirDataIn, m_TransportType);
                        PumpMessages();
                        // Byte 1052 is 2 * 512 + 28, so the status lies in the third of the three
                        // sectors read.
                        const uint8_t status = buffer[1052];
                        const EccVerdict v = EccChunkVerdict(status, plane);
                        if (!v.Failed()) continue;
                        // Counting goes on when the table is full, but only the first
                        // kFailEccRecords failures are stored; the rest must not be written past
                        // its end.
                        if (++count <= kFailEccRecords)
                            FailEccRecordOf(status, v, ch, ce, plane, block,
                                            static_cast<uint16_t>(page), chunk,
                                            table.data() + (count - 1) * 16);
                    }
    RefreshHexView(table.data(), kFailEccTable, 0);
    CloseDevice();
    // A stopped dump has not looked at every chunk: it reports nothing.
    if (!stop) AppMessage(count == 0 ? "No fail ECC Page" : "Dump fail ECC Finish");
}

void ViewCidCore::OnButtonPageTrans() {
    DeviceOp op(this);
    if (op.Granted()) PageTrans();
}

// Takes no device operation itself, because StepGP ends in it as well as the button's handler. A
// failed read is not reported; the view then shows whatever the zeroed buffer holds.
void ViewCidCore::PageTrans() {
    FlashAddrArgs a;
    ReadFlashAddrEdits(&a);
    if (!OpenDevice()) return;
    BuildReadFlashPageBlock(a, m_nBufferSectors, g_ControllerIcVersion,
                            GetComboSel(IDC_COMBO_SOFTMODE), GetComboSel(IDC_COMBO_STEPSZ),
                            m_CmdBlock);
    // This byte and bytes 9 and 10 are set over the block just built, turning a page read into a
    // spare read, so they must follow the build.
    m_CmdBlock[1] = VSC_READ_SPARE;
    PutBe16(m_CmdBlock + 9, static_cast<uint16_t>(HexTextToInt(ItemText(IDC_EDIT_GP, 9).c_str())));
    std::memset(m_DataBuf, 0, sizeof m_DataBuf);
    // 33280 bytes are 65 sectors, room for an m_nBufferSectors of up to 64 and the extra one.
    std::vector<uint8_t> data(33280, 0);
    const uint32_t length = static_cast<uint32_t>(m_nBufferSectors + 1) * 512;
    m_nResult = TYX_VDR_CMD(&m_Status, m_hDevice, m_CmdBlock, 16, data.data(), length, kReadTimeout,
                            kDirDataIn, m_TransportType);
    // The offset edit counts rows of 16 bytes in decimal: 3 starts the view at byte 48.
    const int firstByte = DecTextToInt(ItemText(IDC_EDIT_OFFSET, 31).c_str()) * 16;
    RefreshHexView(data.data(), static_cast<int>(length), firstByte);
    CloseDevice();
}

void ViewCidCore::OnButtonGPNext() {
    DeviceOp op(this);
    if (op.Granted()) StepGPNext();
}

void ViewCidCore::OnButtonGPPrev() {
    DeviceOp op(this);
    if (op.Granted()) StepGPPrev();
}

void ViewCidCore::StepGP(bool next) {
    // A failed read leaves the reply zero: 64 pages, one CE, one channel.
    uint8_t reply[1024] = {};
    // The drive is closed again right after the geometry is read, because PageTrans below opens it
    // for itself.
    if (OpenDevice()) {
        ReadFlashID(&m_Status, m_hDevice, reply, sizeof reply, m_TransportType);
        CloseDevice();
    }
    const uint16_t total = GlobalPagesOfReply(reply);
    FlashAddrArgs a;
    ReadFlashAddrEdits(&a);
    const uint16_t value =
        StepGlobalPage(static_cast<uint16_t>(a.bytes[7] << 8 | a.bytes[8]), total, next);
    char text[8];
    std::snprintf(text, sizeof text, "%4.4X", value);
    // Must be set before PageTrans, which takes the page from this edit and would otherwise read
    // the old one.
    SetItemText(IDC_EDIT_GP, text);
    PageTrans();
}

void ViewCidCore::OnButtonTransLBA() {
    DeviceOp op(this);
    if (!op.Granted() || !OpenDevice()) return;
    const std::string lba = ItemText(IDC_EDIT_LBA, 127);
    if (lba.empty()) return CloseWithMessage("Please input LBA Address!!");
    std::memset(m_CmdBlock, 0, sizeof m_CmdBlock);
    m_CmdBlock[0] = VSC_VENDOR_F0;
    m_CmdBlock[1] = VSC_TRANSLATE_LBA;
    PutBe32(m_CmdBlock + 2, static_cast<uint32_t>(DecTextToInt(lba.c_str())));
    m_CmdBlock[11] = static_cast<uint8_t>(m_nBufferSectors + 1);
    const uint32_t length = static_cast<uint32_t>(m_nBufferSectors + 1) * 512;
    std::vector<uint8_t> data(length, 0);
    m_nResult = TYX_VDR_CMD(&m_Status, m_hDevice, m_CmdBlock, 16, data.data(), length, kReadTimeout,
                            kDirDataIn, m_TransportType);
    const int firstByte = DecTextToInt(ItemText(IDC_EDIT_OFFSET, 31).c_str()) * 16;
    RefreshHexView(data.data(), static_cast<int>(length), firstByte);
    CloseDevice();
}

void ViewCidCore::OnButtonDumpDRAM() {
    DeviceOp op(this);
    if (!op.Granted() || !OpenDevice()) return;
    const std::string text = ItemText(IDC_EDIT_DRAM_ADDR, 8);
    if (text.empty()) return CloseWithMessage("Please input DRAM Address!!");
    // Converted through 64 bits because an address of eight digits such as C0000000h exceeds a
    // signed 32-bit int.
    const uint32_t address = static_cast<uint32_t>(HexTextToInt64(text.c_str()));
    const uint32_t length = static_cast<uint32_t>(m_nBufferSectors + 1) * 512;
    std::vector<uint8_t> data(length, 0);
    if (!ReadDeviceMemory(&m_Status, m_hDevice, address, data.data(), length, m_TransportType))
        return CloseWithMessage("Dump DRAM Fail!");
    // Reached only after a successful read, so a failed dump does not replace an earlier copy.
    g_pDramCopy = data;
    const int firstByte = DecTextToInt(ItemText(IDC_EDIT_OFFSET, 31).c_str()) * 16;
    RefreshHexView(data.data(), static_cast<int>(length), firstByte);
    g_bDramDumped = 1;
    CloseDevice();
    mp::ShowMessage("Dump DRAM Success!", "");
}

void ViewCidCore::OnButtonEraseCnt() {
    DeviceOp op(this);
    if (!op.Granted() || !OpenDevice()) return;
    uint8_t reply[1024] = {};
    int blocks = 0;
    if (ReadFlashID(&m_Status, m_hDevice, reply, sizeof reply, m_TransportType))
        blocks = Be16At(reply + 16);
    std::vector<uint8_t> counts(kEraseCountBytes, 0);
    ReadEraseCount(&m_Status, m_hDevice, counts.data(), kEraseCountBytes, m_TransportType);
    // Shows blocks + 4 bytes, 1004 for 1000 blocks, and no more than the buffer holds. When the ID
    // read fails blocks is 0, leaving 4 bytes.
    RefreshHexView(counts.data(), std::min(blocks + 4, kEraseCountBytes), 0);
    CloseDevice();
}

// Collects all it needs from the drive, closes it and only then asks for a file name, so the drive
// is not held open while the dialog waits. Until that close, error returns go through fail, which
// closes the drive.
void ViewCidCore::OnButtonSaveEC() {
    DeviceOp op(this);
    if (!op.Granted() || !OpenDevice()) return;
    const auto fail = [this](const char* text) {
        mp::ShowMessage(text, "ERROR");
        CloseDevice();
    };
    uint8_t reply[1024] = {};
    if (!ReadFlashID(&m_Status, m_hDevice, reply, sizeof reply, m_TransportType))
        return fail("Can't get flash information");
    if (reply[4] != 2) return fail("It's not ISP mode");
    EraseCountInputs in;
    in.tlc = (reply[42] & 0x80) != 0;
    // Builds a 64-bit number from bytes 592 to 599, highest byte first: a reply ending in 01h 00h
    // there gives 256.
    for (int i = 0; i < 8; ++i) in.hostSectors = in.hostSectors << 8 | reply[592 + i];
    in.erase = Be32At(reply + 600);
    in.blockSectors = Be32At(reply + 604);
    in.tlcErase = Be32At(reply + 612);
    uint8_t parameter[512] = {};
    if (!ReadParameter(&m_Status, m_hDevice, parameter, m_TransportType))
        return fail("Can't get parameter information");
    std::vector<uint8_t> list(kEraseCountBytes, 0);
    if (!ReadEraseCount(&m_Status, m_hDevice, list.data(), kEraseCountBytes, m_TransportType))
        return fail("Can't get EraseCnt information");
    if (!TakeEraseCountList(parameter, list.data(), &in)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "The erase count list ends at %d: its trailer lies outside the %d bytes "
                      "read",
                      Le16At(parameter + 64), kEraseCountBytes);
        return fail(text);
    }
    CloseDevice();

    // The report is written whole; a short one is padded with zeros to the buffer's size.
    std::string report = EraseCountReport(in);
    if (report.size() < kEraseReportBytes) report.resize(kEraseReportBytes, '\0');
    std::string chosen;
    // Cancelling the chooser ends quietly; the drive is already closed and nothing has been
    // written.
    if (!PickSaveFile(kEraseCountFilter, m_szProgramDir, "TotalFBlock_EraseCnt", &chosen)) return;
    if (!mp::WriteFileBytes(EraseCountFileName(chosen), report.data(), report.size()))
        mp::ShowMessage("Save Total FBlock Erase Count File Fail!!", "");
}
