/*
 * Reads the result of a drive's pretest and turns a failure code into a detail text and report
 * files. CheckPretest leads: for code 0 it reads one more page and looks for the info block's
 * signature; for other codes it reads a status sector, fills the channel and CE maps in Job, then
 * fetches and reports the data belonging to that code. The report writers use those maps to turn
 * logical positions into physical ones, so the maps must be filled first. Job also carries the
 * error codes and the text shown for the failure, and the device reads change its ErrorCode on the
 * way.
 */
#include "legacy/legacy_check_pretest.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "device/legacy_transport.h"
#include "device/utilities.h"
#include "legacy/legacy_device_initial.h"
#include "legacy/legacy_files.h"
#include "legacy/legacy_result.h"
#include "platform/file_io.h"
#include "platform/paths.h"

namespace {

constexpr uint32_t kStatusSectorAddress = 0x10000000;
constexpr int kSector = 512;
constexpr uint32_t kWindowPiece = 0x10000;
// Four pieces of 65,536 bytes, 262,144 in all; each piece is read as 128 sectors.
constexpr int kWindowBytes = 4 * kWindowPiece;
constexpr uint8_t kUnmapped = 0xFF;

// Indexed directly by failure code, so the position of each entry matters and gaps need their
// nullptr. Texts with %d take the channel first, then the CE.
const char* const kFailTexts[] = {
    nullptr,
    " /0x01,DRAM Tranning Fail!",
    " /0x02,DRAM Miss Compare!",
    " /0x03,Zero Channel Number!",
    " /0x04,Database Tag Fail!",
    " /0x05,Database No Bank!",
    " /0x06,Database Page Size Fail!",
    " /0x07,Database Flash Type Fail!",
    " /0x08,No Plane In Database!",
    " /0x09,EsnMPModeBut1Plane!",
    " /0x0A,Flash No Sync!",
    " /0x0B,SLC But Prog MSB!",
    " /0x0C,Too Much Bank!",
    " /0x0D,No Chk Defect Bad Rule!",
    " /0x0E,ECC Level Error!",
    " /0x0F,TrainADJWCmdQHalt,CH:%d,CE:%d",
    " /0x10,TrainADJRCmdQHalt,CH:%d,CE:%d",
    " /0x11,TrainADJFail!,See Log file",
    " /0x12,DRAM size not enough!",
    " /0x13,Too Much Bad!,See Log file",
    " /0x14,IM N.F. Not Support SLC mode,See Log file",
    " /0x15,Hynix Read Retry Table Fail : CH=%d, CE=%d",
    " /0x16,Cache0 Too Small",
    " /0x17,Data bus Error Ch0",
    " /0x18,Data bus Error Ch1",
    " /0x19,Data bus Error Ch2",
    " /0x1A,Data bus Error Ch3",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    " /0x20,Pretest Bad exceeds TH",
    " /0x21,ParticularSlotEmpty,CH:%d,CE:%d",
    " /0x22,ECC engine error",
    " /0x23,RAM Test Fail",
    nullptr,
    " /0x25,PP Capacitor is failed",
};

// Index into a map from the drive: anything beyond the map is unmapped, like an FFh entry.
uint8_t Mapped(const uint8_t* map, int size, int index) {
    return index >= 0 && index < size ? map[index] : kUnmapped;
}

// Entry i of the map: the i-th set bit of the mask, counted from bit 0; FFh when none.
void BuildMap(uint8_t mask, uint8_t* map, int size) {
    memset(map, kUnmapped, size);
    int next = 0;
    // A mask of 0x0B with size 4 gives 0, 1, 3, FFh. Bits at or above size are ignored, so next
    // cannot run past the map.
    for (int bit = 0; bit < size; ++bit)
        if (mask >> bit & 1) map[next++] = static_cast<uint8_t>(bit);
}

std::string LogPath(const char* pattern, int port) {
    char name[96];
    snprintf(name, sizeof(name), pattern, port);
    return mp::ProgramPath(std::string("\\Log file\\") + name);
}

// Reports are text-mode files: every LF goes out as CR LF.
void WriteTextReport(const std::string& path, const std::string& text) {
    const std::string bytes = mp::ToTextMode(text);
    WriteLegacySharedFile(path, bytes.data(), bytes.size());
}

}  // namespace

