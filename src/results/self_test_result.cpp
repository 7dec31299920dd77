#include "results/self_test_result.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>

#include "device/drive_probe.h"
#include "device/utilities.h"
#include "device/vendor_commands.h"
#include "engine/rdt_check.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"

namespace {

constexpr uint8_t kCidReadMode = 0x11;
constexpr uint32_t kFlashInfoBytes = 1024;
constexpr uint32_t kShowCidBytes = 2560;
constexpr uint32_t kRetryFlashInfoBytes = 512;

std::string PortText(const char* format, int port) {
    char text[128];
    std::snprintf(text, sizeof text, format, port);
    return text;
}

bool IspMode(int fwMode) { return fwMode == 2 || fwMode == 4; }

int ReadCid(const ResultDrive& d, const RdtDriveGeometry& g, std::vector<uint8_t>* cid,
            uint32_t bytes) {
    cid->assign(bytes, 0);
    TransportStatus st{};
    return ReadISPBlock(&st, d.handle, static_cast<uint16_t>(g.ispBlock), 0, 0, kCidReadMode,
                        cid->data(), bytes, d.transport);
}

// The name of the open drive's files: the serial of its ID table, or the port's stand-in.
std::string ReadDriveFileSerial(const ResultDrive& d, int port) {
    TransportStatus st{};
    uint8_t table[512] = {};
    char serial[21] = {};
    if (ReadIDTable(&st, d.handle, table, d.transport)) GetIdentifySerial(table, serial);
    return RdtDriveFileSerial(serial, port);
}

// The drive whose retry records were read last on each port: their list file is saved under
// its name, whatever the port holds by then.
std::mutex g_RetrySerialLock;
std::string g_RetrySerial[17];

void RememberRetrySerial(int port, const std::string& serial) {
    if (port < 1 || port > 16) return;
    std::lock_guard<std::mutex> hold(g_RetrySerialLock);
    g_RetrySerial[port] = serial;
}

std::string RetrySerialOf(int port) {
    if (port >= 1 && port <= 16) {
        std::lock_guard<std::mutex> hold(g_RetrySerialLock);
        if (!g_RetrySerial[port].empty()) return g_RetrySerial[port];
    }
    return RdtPortFileSerial(port);
}

// The port's retry files written under a stand-in name after the operator agreed to replace
// what was there: the list file of the same save does not ask again.
std::atomic<bool> g_RetryReplaceAgreed[17] = {};

// Whether the retry files of the port's drive, named serial, may replace the files at paths:
// a stand-in name that already holds a file (the first one is named to the operator, under the
// program folder) is asked as for the result files, and a No ends with the same "not saved"
// line. kAgreed when the operator said Yes.
enum class Replace { kRefused, kNothingToAsk, kAgreed };
Replace AskReplaceRetryFiles(int port, const std::string& serial,
                             const std::vector<std::string>& paths) {
    if (serial != RdtDriveFileSerial("", port)) return Replace::kNothingToAsk;
    for (const std::string& path : paths) {
        if (!mp::FileExists(path)) continue;
        std::string shown = "RDT File\\" + path.substr(RdtFolder().size() + 1);
        std::replace(shown.begin(), shown.end(), '/', '\\');
        if (MayReplaceDriveReport(port, path, shown, false, false)) return Replace::kAgreed;
        mp::ShowMessage(ReportNotSavedText(port), "");
        return Replace::kRefused;
    }
    return Replace::kNothingToAsk;
}

}  // namespace

