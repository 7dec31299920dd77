/*
 * Turns the RDT or LTS record of a port's drive into text, for a tile on screen or for a small
 * file named after the drive. Both port actions reset the tile first, then do their reading inside
 * a callback that WithPortDrive runs with the open drive, and leave any failure as the tile's
 * status. The RDT path has a fixed order: flash information gives the geometry, the geometry sizes
 * the record and locates the CID page, and the text builders need both buffers. Saving keeps the
 * text in memory and touches the disk only after the callback has returned. The configuration
 * helpers at the end work on the path in g_IniPathBuf.
 */
#include "results/eight_port_rdt.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/plc_link.h"
#include "device/device_tables.h"
#include "device/drive_probe.h"
#include "device/vendor_commands.h"
#include "engine/rdt_check.h"
#include "engine/rdt_record.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "results/lts_info.h"
#include "results/rdt_result.h"
#include "results/result_access.h"
#include "results/text_format.h"

std::array<int, kRdtResultSetThresholds> g_RdtResultSetThreshold = {};

namespace {

constexpr uint32_t kFlashInfoBytes = 1024;
constexpr uint32_t kCidBytes = 2560;
constexpr uint8_t kCidReadMode = 0x11;
constexpr uint32_t kIdTableBytes = 512;

// The drive reads both actions share: the flash information, the page check and the record.
// Answers the failure text, or nullptr with the record read.
const char* ReadRdtRecord(const ResultDrive& d, RdtDriveGeometry* g, std::vector<uint8_t>* record) {
    TransportStatus st{};
    std::vector<uint8_t> info(kFlashInfoBytes, 0);
    if (!ReadFlashID(&st, d.handle, info.data(), kFlashInfoBytes, d.transport))
        return "Read Flash ID Fail !!";
    *g = RdtGeometryOf(info.data());
    // A reply without a page size names no record to read at all.
    if (g->planes * g->pageSectors != g->sectorsPerPage || g->sectorsPerPage == 0)
        return "Sector per page count fail !!";
    // The record is exactly one page across the planes, so its size rests on the geometry check
    // above. With 2 planes of 16 sectors the reply must say 32 sectors per page, and the buffer
    // becomes 32 * 512 = 16384 bytes.
    record->assign(static_cast<size_t>(g->sectorsPerPage) * 512u, 0);
    if (!ReadRDTResult(&st, d.handle, record->data(), static_cast<uint32_t>(record->size()),
                       d.transport))
        return "Read Mark Bad Info Fail !!";
    return nullptr;
}

// Needs the geometry that ReadRdtRecord fills, because the ISP block number comes from there. The
// buffer is zeroed and sized here, so the caller can pass an empty vector, but its contents count
// only when the answer is nonzero.
int ReadCidPage(const ResultDrive& d, const RdtDriveGeometry& g, std::vector<uint8_t>* cid) {
    cid->assign(kCidBytes, 0);
    TransportStatus st{};
    return ReadISPBlock(&st, d.handle, static_cast<uint16_t>(g.ispBlock), 0, 0, kCidReadMode,
                        cid->data(), kCidBytes, d.transport);
}

// Returns void so that a drive callback can write "return Fail(...)" to record the failure and
// stop reading in one step. It leaves detail, rdtFound and rdtPass as they were.
void Fail(EightPortTile* tile, const std::string& text) {
    tile->state = kTileFailed;
    tile->status = text;
}

const char* PassText(bool pass) { return pass ? "Pass" : "Fail"; }

// The four criteria and the four counts, shared by the detail field and the file.
void AppendThresholds(std::string* t, const uint8_t* cid) {
    *t += FormatText("ECC Fail Threshold:0x%X\r\n", cid[rdt::kCidEccFailThreshold]);
    *t += FormatText("Erase Fail Threshold:0x%X\r\n", cid[rdt::kCidEraseFailThreshold]);
    *t += FormatText("Program Fail Threshold:0x%X\r\n", cid[rdt::kCidProgramFailThreshold]);
    *t += FormatText("Total Fail Threshold:0x%X\r\n\r\n", cid[rdt::kCidTotalFailThreshold]);
}

// Counts print in decimal while the thresholds above them print in hexadecimal: a threshold shown
// as 0x10 is reached by a count shown as 16.
void AppendCounts(std::string* t, const RdtResultRecord& r) {
    *t += FormatText("Uncorrectable ECC Count:%d\r\n", r.eccCount);
    *t += FormatText("Erase Fail Count:%d\r\n", r.eraseCount);
    *t += FormatText("Program Fail Count:%d\r\n", r.programCount);
    *t += FormatText("Total Fail Count:%d\r\n", r.totalCount);
}

}  // namespace