std::string LegacyPretestFailText(int code, int channel, int ce) {
    const int count = static_cast<int>(sizeof(kFailTexts) / sizeof(kFailTexts[0]));
    // Zero, negative and too large codes, as well as gaps in the table, end in the generic text
    // with the code in hex.
    const char* text = code > 0 && code < count ? kFailTexts[code] : nullptr;
    if (!text) return LegacyText(" /0x%X,Unknow Fail", code);
    if (!strstr(text, "%d")) return text;
    char line[128];
    // Code 0x21 with channel 2 and CE 5 gives " /0x21,ParticularSlotEmpty,CH:2,CE:5". An unmapped
    // channel or CE shows as 255.
    snprintf(line, sizeof(line), text, channel, ce);
    return line;
}

std::string LegacyBadBlockWindowText(const int counts[8][8], int channels) {
    std::string t = "Pretest Fail case 0x13,Too much Bad block!\r\n\r\n";
    t += " CH   0    1    2    3 \r\n\r\n";
    for (int r = 0; r < 8; ++r) {
        t += LegacyText("CE%d  ", r);
        // The heading above names four channels, which matches the callers here that pass 4.
        // Counts are padded to three digits, so 7 prints as 007.
        for (int c = 0; c < channels; ++c) t += LegacyText("%03d  ", counts[r][c]);
        t += "\r\n";
    }
    return t;
}

// The table must hold 1024 bytes: 64 lines of 16, with offsets from 0000 to 03F0.
std::string LegacyHynixRetryTableText(const uint8_t* table, int channel, int ce) {
    std::string t = LegacyText(
        "\r\n Pretest Fail case 0x15, Hynix Retry Table fail : CH=%d, CE=%d \r\n\r\n", channel, ce);
    t += "OFFT  00  01  02  03  04  05  06  07  :  08  09  0A  0B  0C  0D  0E  0F\r\n";
    // As wide as the heading: 4 for the offset, 16 columns of 4, and 3 for the colon in the
    // middle.
    t += std::string(71, '=') + "\r\n";
    for (int line = 0; line < 64; ++line) {
        t += LegacyText("%04X", line * 16);
        for (int i = 0; i < 16; ++i) {
            if (i == 8) t += "  :";
            t += LegacyText("  %02X", table[line * 16 + i]);
        }
        t += "  \r\n";
    }
    return t;
}

// Sets ErrorCode to 0x37 before the read and leaves it there, on success too, so a caller that
// wants another code must set it afterwards. The buffer must hold sectors times 512 bytes.
int TY6395Test::ReadDeviceMemory(uint32_t address, uint8_t* buffer, int sectors) {
    Job.ErrorCode = 0x37;
    memset(buffer, 0, size_t(sectors) * kSector);
    // The address goes out highest byte first in bytes 2 to 5: 0x10000000 becomes 10 00 00 00.
    uint8_t cdb[16] = {0xF0,
                       0x2A,
                       static_cast<uint8_t>(address >> 24),
                       static_cast<uint8_t>(address >> 16),
                       static_cast<uint8_t>(address >> 8),
                       static_cast<uint8_t>(address)};
    // One byte holds the sector count, so a single call can ask for at most 255 sectors.
    cdb[11] = static_cast<uint8_t>(sectors);
    return SCSICommandRead(this, cdb, buffer, uint32_t(sectors) * kSector);
}

// Expects 64 counts in rows of eight channels per CE, so entry 19 is CE 2, channel 3. Returns 1
// when no count is over the limit.
int TY6395Test::CheckPretestBadThreshold(const int* counts) {
    TY6395Job& j = Job;
    j.ErrorCode = 0x38;
    j.PretestBadExceeded = 0;
    // Marks from an earlier run are cleared first, since the loop only ever sets them.
    memset(j.PretestBadOverTH, 0, sizeof(j.PretestBadOverTH));
    for (int i = 0; i < 64; ++i) {
        // A count equal to the threshold still passes.
        if (counts[i] > j.PretestBadThreshold) {
            j.PretestBadOverTH[i] = 1;
            j.PretestBadExceeded = 1;
        }
    }
    return !j.PretestBadExceeded;
}