RdtShowRead ReadRdtForShow(int port, AccessTrigger trigger) {
    RdtShowRead out;
    std::string message;  // shown once the drive is closed
    const AccessResult r = WithDriveIdDrive(port, trigger, [&](const ResultDrive& d) {
        TransportStatus st{};
        out.flashInfo.assign(kFlashInfoBytes, 0);
        if (!ReadFlashID(&st, d.handle, out.flashInfo.data(), kFlashInfoBytes, d.transport)) {
            message = "Read Flash ID Fail !!";
            return;
        }
        const RdtDriveGeometry g = RdtGeometryOf(out.flashInfo.data());
        out.geometry = g;
        if (!IspMode(g.fwMode)) {
            message = "It's not ISP mode !!";
        } else if (g.sectorsPerPage == 0) {
            message = "Can't get SectorsPerPage information !!";
        } else if (g.planes * g.pageSectors != g.sectorsPerPage) {
            message = "Sector per page count fail !!";
        } else if (!ReadCid(d, g, &out.cid, kShowCidBytes)) {
            message = "Read CID information from ISP block Fail !!";
        }
        if (!message.empty()) return;
        out.stage = RdtShowRead::kCidRead;
        out.record.assign(static_cast<size_t>(g.sectorsPerPage) * 512u, 0);
        if (!ReadRDTResult(&st, d.handle, out.record.data(),
                           static_cast<uint32_t>(out.record.size()), d.transport)) {
            message = "Read RDT Info Fail !!";
            return;
        }
        const RdtResultRecord rec =
            ParseRdtResult(out.record.data(), static_cast<uint32_t>(out.record.size()));
        out.stage = rec.hasSignature ? RdtShowRead::kRecordRead : RdtShowRead::kNoResult;
        if (rec.hasSignature && rec.truncated) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "RDT Info is truncated: the page holds %d of %d bad block entries !!",
                          static_cast<int>(rec.entries.size()),
                          rec.eccCount + rec.programCount + rec.eraseCount);
            message = text;
        }
    });
    if (r == AccessResult::kNoDrive || r == AccessResult::kOpenFailed)
        message = "Open Drive Fail !!";
    if (!message.empty()) mp::ShowMessage(message, "");
    return out;
}

int WriteRdtResultFiles(const std::string& serial, const uint8_t* record, uint32_t recordBytes,
                        const uint8_t* eraseCounts, const uint8_t* cid, int blockCount,
                        int tlcStartBlock, bool intelL06B) {
    const RdtReportPaths paths = RdtReportPathsFor(serial);
    const std::string text = BuildRdtResultReport(record, recordBytes, eraseCounts, cid, blockCount,
                                                  tlcStartBlock, intelL06B);
    if (!mp::WriteFileBytes(paths.text, text.data(), text.size())) {
        mp::ShowMessage("It can't create RDT file!!\n", mp::kApplicationName);
        return 0;
    }
    // The record file keeps its length whatever the page size: a shorter page is zero-filled.
    std::vector<uint8_t> binary(kRdtBinaryFileBytes, 0);
    std::copy_n(record, std::min<size_t>(recordBytes, binary.size()), binary.begin());
    if (!mp::WriteFileBytes(paths.record, binary.data(), binary.size())) {
        mp::ShowMessage("It can't create RDT bin file!!\n", mp::kApplicationName);
        return 0;
    }
    if (!WriteBufferToFile(paths.eraseCounts.c_str(), eraseCounts, kRdtEraseCountBytes)) {
        mp::ShowMessage("It can't create RDT erase count file!!\n", mp::kApplicationName);
        return 0;
    }
    return 1;
}