std::string RdtDetailText(const uint8_t* record, uint32_t bytes, const uint8_t* cid) {
    const RdtResultRecord r = ParseRdtResult(record, bytes);
    // runTenths counts tenths of a second, and the integer division drops the remainder: 12345
    // prints as 1234.
    std::string t =
        FormatText("Total Run Time:%d Secs!!\r\n\r\n", static_cast<int>(r.runTenths / 10));
    t += FormatText("Highest Recorded Temp.:%d'C\r\n", r.temperature);
    t += FormatText("RDT Loops is %d in CID.\r\n", cid[rdt::kCidTlcLoops]);
    t += FormatText("RDT Hours is %d in CID.\r\n", cid[rdt::kCidRdtHours]);
    t += "Criteria\r\n****************\r\n";
    AppendThresholds(&t, cid);
    t += "Error Breakdown\r\n********************\r\n";
    AppendCounts(&t, r);
    return t;
}

std::string RdtSummaryFileText(const uint8_t* record, uint32_t bytes, const uint8_t* cid) {
    const RdtResultRecord r = ParseRdtResult(record, bytes);
    std::string t =
        FormatText("Total Run Time:%d Seconds!!\r\n\r\n", static_cast<int>(r.runTenths / 10));
    t += FormatText("Highest Recorded Temperature :%d\r\n", r.temperature);
    t += "Criteria********************\r\n";
    AppendThresholds(&t, cid);
    t += "Error Breakdown********************\r\n";
    AppendCounts(&t, r);
    // A record passes when its flags are zero. The two port actions apply the same test to set
    // rdtPass, so a changed rule has to change in all three places or tile and file will disagree.
    t += FormatText("RDT Self Test Result : %s\r\n", PassText(r.flags == 0));
    return t;
}

// The verdict runs opposite to the RDT one: a nonzero byte 0 is a pass. The "LTS" signature at
// bytes 12 to 14 alters only the Exist or No Info wording, not the result.
std::string LtsSummaryFileText(const uint8_t* lts) {
    const LtsVerdict v = DecodeLtsRecord(lts);
    const bool signature = lts[12] == 'L' && lts[13] == 'T' && lts[14] == 'S';
    return FormatText("Run time:%d sec     , LTS Info: %s     , Result:%s\r\n", v.runTimeSeconds,
                      signature ? "Exist" : "No Info", PassText(lts[0] != 0));
}

std::string EightPortFileSerial(const char* identifySerial20, int port) {
    return RdtDriveFileSerial(identifySerial20, port);
}

std::string EightPortResultFolder(bool lts) {
    return mp::ProgramPath(lts ? "\\Log file\\LTS" : "\\Log file\\RDT");
}

std::string EightPortResultPath(bool lts, const std::string& fileSerial) {
    // The forward slash matters: SavePortRdtLtsResult finds the bare file name by searching for
    // the last one. Serial "ABC123" in RDT mode gives a path ending in "/ABC123_RDT.csv".
    return EightPortResultFolder(lts) + "/" + fileSerial + (lts ? "_LTS.csv" : "_RDT.csv");
}

int ReadPortRdtDetail(int port, EightPortTile* tile) {
    *tile = EightPortTile{};
    // The range test comes first so that HubConnect is not indexed with a port outside 1 to
    // kMaxPorts.
    if (port < 1 || port > kMaxPorts || HubConnect[port] == 0) {
        Fail(tile, "Drive not connected!!");
        return 0;
    }
    int shown = 0;
    const AccessResult r =
        WithPortDrive(port, AccessTrigger::kAutomatic, [&](const ResultDrive& d) {
            RdtDriveGeometry g;
            std::vector<uint8_t> record, cid;
            if (const char* failure = ReadRdtRecord(d, &g, &record)) return Fail(tile, failure);
            const RdtResultRecord rec =
                ParseRdtResult(record.data(), static_cast<uint32_t>(record.size()));
            // A run shorter than one second counts as no result: 9 tenths divide to 0, 10 tenths
            // to 1. The signature alone is not enough.
            tile->rdtFound = rec.hasSignature && rec.runTenths / 10 != 0;
            if (!tile->rdtFound) return Fail(tile, kRdtNoResultText);
            if (!ReadCidPage(d, g, &cid)) return Fail(tile, "Read ISP block Fail !!");
            tile->rdtPass = rec.flags == 0;
            // A record that was read but did not pass gets kTileNone, not kTileFailed, which Fail
            // uses for reads that went wrong. Such a drive still counts as shown, so the function
            // answers 1 for it.
            tile->state = tile->rdtPass ? kTileDone : kTileNone;
            tile->status = FormatText("RDT Self Test Result: %s\r\n", PassText(tile->rdtPass));
            tile->detail =
                RdtDetailText(record.data(), static_cast<uint32_t>(record.size()), cid.data());
            shown = 1;
        });
    if (r == AccessResult::kOpenFailed || r == AccessResult::kNoDrive)
        Fail(tile, FormatText("Open Drive Port%d Fail !!", port));
    return shown;
}

