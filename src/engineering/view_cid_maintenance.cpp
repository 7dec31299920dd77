// The engineering window's flash maintenance and flash tests: "Erase All", "Erase Info",
// "Read PAR", the address steppers, "Set", the copy-and-compare pattern test, the full dump and
// the hex-view fill.
#include <cstdio>
#include <cstring>
#include <vector>

#include "device/drive_handle.h"
#include "device/utilities.h"
#include "device/vendor_commands.h"
#include "device/vendor_tunnel.h"
#include "engineering/view_cid_core.h"
#include "engineering/view_cid_flash_tools.h"
#include "platform/clock.h"
#include "platform/message_sink.h"
#include "platform/msvc_rand.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace {

constexpr uint32_t kReadTimeout = 30;
constexpr uint32_t kWriteTimeout = 3000;
constexpr uint32_t kEraseAllSettleMs = 3000;
constexpr uint32_t kCopyCmpStepPauseMs = 1000;
constexpr uint8_t kEraseOption = 1;
constexpr const char* kCopyCmp = "CopyCmpSetting";
// The full dump's fixed geometry: passes (retry), blocks, chunks, pages.
constexpr int kDumpPasses = 4, kDumpBlocks = 512, kDumpChunks = 4, kDumpPages = 64;
constexpr uint32_t kMaxWriteFFBlock = 1024;

// Tests bit 7 of byte 9 in the ReadFlashID reply. Callers zero the reply first, so a buffer the
// command leaves untouched counts as not running.
bool IspRunning(const uint8_t* reply) { return (reply[9] & 0x80) != 0; }

// The format must hold exactly one conversion, and it must take an unsigned value (%u, %X);
// anything else is undefined behaviour in snprintf. Text beyond 159 characters is cut.
std::string Format(const char* format, unsigned value) {
    char text[160];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A flash page command block of the test and the dump (2 sectors, byte 8 = 2).
void PageBlock(uint8_t* b, uint8_t sub, uint32_t block, uint8_t page, uint8_t byte5,
               uint8_t retry) {
    // Clearing all 16 bytes keeps fields of the previous command out of this one, since callers
    // reuse m_CmdBlock. It also means a caller that wants another value in a byte must set it
    // after this call. The block number goes in high byte first: block 123h gives 01h in byte 2
    // and 23h in byte 3, and bits above 16 are dropped.
    std::memset(b, 0, 16);
    b[0] = sub == VSC_READ_FLASH_PAGE ? 0xF0 : 0xF1;
    b[1] = sub;
    b[2] = static_cast<uint8_t>(block >> 8);
    b[3] = static_cast<uint8_t>(block);
    b[4] = page;
    b[5] = byte5;
    b[6] = retry;
    b[8] = 2;
    b[11] = 2;
}

}  // namespace

// ---- "Erase All", "Erase Info", "Read PAR"

void ViewCidCore::OnButtonEraseAll() {
    // The grant is taken here and held until the handler returns, because EraseAllBlocks takes
    // none of its own.
    DeviceOp op(this);
    if (op.Granted()) EraseAllBlocks();
}

int ViewCidCore::EraseAllBlocks() {
    if (!OpenDevice()) return 0;
    uint8_t reply[1024] = {};
    ReadFlashID(&m_Status, m_hDevice, reply, sizeof reply, m_TransportType);
    // The result of ReadFlashID is not looked at. A failed read that leaves the reply zeroed is
    // turned away here, because both the running bit and byte 4 are then 0.
    if (!IspRunning(reply) || reply[4] != 2) {
        mp::ShowMessage("It is not ISP mode, can't erase all block", "");
        CloseDevice();
        return 0;
    }
    if (mp::ShowMessage("Erase All Block(included Info and ISP block)? \r\n It will take much "
                        "time to erase all block.",
                        "Warning!!", mp::MB_OKCANCEL) != mp::IDOK) {
        CloseDevice();
        return 0;
    }
    // The block count is stored high byte first: 04h 00h gives 1024, so blocks 0 to 1023 are
    // erased.
    const uint32_t blocks = uint32_t(reply[16]) << 8 | reply[17];
    bool all = true;
    // The first block that fails ends the loop, unlike EraseInfoBlocks, which counts failures and
    // carries on.
    for (uint32_t b = 0; b < blocks && all; ++b) {
        if (!EraseFlashBlock(&m_Status, m_hDevice, static_cast<uint16_t>(b), m_TransportType,
                             kEraseOption)) {
            mp::ShowMessage(Format("Erase Block 0x%X Fail", b), "");
            all = false;
        }
        // Messages are pumped before the stop request is read, so a stop that arrives while one
        // block is erased takes effect before the next block.
        PumpMessages();
        if (StopRequested()) all = false;
    }
    CloseDevice();
    const uint8_t zeros[512] = {};
    RefreshHexView(zeros, sizeof zeros, 0);
    // A stopped erase has no success to report, and the window is closing.
    if (StopRequested()) return 0;
    mp::SleepMs(kEraseAllSettleMs);
    if (all) mp::ShowMessage("Erase All Block success!", "");
    return all ? 1 : 0;
}