int SaveRdtResultFiles(const std::vector<int>& itemPorts, bool intelL06B) {
    if (itemPorts.empty()) {
        mp::ShowMessage(kRdtNoDriveText, "");
        return 0;
    }
    std::set<std::string> savedNames;  // the drives of this save, by the name of their files
    std::string notSaved;              // a line per drive whose report was not written
    const auto notSavedLines = [&] { return notSaved.empty() ? "" : "\n" + notSaved; };
    for (const int port : itemPorts) {
        if (port < 1 || port > 16) {
            mp::ShowMessage("Invalid Port Index !!" + notSavedLines(), "");
            return 0;
        }
        std::string message;  // ends the save, shown once the drive is closed
        bool noResult = false;
        // What this drive's files are made of, written once the drive has been let go: the
        // question of a name that may be another drive's must not keep it from others.
        bool found = false;
        std::string name;
        RdtDriveGeometry g;
        std::vector<uint8_t> cid, record, erase;
        const AccessResult r =
            WithDriveIdDrive(port, AccessTrigger::kButton, [&](const ResultDrive& d) {
                TransportStatus st{};
                std::vector<uint8_t> info(kFlashInfoBytes, 0);
                if (!ReadFlashID(&st, d.handle, info.data(), kFlashInfoBytes, d.transport)) {
                    message = PortText("Port-%d: Read Flash ID Fail", port);
                    return;
                }
                g = RdtGeometryOf(info.data());
                const int sectors = g.planes * g.pageSectors;
                std::vector<uint8_t> parameter(512, 0);
                if (sectors == 0) {
                    message = PortText("Port-%d: Can't get SectorsPerPage information !! ", port);
                } else if (!IspMode(g.fwMode)) {
                    message = PortText("Port-%d: It's not ISP mode !! ", port);
                } else if (!ReadCid(d, g, &cid, kRdtCidPageBytes)) {
                    message =
                        PortText("Port-%d: Read CID information from ISP block Fail !! ", port);
                } else if (!ReadParameter(&st, d.handle, parameter.data(), d.transport)) {
                    message = PortText("Port-%d: Read Parameter information Fail !! ", port);
                } else {
                    record.assign(static_cast<size_t>(sectors) * 512u, 0);
                    if (!ReadRDTResult(&st, d.handle, record.data(),
                                       static_cast<uint32_t>(record.size()), d.transport))
                        message = PortText("Port-%d: Read RDT Result Fail !! ", port);
                }
                if (!message.empty()) return;
                noResult = !ParseRdtResult(record.data(), static_cast<uint32_t>(record.size()))
                                .hasSignature;
                erase.assign(kRdtEraseCountBytes, 0);
                if (!ReadRDTEraseCount(&st, d.handle, erase.data(), kRdtEraseCountBytes,
                                       d.transport)) {
                    message = PortText("Port-%d: Read Erase Counts Info Fail !! ", port);
                    return;
                }
                if (noResult) return;
                // The files are named after the drive in hand, read from the drive itself:
                // the port may hold another drive than the one the last scan saw there.
                name = ReadDriveFileSerial(d, port);
                found = true;
            });
        if (r == AccessResult::kRunActive || r == AccessResult::kBusy) return 0;
        if (noResult)
            mp::ShowMessage(PortText("Port-%d: No RDT Info so it will not save file!! ", port), "");
        if (r != AccessResult::kDone) message = PortText("Can't open Port-%d device handle.", port);
        if (!message.empty()) {
            mp::ShowMessage(message + notSavedLines(), "");
            return 0;
        }
        if (!found) continue;
        const bool named = name != RdtDriveFileSerial("", port);
        const bool written =
            MayReplaceDriveReport(port, RdtReportPathsFor(name).text, "RDT File\\" + name + ".txt",
                                  named, savedNames.count(name) != 0) &&
            WriteRdtResultFiles(name, record.data(), static_cast<uint32_t>(record.size()),
                                erase.data(), cid.data(), g.blockCount, g.tlcStartBlock, intelL06B);
        if (written)
            savedNames.insert(name);
        else
            notSaved += (notSaved.empty() ? "" : "\n") + ReportNotSavedText(port);
    }
    // Success only when every drive of the save has its report; the others are named.
    if (!notSaved.empty()) {
        mp::ShowMessage(notSaved, "");
        return 0;
    }
    mp::ShowMessage("Save RDT file completely!!\n", mp::kApplicationName);
    return 1;
}