int TY6395Test::WriteBadBlockWindowReport(const uint8_t* reply, const uint8_t* window, int* out) {
    TY6395Job& j = Job;
    // The top three bits of the byte hold the plane count less one: 0x20 means two planes. Counts
    // other than 1, 2 and 4 leave both masks zero, and nothing is counted.
    const int planes = (reply[45] >> 5) + 1;
    uint8_t a = 0, b = 0;
    if (planes == 1) a = 0x01, b = 0x10;
    if (planes == 2) a = 0x03, b = 0x30;
    if (planes == 4) a = 0x0F, b = 0xF0;
    int logical[8][8] = {};
    // The window is 65,536 groups of four bytes, with the CEs taking turns, so group 10 belongs to
    // CE 2. Each of the first two bytes serves two channels, one per nibble: with two planes, 0x31
    // adds 1 to channel 0 and 2 to channel 1. The other two bytes are not read.
    for (int g = 0; g < kWindowBytes / 4; ++g) {
        const uint8_t* p = window + 4 * g;
        int* row = logical[g % 8];
        row[0] += CountBits(p[0] & a);
        row[1] += CountBits(p[0] & b);
        row[2] += CountBits(p[1] & a);
        row[3] += CountBits(p[1] & b);
    }
    int physical[8][8] = {};
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 4; ++c) {
            const uint8_t ce = j.PretestCEMap[r], ch = j.PretestChannelMap[c];
            // Unmapped rows and columns are dropped; physical positions that nothing maps to keep
            // their zero.
            if (ce != kUnmapped && ch != kUnmapped && ce < 8 && ch < 8)
                physical[ce][ch] = logical[r][c];
        }
    // In threshold mode the two files are skipped, but the counts are still handed back.
    if (!j.PretestBadTHMode) {
        WriteTextReport(LogPath("PRETFail_BadBlockWindow_Port%d.txt", j.PortNumber),
                        LegacyBadBlockWindowText(logical, 4));
        WriteTextReport(LogPath("PRETFail_BadBlockWindow_Port%d_Phy.txt", j.PortNumber),
                        LegacyBadBlockWindowText(physical, 4));
    }
    // The caller's array must hold 64 ints; they are the physical counts, one row of eight per CE.
    memcpy(out, physical, sizeof(physical));
    return 1;
}

// Reads 192 bytes of data: two tables of 32 single bytes, then one of 32 four-byte values with the
// lowest byte first. Each holds eight CEs for channel 0, then eight for channel 1, and so on.
void TY6395Test::WriteAdjTrainFailReport(const uint8_t* data) {
    TY6395Job& j = Job;
    std::string plain = "Pretest Fail case 0x11, Adjust Train Fail Windows\r\n\r\n";
    std::string phy = plain;
    struct Table {
        const char* lead;
        const char* header;
        const char* format;
        uint32_t fill;
    } tables[] = {
        {"", " CH    0     1     2     3 \r\n\r\n", "0x%02X  ", 0xF0F0F0F0},
        {"\r\n== Fail Pattern ==\r\n\r\n", " CH    0     1     2     3 \r\n\r\n", "0x%02X  ",
         0xF0F0F0F0},
        {"\r\n== Fail Address ==\r\n\r\n",
         " CH       0           1           2           3       \r\n\r\n", "0x%08X  ", 0},
    };
    for (int t = 0; t < 3; ++t) {
        uint32_t logical[8][4], physical[8][4];
        for (int ce = 0; ce < 8; ++ce)
            for (int ch = 0; ch < 4; ++ch) {
                // Shows in cells that no logical position maps to: F0 in the byte tables, zero in
                // the address table.
                physical[ce][ch] = tables[t].fill;
                if (t < 2) {
                    // In the second table, channel 2 and CE 3 lie at 32 + 3 + 16 = 51.
                    logical[ce][ch] = data[32 * t + ce + 8 * ch];
                } else {
                    // The same position in the address table starts at 64 + 4 * 19 = 140.
                    const uint8_t* p = data + 64 + 4 * (ch * 8 + ce);
                    logical[ce][ch] = p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
                }
            }
        // Needs its own pass after the fill: done in the loop above, a later fill could wipe a
        // value already moved to a higher row or column. FFh entries fail the limits and are
        // skipped.
        for (int ce = 0; ce < 8; ++ce)
            for (int ch = 0; ch < 4; ++ch) {
                const uint8_t pce = j.PretestCEMap[ce], pch = j.PretestChannelMap[ch];
                if (pce < 8 && pch < 4) physical[pce][pch] = logical[ce][ch];
            }
        plain += tables[t].lead;
        phy += tables[t].lead;
        plain += tables[t].header;
        phy += tables[t].header;
        for (int ce = 0; ce < 8; ++ce) {
            plain += LegacyText("CE%d  ", ce);
            phy += LegacyText("CE%d  ", ce);
            for (int ch = 0; ch < 4; ++ch) {
                // Cuts the four-byte fill down to one byte, so the two-digit format prints F0 and
                // not F0F0F0F0.
                const uint32_t mask = t < 2 ? 0xFF : 0xFFFFFFFF;
                plain += LegacyText(tables[t].format, logical[ce][ch] & mask);
                phy += LegacyText(tables[t].format, physical[ce][ch] & mask);
            }
            plain += "\r\n";
            phy += "\r\n";
        }
    }
    WriteTextReport(LogPath("PRETFail_AdjTrainFail_Port%d.txt", j.PortNumber), plain);
    WriteTextReport(LogPath("PRETFail_AdjTrainFail_Port%d_Phy.txt", j.PortNumber), phy);
}

