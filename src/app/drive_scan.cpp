#include "app/drive_scan.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/page_globals.h"
#include "app/port_worker.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/unproduced_drives.h"
#include "config/config_globals.h"
#include "device/device_tables.h"
#include "device/drive_letters.h"
#include "device/drive_probe.h"
#include "device/drive_use.h"
#include "device/port_map.h"
#include "device/side_loops.h"
#include "device/storage_backend.h"
#include "platform/message_sink.h"

namespace {

const uint8_t kKnownMakers[] = {0xEC, 0x98, 0xC1, 0x45, 0xAD, 0x2C, 0xB5, 0x20, 0x89, 0x07, 0x9B};

bool IsReferenceCandidate(const uint8_t* entry) {
    bool known = false;
    for (uint8_t m : kKnownMakers) known = known || entry[0] == m;
    if (!known) return false;
    for (int i = 1; i <= 5; ++i) {
        if (entry[i] == 0xFF) return false;
    }
    return true;
}

bool RefFlashIdEmpty() {
    for (uint8_t b : g_RefFlashId) {
        if (b) return false;
    }
    return true;
}

std::string Format(const char* format, int value) {
    char text[128];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

void Debug(const char* format, int port) { mp::DebugOutput(Format(format, port)); }

// The row of a port whose drive let the probe's command run into its time-out.
constexpr const char* kSilentDriveText = "Drive does not answer !";

// "Disk 3 (/dev/sdd)": a disk as the operator finds it, by its number and its node.
std::string DiskName(int disk) {
    mp::DiskDescription d;
    std::string name = Format("Disk %d", disk);
    if (DeviceStorage().DescribeDisk(disk, &d) && !d.node.empty()) name += " (" + d.node + ")";
    return name;
}

// Marks the shown ports empty before the walk, and again when the walk must stop.
void ResetShownPorts(ScanPageState* state) {
    for (int p = 1; p <= g_NumOfButton; ++p) {
        HubConnect[p] = 0;
        g_PortDriveId[p] = 0xFF;
        g_PortDeviceFound[p] = 0;
        state->portJobState[p] = 1;
    }
}

bool DiskHoldsBypassedVolume(int disk) {
    for (const DiskLetterRecord& record : g_DiskLetterList) {
        if (record.diskNumber != disk) continue;
        for (uint8_t letter : record.letters) {
            if (letter == 0xFF) break;
            const int index = letter - 'A';
            if (index >= 0 && index < 26 && g_BypassVolume[index]) return true;
        }
        return false;  // only the first entry of the disk counts
    }
    return false;
}

// The entries of the ports whose drive another user holds now, as the last scan left them, each
// with the identity of the disk that scan registered: the entry reaches only that disk.
struct KeptPorts {
    int kept[kMaxPorts + 1] = {};
    uint8_t found[kMaxPorts + 1] = {}, driveId[kMaxPorts + 1] = {}, transport[kMaxPorts + 1] = {};
    int disk[kMaxPorts + 1] = {};
    char serial[kMaxPorts + 1][sizeof g_PortSerial[0]] = {};
    std::string identity[kMaxPorts + 1];

    // Whether the kept disk is still attached, its entry following it to the number (and
    // letter) it has now: the tables were rebuilt, and a letter or number the drive had may
    // name another disk by now. A disk never described is taken to be there, as before.
    bool Locate(int p) {
        if (identity[p].empty()) return true;
        const int now = DiskNumberOfIdentity(identity[p]);
        if (now < 0) return false;
        if (!g_ENABLESORTUSB && now != disk[p])
            driveId[p] = driveId[p] >= 'C' && g_DiskLetter[now] >= 'C' ? g_DiskLetter[now]
                                                                       : static_cast<uint8_t>(now);
        disk[p] = now;
        return true;
    }
    void Restore(int p) const {
        HubConnect[p] = 1;
        g_PortDeviceFound[p] = found[p];
        g_PortDriveId[p] = driveId[p];
        g_PortTransportType[p] = transport[p];
        g_PortDiskNumber[p] = disk[p];
        std::memcpy(g_PortSerial[p], serial[p], sizeof serial[p]);
        SetPortDiskIdentity(p, identity[p]);
    }
};

KeptPorts PortsKeptForTheirHolders() {
    KeptPorts k;
    for (int p = 1; p <= g_NumOfButton && p <= kMaxPorts; ++p) {
        std::string holder;
        if (HubConnect[p] != 1 || !PortHeldByAction(p, &holder)) continue;
        mp::DebugOutput(Format("[OnButtonScanusb] : ( %d ) held by ", p) + holder +
                        ": its drive keeps the port -----------\n");
        k.kept[p] = 1;
        k.found[p] = g_PortDeviceFound[p];
        k.driveId[p] = g_PortDriveId[p];
        k.transport[p] = g_PortTransportType[p];
        k.disk[p] = g_PortDiskNumber[p];
        std::memcpy(k.serial[p], g_PortSerial[p], sizeof k.serial[p]);
        k.identity[p] = PortDiskIdentity(p);
    }
    return k;
}

void ProbeUsablePort(ScanPage* page, int p, const ScanDeviceOps& ops) {
    // Another user (the engineering window, a page action) is working on the port's drive: the
    // probe's commands would land in the middle of its sequence, so the port is left as it is.
    DriveActionHold probe;
    if (!probe.TryHoldPort(p, kScanProbeHolder)) {
        Debug("[OnButtonScanusb] : ( %d ) in use, not probed -----------\n", p);
        return;
    }
    page->LoadButtonBitmap(p, kBitmapDevice);
    Debug("[OnButtonScanusb] : ( %d ) Open handle again -----------\n", p);
    DriveHandle handle = kInvalidDriveHandle;
    const int opened = ops.openPortDrive ? ops.openPortDrive(p, &handle, 1) : 0;
    char line[160];
    std::snprintf(line, sizeof(line), "[OnButtonScanusb] : ( %d ) Handle = 0x%lx -----------\n", p,
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handle)));
    mp::DebugOutput(line);
    if (!opened || handle == kInvalidDriveHandle) {
        Debug("[OnButtonScanusb] : ( %d ) Open handle fail -----------\n", p);
        HubConnect[p] = 0;
        g_PortResultCode[p] = 0xFF50;
        NoteUnproducedDrive(p, "Card Fail !");
        page->UpdatePortView(p, 1, BLACK, "Card Fail !", 1, "X", kCaptionRed, 50, 0);
        return;
    }
    auto fail = [&](const char* text, uint16_t code) {
        HubConnect[p] = 0;
        g_PortResultCode[p] = code;
        NoteUnproducedDrive(p, text);
        page->UpdatePortView(p, 1, RED, text, 1, "X", kCaptionRed, 50, 0);
        if (ops.closePortDrive) ops.closePortDrive(p, handle, 1);
    };