void ViewCidCore::OnButtonEraseInfo() {
    DeviceOp op(this);
    if (op.Granted()) EraseInfoBlocks();
}

// Erases blocks 0 to last by one of two routes. With the ISP running, the reply itself names the
// last block; otherwise the debug MPISP is started first and the fixed range is used. Returns 1
// only when no erase failed and no stop was requested; a cancel or a failed open gives 0.
int ViewCidCore::EraseInfoBlocks() {
    if (!OpenDevice()) return 0;
    uint8_t reply[1024] = {};
    if (!ReadFlashID(&m_Status, m_hDevice, reply, sizeof reply, m_TransportType)) {
        mp::ShowMessage("Can't get FlashID information", "ERROR");
        CloseDevice();
        return 0;
    }
    // The bound is inclusive, so this default covers eight blocks, 0 to 7.
    uint32_t last = 7;
    if (IspRunning(reply)) {
        if (mp::ShowMessage("Erase Info and ISP Block?", "", mp::MB_OKCANCEL) != mp::IDOK) {
            CloseDevice();
            return 0;
        }
        // Also an inclusive bound, high byte first: 00h 0Fh means blocks 0 to 15, sixteen in all.
        last = uint32_t(reply[566]) << 8 | reply[567];
    } else {
        // The debug MPISP erases the info blocks; it lives in RAM, so a Cancel loses nothing.
        CloseDevice();
        // The handle is closed before this call and opened again only after the user agrees, so
        // the erase loop works on a handle opened after the debug code was started.
        RunDebugMpIsp();
        if (mp::ShowMessage("Erase Info Block?", "", mp::MB_OKCANCEL) != mp::IDOK) return 0;
        if (!OpenDevice()) return 0;
    }
    int failed = 0;
    // A failed block is only counted and the loop goes on, so one bad block does not keep the
    // later ones from being erased.
    for (uint32_t b = 0; b <= last && !StopRequested(); ++b) {
        if (!EraseFlashBlock(&m_Status, m_hDevice, static_cast<uint16_t>(b), m_TransportType,
                             kEraseOption))
            ++failed;
        PumpMessages();
    }
    RefreshHexView(m_DataBuf, 512, 0);
    if (StopRequested()) {
        CloseDevice();
        return 0;
    }
    mp::ShowMessage(failed ? "Erase Info Block Fail" : "Erase Info Block Success!!", "");
    CloseDevice();
    return failed ? 0 : 1;
}

void ViewCidCore::OnButtonReadPAR() {
    DeviceOp op(this);
    if (op.Granted()) ReadParameterPage();
}