int ReadRdtRetryInfo(int port, AccessTrigger trigger, std::vector<RdtRow>* rows) {
    rows->clear();
    std::string serial = RdtPortFileSerial(port);
    if (!mp::FolderExists(RdtRetryFolder())) mp::MakeFolders(RdtRetryFolder());
    std::string message, caption;
    unsigned style = mp::MB_OK;
    bool rawFailed = false;
    int ok = 0;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> raws;
    if (port >= 1 && port <= 16) g_RetryReplaceAgreed[port] = false;
    const AccessResult r = WithDriveIdDrive(port, trigger, [&](const ResultDrive& d) {
        TransportStatus st{};
        // The files are named after the drive in hand, as its ID table says.
        serial = ReadDriveFileSerial(d, port);
        RememberRetrySerial(port, serial);
        // The retry path reads the short reply, but the geometry reader looks at bytes past
        // it: keep the rest of a full reply's room zero-filled.
        std::vector<uint8_t> info(kFlashInfoBytes, 0);
        if (!ReadFlashID(&st, d.handle, info.data(), kRetryFlashInfoBytes, d.transport)) {
            message = "Read Flash ID Fail !!";
            return;
        }
        const int planes = RdtGeometryOf(info.data()).planes;
        std::vector<uint8_t> record(kRdtRetryRecordBytes);
        for (const RdtRetryDie& die : RdtRetryDies(info.data()))
            for (int plane = 0; plane < planes; ++plane) {
                std::fill(record.begin(), record.end(), 0);
                if (!ReadRDTRetryInfo(&st, d.handle, record.data(), kRdtRetryRecordBytes,
                                      static_cast<uint8_t>(die.channel),
                                      static_cast<uint8_t>(die.ce), static_cast<uint8_t>(plane),
                                      d.transport)) {
                    message = "Read RDT Retry Information Fail !!";
                    return;
                }
                if (RdtRetryUnsupported(record.data())) {
                    message =
                        "The device RDT FW doesn't support RDT retry function!\r\nPlease contact "
                        "with AE/FAE to update RDT FW and do RDT again!";
                    caption = "Fail";
                    style = mp::MB_ICONERROR;
                    return;
                }
                // Written once the drive is let go: replacing another drive's may be asked.
                raws.emplace_back(RdtRetryRawPath(serial, die.channel, die.ce, plane), record);
                for (RdtRow& row : RdtRetryRows(die.channel, die.ce, plane, record.data()))
                    rows->push_back(std::move(row));
            }
        ok = 1;
    });
    if (r == AccessResult::kNoDrive || r == AccessResult::kOpenFailed)
        message = "Open Drive Fail !!";
    if (!message.empty()) {
        mp::ShowMessage(message, caption, style);
        return ok;
    }
    if (!ok) return 0;
    std::vector<std::string> paths;
    for (const auto& raw : raws) paths.push_back(raw.first);
    const Replace replace = AskReplaceRetryFiles(port, serial, paths);
    if (replace == Replace::kRefused) return 0;
    if (port >= 1 && port <= 16) g_RetryReplaceAgreed[port] = replace == Replace::kAgreed;
    for (const auto& [path, record] : raws) {
        if (!rawFailed && !mp::WriteFileBytes(path, record.data(), record.size())) {
            // Reported once; the rows are still listed.
            rawFailed = true;
            mp::ShowMessage("Can't save RDT retry file to Path = " + path, "ERROR");
        }
    }
    return rawFailed ? 0 : 1;
}

int SaveRdtRetryInfoFile(int port, const std::vector<RdtRow>& rows) {
    const std::string text = RdtRetryListText(rows);
    const std::string serial = RetrySerialOf(port);
    const bool agreed = port >= 1 && port <= 16 && g_RetryReplaceAgreed[port];
    if (!agreed &&
        AskReplaceRetryFiles(port, serial, {RdtRetryListPath(serial)}) == Replace::kRefused)
        return 0;
    if (!mp::WriteFileBytes(RdtRetryListPath(serial), text.data(), text.size())) {
        mp::ShowMessage("Save RDT Retry Information File Fail!!\n", "FAIL", mp::MB_ICONERROR);
        return 0;
    }
    mp::ShowMessage("Save RDT Retry Information File completely!!\n", mp::kApplicationName);
    return 1;
}