    const bool noSerial =
        g_ENABLEQORMODE && g_ENABLEBARCODE && !g_ENABLEQORTALVIK && !g_BarcodeSlotFilled[p - 1];
    page->UpdatePortView(p, 1, noSerial ? RED : BLUE,
                         noSerial ? "No Serial Number in Barcode!" : "Ready", 1, "", kCaptionYellow,
                         15, 0);

    Debug("[OnButtonScanusb] : ( %d ) Read FlashID to get some information -----------\n", p);
    uint8_t reply[1024] = {};
    if (!ops.readFlashId || !ops.readFlashId(handle, reply, g_PortTransportType[p])) {
        fail("Read FlashID Fail!!", 0xFF51);
        return;
    }
    std::memcpy(g_LastScanReply, reply, sizeof(reply));
    const uint8_t mode = reply[4];
    if (mode != 2 && !g_EnInitCardWithSNChanger) {
        // A drive that is not in its final firmware cannot take a changed identity.
        g_ENPSIDChange = 0;
        g_ENSNINDICATOR = 0;
    }
    for (int e = 0; e < 32; ++e) {
        const uint8_t* entry = reply + 48 + e * 8;
        if (IsReferenceCandidate(entry)) {
            std::memcpy(g_RefFlashId, entry, 6);
            break;
        }
    }
    const uint64_t sectors = ReplyCapacitySectors(reply);
    if (RefFlashIdEmpty()) {
        fail("WARNING! FlashID Empty!", 0xFF52);
        return;
    }
    const int mb = static_cast<int>(sectors / 2048);
    page->SetPortCell(p, COL_CAPACITY, CapacityCellText(sectors));