int ViewCidCore::ReadParameterPage() {
    if (!OpenDevice()) return 0;
    uint8_t reply[1024] = {};
    ReadFlashID(&m_Status, m_hDevice, reply, sizeof reply, m_TransportType);
    // Three cases: a running ISP is asked for the parameters; without it, a non-zero value in the
    // low two bits of byte 9 lets the page be read straight from flash; with both bits 0 there is
    // no info block and nothing is read. Both reads fill m_DataBuf, and the hex view is refreshed
    // from it whatever m_nResult says.
    if (IspRunning(reply)) {
        m_nResult = ReadParameter(&m_Status, m_hDevice, m_DataBuf, m_TransportType);
    } else if ((reply[9] & 3) == 0) {
        mp::ShowMessage("Info Block is not exist!!", "");
        CloseDevice();
        return 0;
    } else {
        // The info block number is high byte first: 01h 02h gives block 102h.
        const uint16_t infoBlock = static_cast<uint16_t>(reply[560] << 8 | reply[561]);
        m_nResult = ReadFlashPage(&m_Status, m_hDevice, infoBlock, 2, 0, 0, 0x11, 0, 0, 0, 0, 0,
                                  m_DataBuf, 1024, m_TransportType);
    }
    RefreshHexView(m_DataBuf, 512, 0);
    CloseDevice();
    return m_nResult;
}

// ---- the steppers and "Set"

void ViewCidCore::StepAddrField(int field, int edit, bool next) {
    // The edits are read again on each press, so the step starts from what the window shows now,
    // including typed changes, and not from the result of the previous step left in m_StepAddr.
    FlashAddrArgs a;
    ReadFlashAddrEdits(&a);
    std::memcpy(m_StepAddr, a.bytes, 8);
    SetItemText(edit, StepFlashAddr(m_StepAddr, static_cast<StepField>(field), next));
    // Page, chunk and block steps read the flash at once, after the edit has its new text. A retry
    // step only changes the edit, and the user starts the read.
    if (field != kStepRetry) OnButtonReadFlash();
}

void ViewCidCore::OnButtonPageNext() { StepAddrField(kStepPage, IDC_EDIT_PAGE, true); }
void ViewCidCore::OnButtonPagePrev() { StepAddrField(kStepPage, IDC_EDIT_PAGE, false); }
void ViewCidCore::OnButtonChunkNext() { StepAddrField(kStepChunk, IDC_EDIT_CHUNK, true); }
void ViewCidCore::OnButtonChunkPrev() { StepAddrField(kStepChunk, IDC_EDIT_CHUNK, false); }
void ViewCidCore::OnButtonRetryNext() { StepAddrField(kStepRetry, IDC_EDIT_RETRY, true); }
void ViewCidCore::OnButtonRetryPrev() { StepAddrField(kStepRetry, IDC_EDIT_RETRY, false); }
void ViewCidCore::OnButtonBlockNext() { StepAddrField(kStepBlock, IDC_EDIT_BLOCK, true); }
void ViewCidCore::OnButtonBlockPrev() { StepAddrField(kStepBlock, IDC_EDIT_BLOCK, false); }

void ViewCidCore::OnButtonSet() {
    // Only the low byte of the hex text is kept: "1FF" gives FFh.
    auto byteOf = [&](int id) {
        return static_cast<uint8_t>(HexTextToInt(ItemText(id, 9).c_str()));
    };
    DebugSettingRecord r =
        DebugSettingFromBytes(byteOf(IDC_EDIT_INTLV), byteOf(IDC_EDIT_GP), byteOf(IDC_EDIT_OPTION));
    // Any result but 1 leaves the three edits as they were. With 1 they are rewritten even if
    // nothing was changed, which clears the bits the dialog does not show.
    if (RunDebugSettingDialog(&r) != 1) return;
    uint8_t intlv = 0, gp = 0, option = 0;
    DebugSettingToBytes(r, &intlv, &gp, &option);
    SetItemText(IDC_EDIT_GP, Format("%.2X", gp));
    SetItemText(IDC_EDIT_INTLV, Format("%.2X", intlv));
    SetItemText(IDC_EDIT_OPTION, Format("%.2X", option));
}

// ---- copy and compare, the full dump, the fill

void ViewCidCore::OnButtonPattern() {
    const std::string file = ArgSetFile::UiPath();
    std::string order = mp::ProfileString(file, kCopyCmp, "CCSCHEDULE", "", 127);
    if (EditCopyCmpOrder(&order) == 1) WriteUi(kCopyCmp, "CCSCHEDULE", order);
}

void ViewCidCore::SaveCopyCmpSettings() {
    OnChangeEditStartBlock();
    OnChangeEditEndBlock();
    OnChangeEditStartPage();
    OnChangeEditEndPage();
    OnChangeEditTestLoop();
}