// One reply byte per channel from byte 572, one bit per CE: 0x04 in byte 573 reports channel 1, CE
// 2. The physical file prints the map entries directly, so an unmapped one appears as 255.
void TY6395Test::WriteNotSupportIMSLCReport(const uint8_t* reply) {
    TY6395Job& j = Job;
    std::string plain = "Pretest Fail case 0x14, Not Support IM SLC Mode within CH/CE \r\n\r\n";
    std::string phy = plain;
    for (int ch = 0; ch < 4; ++ch)
        for (int ce = 0; ce < 8; ++ce)
            if (reply[572 + ch] >> ce & 1) {
                plain += LegacyText("CH %d, CE %d not Support SLC Mode\r\n", ch, ce);
                phy += LegacyText("CH %d, CE %d not Support SLC Mode\r\n", j.PretestChannelMap[ch],
                                  j.PretestCEMap[ce]);
            }
    WriteTextReport(LogPath("PRETFail_NotSupportIMSLC_Port%d.txt", j.PortNumber), plain);
    WriteTextReport(LogPath("PRETFail_NotSupportIMSLC_Port%d_Phy.txt", j.PortNumber), phy);
}

void TY6395Test::WriteHynixRetryTableReport(const uint8_t* table, int channel, int ce) {
    // Written byte for byte, without the text-mode conversion that the other reports go through.
    const std::string text = LegacyHynixRetryTableText(table, channel, ce);
    WriteLegacySharedFile(LogPath("PRETFail_HynixRRTableFail_Port%d.txt", Job.PortNumber),
                          text.data(), text.size());
}

int TY6395Test::DumpPretestDebugFiles(const uint8_t* buffer, int length) {
    WriteLegacySharedFile(mp::ProgramPath("\\FlashIDBuf.bin"), buffer, size_t(length));
    uint8_t sector[kSector] = {};
    // If the read fails, the buffer is cleared again so that no partial data is saved; the file is
    // written either way.
    if (!TYXReadSector(Job.UsbPipeMode, Job.ReadPipe, Job.WritePipe, 0, 0, 0, Job.DeviceHandle, 0,
                       sector, kSector, 0x28))
        memset(sector, 0, sizeof sector);
    WriteLegacySharedFile(mp::ProgramPath("\\Read_LBA0.bin"), sector, kSector);
    return 1;
}