    const bool isp = mode == 2 || mode == 4;
    Debug("[OnButtonScanusb] : ( %d ) Read parameter to get bad block count -----------\n", p);
    int badBlocks = 0;
    if (isp) {
        uint8_t parameter[512] = {};
        if (ops.readParameter && ops.readParameter(handle, parameter, g_PortTransportType[p])) {
            badBlocks = parameter[54] | parameter[55] << 8;
        }
    }
    page->SetPortCell(p, COL_BADBLOCK, Format("%d", badBlocks));

    if (isp) {
        Debug("[OnButtonScanusb] : ( %d ) Read ID Table to get Serial Number -----------\n", p);
        uint8_t table[512] = {};
        std::string serial = " - ";
        if (ops.readIdTable && ops.readIdTable(handle, table, g_PortTransportType[p])) {
            serial = IdTableSerial(table);
            std::memset(g_PortSerial[p], 0, sizeof(g_PortSerial[p]));
            std::memcpy(g_PortSerial[p], serial.data(), serial.size());
        }
        page->SetPortCell(p, COL_SERIAL, serial);
    }

    std::string maker;
    for (int offset = 32; offset <= 144; offset += 16) {
        if (const char* name = FlashMakerName(reply[offset])) maker = name;
    }
    page->SetPortCell(p, COL_FLASH, maker);

    if (ops.closePortDrive) ops.closePortDrive(p, handle, 1);
    page->UpdatePortView(p, 0, 0, "", 1, Format("%d M", mb), kCaptionYellow, 13, 0);
}

}  // namespace

const char* FlashMakerName(uint8_t firstByte) {
    switch (firstByte) {
        case 0x07:
            return "RENESES";
        case 0x20:
            return "ST";
        case 0x2C:
            return "MICRON";
        case 0x45:
            return "SANDISK";
        case 0x89:
            return "INTEL";
        case 0x98:
            return "TOSHIBA";
        case 0x9B:
            return "YMTC";
        case 0xAD:
            return "HYNIX";
        case 0xB5:
            return "MICRON";
        case 0xC1:
            return "INFINEON";
        case 0xEC:
            return "SAMSUNG";
        default:
            return nullptr;
    }
}

uint64_t ReplyCapacitySectors(const uint8_t* r) {
    const uint64_t low = static_cast<uint64_t>(r[20]) << 24 | r[21] << 16 | r[22] << 8 | r[23];
    if (r[4] == 2 || r[4] == 4) return static_cast<uint64_t>(r[24]) << 32 | low;
    return low;
}

std::string CapacityCellText(uint64_t sectors) {
    const int mb = static_cast<int>(sectors / 2048);
    return Format(mb == 1024 ? "%d MB(romcode)" : "%d MB", mb);
}

std::string IdTableSerial(const uint8_t* table) {
    char serial[21] = {};
    GetIdentifySerial(table, serial);
    return serial;  // up to the first NUL, as the cell shows it
}

int SaveLearnedPortMap(const std::string& portInfoRootPath) {
    if (SaveFixUsbPortMap(portInfoRootPath)) return 1;
    mp::ShowMessage("Can't write file = " + FixUsbPortSetPath(portInfoRootPath), "ERROR",
                    mp::MB_OK | mp::MB_ICONERROR);
    return 0;
}