void ViewCidCore::OnButtonCopyCmp() {
    DeviceOp op(this);
    if (!op.Granted()) return;
    const std::string file = ArgSetFile::UiPath();
    const std::string schedule = mp::ProfileString(file, kCopyCmp, "CCSCHEDULE", "", 259);
    if (!OpenDevice()) return;
    // The ranges, loop count and patterns come from the settings file, not from the edits, so a
    // typed value counts only once it is stored there. The retry is the exception and is read from
    // the window.
    const CopyCmpSettings s = LoadCopyCmpSettings(file);
    const uint8_t retry = static_cast<uint8_t>(HexTextToInt(ItemText(IDC_EDIT_RETRY, 9).c_str()));
    m_nFailedCommands = 0;
    // Declared outside the loops because the buffer and the last chosen entry must carry over from
    // one schedule character to the next, and from one pass to the next.
    CopyCmpPattern pattern;
    // 64-bit counters: an end of FFFFFFFF is the last block or page, not a wrap to 0.
    const uint64_t blocks =
        s.endBlock >= s.startBlock ? uint64_t{s.endBlock} - s.startBlock + 1 : 0;
    const uint64_t pages = s.endPage >= s.startPage ? uint64_t{s.endPage} - s.startPage + 1 : 0;
    // Called only inside the page loops, where blocks and pages are both at least 1, so the
    // division is never by 0. For blocks 10 to 13 and pages 0 to 63, block 11 page 32 is 64 + 32 =
    // 96 of 256, shown as 37. The bar runs through twice per step, once for writing and once for
    // comparing.
    auto progress = [&](uint64_t b, uint64_t p) {
        const double done = double(b - s.startBlock) * double(pages) + double(p - s.startPage);
        SetCopyCmpProgressPos(static_cast<int>(done * 100 / (double(blocks) * double(pages))));
    };
    std::vector<uint8_t> out(1024, 0), in(1024, 0);
    // Once true it stays true, and each loop tests it through going(), so a No in the compare
    // message or a stop request leaves all the nested loops.
    bool stop = false;
    // Every command is followed by a pump and a look at the window's stop request.
    auto going = [&] { return !(stop = stop || StopRequested()); };
    for (int pass = 1; pass <= s.loops && going(); ++pass) {
        for (size_t k = 0; k < schedule.size() && going(); ++k) {
            mp::SleepMs(kCopyCmpStepPauseMs);
            // A skipped step sends no command, but it has already taken its pause.
            if (!pattern.Build(schedule[k], s)) continue;
            // Only the first 512 of the 1024 bytes sent carry the pattern. The second half stays
            // zero and is not compared later.
            std::memcpy(out.data(), pattern.Data(), 512);
            // The whole block range is erased and written before the first page is read back, so
            // the compare also sees damage that writing later blocks did to earlier ones.
            for (uint64_t b = s.startBlock; b <= s.endBlock && going(); ++b) {
                if (!EraseFlashBlock(&m_Status, m_hDevice, static_cast<uint16_t>(b),
                                     m_TransportType, kEraseOption))
                    ++m_nFailedCommands;
                PumpMessages();
                for (uint64_t p = s.startPage; p <= s.endPage && going(); ++p) {
                    PageBlock(m_CmdBlock, VSC_WRITE_FLASH_PAGE, static_cast<uint32_t>(b),
                              static_cast<uint8_t>(p), static_cast<uint8_t>(p / 64), retry);
                    if (!TYX_VDR_CMD(&m_Status, m_hDevice, m_CmdBlock, 16, out.data(), 1024,
                                     kWriteTimeout, kDirDataOut, m_TransportType))
                        ++m_nFailedCommands;
                    PumpMessages();
                    progress(b, p);
                }
            }
            for (uint64_t b = s.startBlock; b <= s.endBlock && going(); ++b) {
                for (uint64_t p = s.startPage; p <= s.endPage && going(); ++p) {
                    PageBlock(m_CmdBlock, VSC_READ_FLASH_PAGE, static_cast<uint32_t>(b),
                              static_cast<uint8_t>(p), static_cast<uint8_t>(p / 64), retry);
                    // Without this clear, a failed read could leave the previous page's data in
                    // place, and that would match the pattern and hide the failure.
                    std::fill(in.begin(), in.end(), 0);
                    if (!TYX_VDR_CMD(&m_Status, m_hDevice, m_CmdBlock, 16, in.data(), 1024,
                                     kReadTimeout, kDirDataIn, m_TransportType))
                        ++m_nFailedCommands;
                    // Yes continues with the next byte of the same page, so a page with three
                    // wrong bytes asks three times. No sets stop, which ends this loop as well.
                    for (int i = 0; i < 512 && !stop; ++i) {
                        if (in[i] == pattern.Data()[i]) continue;
                        char text[160];
                        std::snprintf(text, sizeof text,
                                      "Block[%3X] Page[%2X] FailByte[%3X] , Press Yes to "
                                      "Continue, No for Terminate!!",
                                      static_cast<unsigned>(b), static_cast<unsigned>(p), i);
                        stop = mp::ShowMessage(text, "", mp::MB_YESNO) == mp::IDNO;
                    }
                    PumpMessages();
                    progress(b, p);
                }
            }
        }
    }
    SetCopyCmpProgressPos(0);
    CloseDevice();
    // Failed commands leave the comparison meaningless; a clean end says nothing, as before.
    if (m_nFailedCommands)
        mp::ShowMessage(Format("Copy and compare: %u command(s) failed on the drive",
                               static_cast<unsigned>(m_nFailedCommands)),
                        "");
}