int SavePortRdtLtsResult(int port, bool ltsMode, EightPortTile* tile,
                         std::set<std::string>* savedPaths) {
    *tile = EightPortTile{};
    // The file is written once the drive has been let go: the question of a name that may be
    // another drive's must not keep the drive from others.
    bool ready = false, named = false;
    std::string path;
    std::vector<char> file;
    const AccessResult r =
        WithPortDrive(port, AccessTrigger::kAutomatic, [&](const ResultDrive& d) {
            TransportStatus st{};
            uint8_t table[kIdTableBytes] = {};
            char serial[21] = {};
            if (ReadIDTable(&st, d.handle, table, d.transport)) GetIdentifySerial(table, serial);
            const std::string fileSerial = EightPortFileSerial(serial, port);
            // Comparing with the name an empty serial would give tells whether the file name
            // identifies the drive. MayReplaceDriveReport receives the answer below.
            named = fileSerial != EightPortFileSerial("", port);
            path = EightPortResultPath(ltsMode, fileSerial);

            std::string text;
            if (ltsMode) {
                uint8_t lts[kLtsRecordBytes] = {};
                if (!ReadLTSInfo(&st, d.handle, lts, kLtsRecordBytes, d.transport))
                    return Fail(tile, kLtsReadFailText);
                if (DecodeLtsRecord(lts).runTimeSeconds == 0)
                    return Fail(tile, "LTS Info is not exist!!");
                text = LtsSummaryFileText(lts);
            } else {
                RdtDriveGeometry g;
                std::vector<uint8_t> record, cid;
                if (const char* failure = ReadRdtRecord(d, &g, &record)) return Fail(tile, failure);
                const RdtResultRecord rec =
                    ParseRdtResult(record.data(), static_cast<uint32_t>(record.size()));
                // A record without the signature holds no result: no file claims one.
                if (rec.runTenths / 10 == 0 || !rec.hasSignature)
                    return Fail(tile, "RDT Info is not exist!!");
                // Read before the file is touched, so a failed read leaves an earlier file of
                // the drive as it was.
                if (!ReadCidPage(d, g, &cid)) return Fail(tile, "Read ISP block Fail !!");
                tile->rdtFound = true;
                tile->rdtPass = rec.flags == 0;
                text = RdtSummaryFileText(record.data(), static_cast<uint32_t>(record.size()),
                                          cid.data());
            }
            // The file has a fixed length whatever the text: 400 bytes of text are followed by 112
            // zeros, and text beyond 512 bytes is cut off.
            file.assign(kEightPortFileBytes, 0);
            std::memcpy(file.data(), text.data(), std::min(text.size(), file.size()));
            ready = true;
        });
    if (r == AccessResult::kOpenFailed || r == AccessResult::kNoDrive)
        Fail(tile, "Open Drive Fail !!");
    // The tile already tells why when a read or the open failed. Other access results leave it in
    // its reset state.
    if (!ready) return 0;
    const std::string shown =
        (ltsMode ? "Log file\\LTS\\" : "Log file\\RDT\\") + path.substr(path.rfind('/') + 1);
    if (!MayReplaceDriveReport(port, path, shown, named, savedPaths->count(path) != 0)) {
        Fail(tile, kEightPortNotSavedText);
        return 0;
    }
    if (!mp::MakeFolders(EightPortResultFolder(ltsMode)) ||
        !mp::WriteFileAtomic(path, file.data(), file.size())) {
        Fail(tile, "Open File Fail !!");
        return 0;
    }
    // Recorded only after a successful write, so a failed attempt does not make a later drive's
    // file of the same name look like one from this save.
    savedPaths->insert(path);
    tile->state = kTileDone;
    tile->status = ltsMode ? "Save LTS File successs!!" : "Save RDT File successs!!";
    return 1;
}

int ReadEightPortSaveKeys(int* saveRdt, int* saveLts) {
    if (!g_IniPathBuf[0]) return 0;
    const std::string file = g_IniPathBuf;
    *saveRdt = mp::ProfileInt(file, "TEST", "SaveRDTResult", 0);
    *saveLts = mp::ProfileInt(file, "TEST", "SaveLTSResult", 0);
    return 1;
}

int WriteEightPortSaveKey(const char* key, int value) {
    if (!g_IniPathBuf[0]) return 0;
    return mp::WriteProfileString(g_IniPathBuf, "TEST", key, FormatText("%d", value)) ? 1 : 0;
}