int TY6395Test::CheckPretest() {
    TY6395Job& j = Job;
    j.PretestBadExceeded = 0;
    j.SubErrorCode = 0;
    j.ItemCode = 0;
    j.ErrorCode = 0x31;
    SetPortStatus("Check Pretest");
    uint8_t reply[1024];
    if (!ReadFlashID(reply, 1)) {
        j.SubErrorCode = 1;
        return 0;
    }
    const int code = reply[1];
    int channel = 0, ce = 0;
    if (code != 0) {
        j.ItemCode = 0x22;
        uint8_t status[kSector];
        if (!ReadDeviceMemory(kStatusSectorAddress, status, 1)) {
            j.SubErrorCode = 3;
            return 0;
        }
        // Must come before the branches below, which look up channels and CEs through these maps
        // or call writers that do.
        BuildMap(status[24], j.PretestChannelMap, 4);
        BuildMap(status[25], j.PretestCEMap, 8);
        // Where the drive keeps the data of this failure. Code 0x14 needs no further read, as its
        // bits are in the reply itself.
        const uint32_t a = ReplyBE32(reply + 20);
        std::vector<uint8_t> data;
        if (code == 0x0F || code == 0x10 || code == 0x21 || code == 0x11) {
            data.resize(kSector);
            if (!ReadDeviceMemory(a, data.data(), 1)) return 0;
            if (code == 0x11) {
                WriteAdjTrainFailReport(data.data());
            } else {
                // For these codes the sector starts with the logical channel and CE, translated
                // here for the failure text.
                channel = Mapped(j.PretestChannelMap, 4, data[0]);
                ce = Mapped(j.PretestCEMap, 8, data[1]);
            }
        } else if (code == 0x13 || code == 0x20) {
            data.resize(kWindowBytes);
            // The window is 512 sectors, too many for the command's one-byte count, so it is
            // fetched in four reads of 128.
            for (uint32_t i = 0; i < 4; ++i)
                if (!ReadDeviceMemory(a + i * kWindowPiece, data.data() + i * kWindowPiece, 128))
                    return 0;
            int counts[64];
            WriteBadBlockWindowReport(reply, data.data(), counts);
            // For code 0x20, a count over the limit ends here with ErrorCode 0x38 from the check,
            // before the detail text and debug files. Otherwise the general failure path below
            // still runs.
            if (code == 0x20 && !CheckPretestBadThreshold(counts)) return 0;
        } else if (code == 0x14) {
            WriteNotSupportIMSLCReport(reply);
        } else if (code == 0x15) {
            // Here channel and CE come from the flash-ID reply; the data read below is only the
            // retry table.
            channel = Mapped(j.PretestChannelMap, 4, reply[14]);
            ce = Mapped(j.PretestCEMap, 8, reply[15]);
            data.resize(2 * kSector);
            if (!ReadDeviceMemory(a, data.data(), 2)) return 0;
            WriteHynixRetryTableReport(data.data(), channel, ce);
        }
    }
    memset(j.FailDetailText, 0, sizeof(j.FailDetailText));
    if (code == 0) {
        // Bytes 2 and 3 of the command come from the reply, so the info page is read from the
        // place the drive named. Byte 11 asks for two sectors, matching the 1024-byte page.
        uint8_t cdb[16] = {0xF0, 0x0A, reply[560], reply[561], 1};
        cdb[8] = 0x11;
        cdb[11] = 2;
        uint8_t page[1024];
        if (!SCSICommandRead(this, cdb, page, sizeof page)) {
            j.ItemCode = 0xB2;
            j.SubErrorCode = 2;
            return 0;
        }
        strcpy(j.FailDetailText, " ");
        // Compares exactly ten bytes, so whatever follows the signature in the page does not
        // matter. This is the one path that returns 1.
        if (memcmp(page, "TY6395PARA", 10) == 0) {
            j.ItemCode = 0;
            return 1;
        }
        strcpy(j.FailDetailText, "Info block not exist!");
        j.ItemCode = 0xB3;
        return 0;
    }
    snprintf(j.FailDetailText, sizeof(j.FailDetailText), "%s",
             LegacyPretestFailText(code, channel, ce).c_str());
    DumpPretestDebugFiles(reply, sizeof reply);
    // Set again because the device reads above have replaced it with 0x37; the early returns keep
    // the code of the step that failed.
    j.ErrorCode = 0x31;
    return 0;
}

int LegacyCheckPretestStep(TY6395Test* t) { return t->CheckPretest(); }
