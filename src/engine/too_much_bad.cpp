/*
 * DumpTooMuchBadData learns the address of the bad-plane map from the flash ID reply, reads the
 * map, has BuildTooMuchBadReport turn it into text and saves that through WriteReport. The two
 * device commands must keep their order, since the second needs the address from the first. The
 * same copy of the map can then be scanned again over its front blocks alone, and that second
 * report is saved only when a count reaches the configured limit.
 */
#include "engine/too_much_bad.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "device/vendor_commands.h"
#include "engine/result_codes.h"
#include "platform/file_io.h"
#include "platform/paths.h"

namespace {

const std::string kDashes(59, '-');

void Log(TYXTest* e, const char* text) { WritePortLog(e->logFile, text, strlen(text)); }

// Writes one report file, replacing an older one. The serial number comes from the job (a
// template or a bar code): a name it would turn into another path is not written.
void WriteReport(const char* folder, int port, const char* serial, const char* kind,
                 const std::string& report) {
    char name[128];
    snprintf(name, sizeof name, "Port%d_%s_TooMuchBad_%s.txt", port, serial, kind);
    if (!mp::IsSafeFileComponent(name)) return;
    const std::string path = mp::NativePath(std::string(folder) + "\\" + name);
    mp::WriteFileAtomic(path, report.data(), report.size());
}

}  // namespace

void BuildTooMuchBadReport(const uint8_t* map, int blockCount, int counts[kBadPlaneCounts],
                           std::string* text, int mapBlocks) {
    if (blockCount > mapBlocks) blockCount = mapBlocks;
    char line[64];
    // The limit is tested before each block and each CE but not inside a CE, so the text can pass
    // it by up to 16 lines (4 channels of 4 planes).
    for (int block = 0; block < blockCount && text->size() < kTooMuchBadDetailLimit; ++block) {
        const uint8_t* b = map + block * kBadPlaneMapBytesPerBlock;
        for (int ce = 0; ce < 8 && text->size() < kTooMuchBadDetailLimit; ++ce) {
            for (int channel = 0; channel < 4; ++channel) {
                // For CE 2 and channel 3 this takes byte 4 * 2 + 1 = 9 and shifts it by 4 to get
                // the high nibble; its bad planes are counted in counts[26].
                const uint8_t nibble = (b[4 * ce + channel / 2] >> (channel % 2 * 4)) & 0x0F;
                for (int plane = 0; plane < 4; ++plane) {
                    if (!(nibble >> plane & 1)) continue;
                    snprintf(line, sizeof line, "CH%d/CE%d/Plane%d Block%d\r\n", channel, ce, plane,
                             block);
                    *text += line;
                    ++counts[channel * 8 + ce];
                }
            }
        }
    }

    // The table must precede the detail lines, but its totals are known only after the scan, so
    // the report is assembled in a second string that finally replaces *text.
    std::string report = "<< Too Much Bad Information : Total Count >>\r\n" + kDashes + "\r\n";
    report += "     CH0     CH1     CH2     CH3\r\n";
    for (int ce = 0; ce < 8; ++ce) {
        snprintf(line, sizeof line, "CE%d  %.4d    %.4d    %.4d    %.4d\r\n", ce, counts[ce],
                 counts[8 + ce], counts[16 + ce], counts[24 + ce]);
        report += line;
    }
    report += "\r\n<< Too Much Bad Information : Detail Block >>\r\n" + kDashes + "\r\n";
    report += *text;
    *text = std::move(report);
}

int DumpTooMuchBadData(TYXTest* e) {
    TransportStatus status = {};
    uint8_t reply[1024] = {};
    Log(e, "[DumpTooMuchBadData]: Start to issue command [0x20] \r\n");
    if (!ReadFlashID(&status, e->setting.drive, reply, sizeof reply, e->transportType)) {
        e->subCode = SUB_READ_FLASH_ID;
        e->errorClass = status.errorClass;
        return 0;
    }
    // After a too-much-bad verdict the controller reports where it left the map.
    const uint32_t address =
        static_cast<uint32_t>(reply[20]) << 24 | reply[21] << 16 | reply[22] << 8 | reply[23];
    std::vector<uint8_t> map(kBadPlaneMapSize);
    Log(e, "[DumpTooMuchBadData]: Start to issue command [0x2A] \r\n");
    // Cleared so that an error class reported below belongs to the memory read and not to the
    // earlier command.
    status = {};
    if (!ReadDeviceMemory(&status, e->setting.drive, address, map.data(), kBadPlaneMapSize,
                          e->transportType)) {
        e->subCode = SUB_READ_FLASH_ID;
        e->errorClass = status.errorClass;
        return 0;
    }

    // The zeroed array and the copy of one byte less than its size guarantee a terminator, even
    // when the report's field is full.
    char serial[sizeof e->report.serialNumber] = {};
    memcpy(serial, e->report.serialNumber, sizeof serial - 1);
    const int port = e->setting.port;

    int counts[kBadPlaneCounts] = {};
    std::string report;
    BuildTooMuchBadReport(map.data(), kBadPlaneMapBlocks, counts, &report);
    WriteReport((std::string(e->toolFolder) + "\\Log file\\4810").c_str(), port, serial, "Full",
                report);

    if (e->frontBlockAddress != 0 && e->allowSLCNum != 0) {
        // The front blocks hold the SLC area; a CE and channel with too many bad planes there
        // is reported on its own. A negative setting scans nothing.
        const int frontBlocks = e->frontBlockAddress >= kBadPlaneMapBlocks
                                    ? kBadPlaneMapBlocks
                                    : e->frontBlockAddress + 1;
        // A separate zeroed array is needed because the scan adds to what it is given; reusing
        // counts would include the full scan's totals.
        int front[kBadPlaneCounts] = {};
        std::string check;
        BuildTooMuchBadReport(map.data(), frontBlocks, front, &check);
        bool over = false;
        // One CE and channel pair is enough to trigger the report, and a count equal to the
        // setting already qualifies.
        for (int c : front) over = over || c >= e->allowSLCNum;
        if (over) {
            WriteReport((std::string(e->toolFolder) + "\\Log file").c_str(), port, serial, "Check",
                        check);
        }
    }
    return 1;
}