void ViewCidCore::OnButtonDumpFullDisk() {
    DeviceOp op(this);
    if (!op.Granted() || !OpenDevice()) return;
    FlashAddrArgs a;
    ReadFlashAddrEdits(&a);
    std::string path;
    if (!ChooseDumpFile(&path)) {
        CloseDevice();
        return;
    }
    FILE* file = std::fopen(mp::NativePath(path).c_str(), "wb");
    if (!file) {
        CloseDevice();
        return;
    }
    m_nFailedCommands = 0;
    std::vector<uint8_t> buffer(1024);
    // 4 * 512 * 4 * 64 = 524288 records of 512 bytes, a file of 256 MiB. The percent sum below
    // reaches 52428800 at most, which fits an int.
    const int total = kDumpPasses * kDumpBlocks * kDumpChunks * kDumpPages;
    int done = 0, shown = -1;
    bool writeFailed = false, stop = false;
    // The nesting fixes the file layout: pages run fastest, then chunks, blocks and passes. A
    // record starts at (((r * 512 + b) * 4 + c) * 64 + p) * 512, so pass 0, block 1, chunk 0, page
    // 2 is at 258 * 512 = 132096.
    for (int r = 0; r < kDumpPasses && !stop; ++r)
        for (int b = 0; b < kDumpBlocks && !stop; ++b)
            for (int c = 0; c < kDumpChunks && !stop; ++c)
                for (int p = 0; p < kDumpPages && !stop; ++p) {
                    std::fill(buffer.begin(), buffer.end(), 0xFF);
                    PageBlock(m_CmdBlock, VSC_READ_FLASH_PAGE, b, static_cast<uint8_t>(p),
                              static_cast<uint8_t>(c), static_cast<uint8_t>(r));
                    if (!TYX_VDR_CMD(&m_Status, m_hDevice, m_CmdBlock, 16, buffer.data(), 1024,
                                     kReadTimeout, kDirDataIn, m_TransportType))
                        ++m_nFailedCommands;
                    // The address replaces the first five bytes of the record, also after a failed
                    // read, so those five bytes of the page itself are not in the dump. Of the
                    // 1024 bytes read, only the first 512 are written.
                    buffer[0] = static_cast<uint8_t>(b >> 8);
                    buffer[1] = static_cast<uint8_t>(b);
                    buffer[2] = static_cast<uint8_t>(p);
                    buffer[3] = static_cast<uint8_t>(c);
                    buffer[4] = static_cast<uint8_t>(r);
                    if (std::fwrite(buffer.data(), 1, 512, file) != 512) writeFailed = true;
                    PumpMessages();
                    const int percent = ++done * 100 / total;
                    // The bar is touched only when the whole percent changes, not for each of the
                    // half million records; starting shown at -1 lets the first 0 through.
                    if (percent != shown) SetCopyCmpProgressPos(shown = percent);
                    stop = writeFailed || StopRequested();
                }
    SetCopyCmpProgressPos(0);
    // fwrite may only have filled the stream's buffer, so a full disk can first show up when
    // fclose flushes it.
    if (std::fclose(file) != 0) writeFailed = true;
    CloseDevice();
    if (writeFailed) mp::ShowMessage("Cannot write " + path, "ERROR");
    // A failed read leaves its record FFh-filled, which reads as erased flash: say so.
    if (m_nFailedCommands)
        mp::ShowMessage(Format("Dump Full Disk: %u read(s) failed; their records hold FFh "
                               "instead of the page",
                               static_cast<unsigned>(m_nFailedCommands)),
                        "");
}