void FindLedFixture(ScanPageState* state, const ScanDeviceOps& ops) {
    if (ops.rebuildDriveLetterTables) ops.rebuildDriveLetterTables();
    state->ledPresent = 0;
    if (!g_ENABLELEDFIXTURE || !g_ENABLESORTUSB || !ops.isLedBoardLetter) return;
    for (int d = 0; d < kMaxDisks; ++d) {
        const uint8_t letter = g_DiskLetter[d];
        if (letter < 'C' || letter > 'Z') continue;
        if (ops.isLedBoardLetter(static_cast<char>(letter))) {
            state->ledPath = std::string("\\\\.\\") + static_cast<char>(letter) + ":";
            state->ledPresent = 1;  // the last fixture found wins
        }
    }
}

void RunDriveScan(ScanPage* page, ScanPageState* state, const ScanDeviceOps& ops) {
    // 1-2: the scan is refused during a run and while another scan runs.
    mp::DebugOutput("Hello Rivten");
    if (g_SupportHotKey) page->FocusPortList();
    page->ShowSpendLabel("Initial Card Spend Time");
    // Every kind of run (the button's, the auto-handler's, the PLC's, the auto test, the QC
    // and side runs) holds its ports until it has ended: the tables are the run's meanwhile.
    if (g_MpRunActive || AnyDriveRunHeld()) return;
    // A side page's loop reads the port tables between its reads: refused as Start is.
    if (std::string loop; AnySideLoopRunning(&loop)) {
        mp::DebugOutput("Scan refused: the port tables are read by " + loop);
        mp::ShowMessage(kDeviceBusyText, "");
        return;
    }
    int idle = 0;
    if (!g_Scanning.compare_exchange_strong(idle, 1)) return;

    const bool tcp = g_TcpConnected != 0;
    if (!tcp) {
        page->EnableRunControls(0, 0);
        page->SetScanButtonText("Scanning..");
    }
    page->ReadPortCheckBoxes(state->portEnable);
    if (!g_BarcodeRescanPending && g_ENABLEBARCODE) {
        for (int& filled : g_BarcodeSlotFilled) filled = 0;
    }

    // A drive another user holds (an engineering-window dump, a page action) is passed over
    // by the probes: its port keeps what the last scan registered there.
    KeptPorts kept = PortsKeptForTheirHolders();

    g_ScanDone = 0;
    ClearUnproducedDrives();
    g_ControllerGeneration = -1;
    g_FoundDeviceCount = 0;
    std::memset(g_PortSerial, 0, sizeof(g_PortSerial));
    ForgetPortDiskIdentities();
    g_AttachKind = 0;
    g_BridgeIoMode = 0;
    g_TesterFeatureFlag = 0;
    g_LongVendorWrite = 0;
    for (int p = 0; p <= kMaxPorts; ++p) {
        g_PortResult[p] = 0;
        HubConnect[p] = 0;
        g_PortTransportType[p] = 0;
    }
    for (int r = 0; r < kMaxPorts; ++r) {
        g_PortErrorCode[r] = 0;
        g_PortErrorSubCode[r] = 0;
    }

    for (int& present : g_FixedSlotPresent) present = 1;
    if (ops.rebuildDriveLetterTables) ops.rebuildDriveLetterTables();

    const bool fixed = g_ENABLESORTUSB != 0;
    if (fixed) {
        const int learn = state->learnFixedPorts;
        if (!ops.searchUsbPort || !ops.searchUsbPort(learn)) {
            page->EnableRunControls(1, 0);
            page->SetScanButtonText("Scan Drive");
            state->learnFixedPorts = 0;
            for (int p = 1; p <= kMaxPorts; ++p)
                page->UpdatePortView(p, 1, RED, "", 0, "", 0, 0, 0);
            g_Scanning = 0;
            return;
        }
        if (learn == 1) {
            SaveLearnedPortMap(state->portInfoRootPath);
            state->learnFixedPorts = 0;
        }
    }

    ResetShownPorts(state);
    FindLedFixture(state, ops);

    // 11: the disk walk gives each accepted device the next port in disk order. A direct
    // drive whose next port a board or bridge drive already holds in this walk (one numbered
    // after a refused board drive) takes the next port that is free; with no port held twice
    // the numbering is the plain disk order. A held drive's port is taken before the walk.
    int next = 1;
    int takenInWalk[kMaxPorts + 1] = {};
    int silentDisk[kMaxPorts + 1];  // the disk of a port whose drive did not answer, -1 none
    for (int& disk : silentDisk) disk = -1;
    for (int p = 1; p <= g_NumOfButton; ++p) {
        // The drive of an engine let go at a run's time-out is passed over by the probes (its
        // engine holds it); its port is not another drive's meanwhile.
        if (PortEngineLetGo(p)) takenInWalk[p] = 1;
        if (!kept.kept[p]) continue;
        if (!kept.Locate(p)) {
            // Pulled while its holder had it: the port is empty, as for any pulled drive.
            Debug("[OnButtonScanusb] : ( %d ) its held drive is gone -----------\n", p);
            continue;
        }
        kept.Restore(p);
        takenInWalk[p] = 1;
        ++g_FoundDeviceCount;
    }
    for (int d = 0; d < kMaxDisks; ++d) {
        if (!fixed && (d == g_SystemDiskNumber || d == g_ProgramDiskNumber)) continue;
        if (g_SETTINGBYPASSVOLUMES && DiskHoldsBypassedVolume(d)) continue;
        const uint8_t letter =
            g_DiskLetter[d] >= 'C' ? g_DiskLetter[d] : static_cast<uint8_t>('C' + d);
        int foundBefore[kMaxPorts + 1];
        for (int p = 1; p <= kMaxPorts; ++p) foundBefore[p] = g_PortDeviceFound[p];
        int proposed = next;
        while (proposed <= kMaxPorts && takenInWalk[proposed]) ++proposed;
        const int port =
            ops.scanSingleUsbDevice ? ops.scanSingleUsbDevice(d, letter, proposed, nullptr) : 0;
        // A port taken twice in one walk (a board drive reporting the port a direct drive
        // before it took): the drive registered there first has no port any more.
        const bool retaken = port >= 1 && port <= kMaxPorts && takenInWalk[port];
        for (int p = 1; p <= kMaxPorts; ++p) {
            if (g_PortDeviceFound[p] && !foundBefore[p]) takenInWalk[p] = 1;
        }
        if (!port) {
            // A disk that is there but would not open, even after the retries, or that another
            // program holds, is not lost without a word.
            const int openFailed = ops.probeOpenFailed ? ops.probeOpenFailed(d) : 0;
            if (openFailed == kProbeSilent) {
                // Its row says so once the port walk comes to it.
                for (int p = 1; p <= kMaxPorts; ++p)
                    if (g_PortDeviceFound[p] && !foundBefore[p]) silentDisk[p] = d;
            } else if (openFailed == kProbeHeldUnknown)
                NoteUnprobedDisk(DiskName(d) + " is held by another program: not probed");
            else if (openFailed == kProbeHeldElsewhere)
                NoteUnproducedDrive(0, Format("The drive on disk %d is held by another program: "
                                              "it has no port and was not written",
                                              d));
            else if (openFailed)
                NoteUnproducedDrive(0, Format("The drive on disk %d could not be opened while "
                                              "the scan probed it: it has no port",
                                              d));
            continue;
        }
        ++next;
        if (retaken) {
            NoteUnproducedDrive(0, Format("A drive lost port %d to the drive on disk ", port) +
                                       std::to_string(d) + ": it has no port");
        }
        if (port >= 1 && port <= kMaxPorts) takenInWalk[port] = 1;
        if (fixed && g_AttachKind != ATTACH_DIRECT) {
            ResetShownPorts(state);
            g_FoundDeviceCount = 0;
            mp::ShowMessage("[Fix Usb Port] function only support 'Not TYX Tester' device.",
                            "WARNNING", mp::MB_OK);
            break;
        }
    }

    // Drives on ports the page does not show are never probed nor run: each is named.
    for (int p = g_NumOfButton + 1; p <= kMaxPorts; ++p) {
        if (!g_PortDeviceFound[p]) continue;
        HubConnect[p] = 0;
        char text[96];
        std::snprintf(text, sizeof text, "A drive on port %d is beyond the station's %d ports", p,
                      g_NumOfButton);
        NoteUnproducedDrive(0, text);
    }

    // 12: the port check boxes and the auto-handler's request decide who takes part.
    for (int p = 1; p <= kMaxPorts; ++p) {
        if (!state->portEnable[p]) HubConnect[p] = 0;
        if (!tcp) continue;
        g_PortResultCode[p] = 0xFF00;
        if (g_TcpRequestedPort[p]) {
            if (!HubConnect[p]) g_PortResultCode[p] = 0xFFFF;
        } else if (!HubConnect[p]) {
            g_PortResultCode[p] = 0;
        } else {
            HubConnect[p] = 0;
        }
    }

    std::memset(g_RefFlashId, 0, sizeof(g_RefFlashId));
    std::memset(g_SideFlashId, 0, sizeof(g_SideFlashId));
    ReadSnChangerOptions();

    for (int p = 1; p <= g_NumOfButton; ++p) {
        if (PortEngineLetGo(p) && !g_PortDeviceFound[p]) {
            HubConnect[p] = 0;
            NoteLetGoPort(p);
            page->UpdatePortView(p, 1, RED, kLetGoPortText, 1, "X", kCaptionRed, 50, 0);
        } else if (!g_PortDeviceFound[p]) {
            const bool asked = tcp && g_TcpRequestedPort[p];
            page->UpdatePortView(p, 1, RED, asked ? "Can't find device !" : "", 1, "N",
                                 kCaptionYellow, 50, kBitmapNoDevice);
        } else if (!HubConnect[p] && silentDisk[p] >= 0 && state->portEnable[p] &&
                   !(tcp && !g_TcpRequestedPort[p])) {
            page->UpdatePortView(p, 1, RED, kSilentDriveText, 1, "X", kCaptionRed, 50,
                                 kBitmapDevice);
            NoteAndTellUnproducedDrive(p, std::string(kSilentDriveText) + " (disk " +
                                              std::to_string(silentDisk[p]) +
                                              ", no reply within a command's time-out)");
        } else if (!HubConnect[p]) {
            const bool skipped = tcp && !g_TcpRequestedPort[p];
            page->UpdatePortView(p, 1, RED, skipped ? "AutoHandler Skip !" : "No Card !", 1, "N",
                                 kCaptionYellow, 50, kBitmapDevice);
            // The automation host chose its ports; anything else the scan saw stays unproduced.
            if (!skipped)
                NoteUnproducedDrive(
                    p, state->portEnable[p] ? "No Card !" : "No Card ! (port not ticked)");
        } else {
            ProbeUsablePort(page, p, ops);
        }
    }

    state->presentMask = 0;
    for (int p = 1; p <= kMaxPorts; ++p) {
        if (HubConnect[p]) state->presentMask |= static_cast<uint16_t>(1u << (p - 1));
    }
    state->failMask = 0xFFFF;
    state->runningMask = 0;
    if (state->ledPresent && ops.sendLedBoardCommand) {
        const uint8_t command[6] = {0xF0,
                                    0x50,
                                    0x01,
                                    static_cast<uint8_t>(state->presentMask >> 8),
                                    static_cast<uint8_t>(state->presentMask & 0xFF),
                                    0x00};
        ops.sendLedBoardCommand(state->ledPath, command);
    }

    // The tables are this page's own again.
    g_PortTablesFromSideScan = 0;
    if (!tcp) {
        page->EnableRunControls(1, 0);
        page->SetScanButtonText("Scan Drive");
    }
    g_Scanning = 0;
    g_ScanDone = 1;
}