void ViewCidCore::OnButtonFillData() {
    const int length = GetHexLength();
    // A negative length cast to size_t below would become a huge size.
    if (length <= 0) return;
    const std::string text = ItemText(IDC_EDIT_FILL, 4);
    // Only an empty edit uses random bytes, so only then is the generator seeded. The seed is in
    // whole seconds: two empty fills within one second start from the same seed.
    if (text.empty()) mp::Srand(static_cast<uint32_t>(mp::GetClock().UnixSeconds()));
    const std::vector<uint8_t> data = FillPatternData(text, static_cast<size_t>(length));
    RefreshHexView(data.data(), length, 0);
}

void ViewCidCore::WriteBlocksFF() {
    DeviceOp op(this);
    if (!op.Granted() || !OpenDevice()) return;
    FlashAddrArgs a;
    ReadFlashAddrEdits(&a);
    // The hidden edit gives the high byte of the start block: 01h there and 20h in byte 1 make
    // block 120h, which is 288.
    const uint32_t first =
        uint32_t(HexTextToInt(ItemText(IDC_EDIT_ADDR_HIDDEN, 9).c_str()) & 0xFF) << 8 | a.bytes[1];
    // The count is decimal and end is exclusive: start 288 and count 10 write blocks 288 to 297.
    // The cap below makes 1023 the last block that can be written.
    uint32_t end =
        first + static_cast<uint32_t>(DecTextToInt(ItemText(IDC_EDIT_OFFSET, 31).c_str()));
    if (end > kMaxWriteFFBlock) end = kMaxWriteFFBlock;
    const uint32_t page = uint32_t(a.bytes[5]) << 8 | a.bytes[2];
    const uint32_t lastPage = page >= 64 ? page : 64;
    const uint8_t chunk = a.bytes[3] ? a.bytes[3] : 3;
    std::vector<uint8_t> ff(1024, 0xFF);
    for (uint32_t b = first; b < end && !StopRequested(); ++b) {
        for (uint32_t p = 0; p <= lastPage && !StopRequested(); ++p) {
            PageBlock(m_CmdBlock, VSC_WRITE_FLASH_PAGE, b, static_cast<uint8_t>(p), chunk,
                      a.bytes[4]);
            // Replaces the 2 that PageBlock puts in byte 8, so it has to come after that call.
            m_CmdBlock[8] = a.bytes[6];
            m_nResult = TYX_VDR_CMD(&m_Status, m_hDevice, m_CmdBlock, 16, ff.data(), 1024,
                                    kWriteTimeout, kDirDataOut, m_TransportType);
            PumpMessages();
        }
        // The loop body runs only while b is below end, so end - first is at least 1 here. With
        // blocks 288 to 297, finishing block 292 gives 5 * 100 / 10 = 50.
        SetCopyCmpProgressPos(static_cast<int>((b - first + 1) * 100 / (end - first)));
    }
    // The end goes back into the two edits as the next start: 298 is 12Ah, shown as "01" and "2A",
    // so after a complete run another one goes on from there.
    SetItemText(IDC_EDIT_ADDR_HIDDEN, Format("%.2X", end >> 8 & 0xFF));
    SetItemText(IDC_EDIT_BLOCK, Format("%.2X", end & 0xFF));
    CloseDevice();
    ReadFlashAddrEdits(&a);
}
