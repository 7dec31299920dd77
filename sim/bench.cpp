/*
 * Simulates the disks and USB hubs that an INI-style bench file describes, so that code written
 * for the storage interface can run without real hardware. Load builds a SimDrive from each DRIVE
 * section and then the hub tree. Open resolves a letter, number or interface path to one of these
 * drives and returns a SimHandle, which forwards SCSI and ATA requests to it. Lookups by presence
 * or number first run Renumber under the lock, which brings back drives whose reset is over and
 * settles who holds which number. Changed drives are saved when a handle or the bench is
 * destroyed.
 */
#include "sim/bench.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "device/vendor_protocol.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/profile.h"
#include "sim/sim_formatter.h"

namespace sim {

namespace {

class SimHandle : public mp::StorageDevice {
public:
    // The arrival is read from the member drive_, since the parameter has been moved from. This
    // relies on drive_ being declared before arrival_, as members are initialized in declaration
    // order.
    SimHandle(Bench* bench, std::shared_ptr<SimDrive> drive, int number)
        : bench_(bench), drive_(std::move(drive)), number_(number), arrival_(drive_->Arrival()) {}
    // The state folder is asked of the bench through a plain pointer, so the bench must outlive
    // its handles. Index 0, the system disk, is never saved.
    ~SimHandle() override {
        // A drive programmed in one run is found programmed by the next.
        if (drive_->Dirty() && drive_->Config().index > 0) drive_->SaveState(bench_->StateFolder());
    }
    // A handle of a device the system has since replaced (the drive came back as a new
    // device) reaches nothing: the node it opened is gone.
    void Scsi(const mp::ScsiRequest& request, mp::ScsiResult* result) override {
        // The result is reset before the error is set, so a caller that reuses its result object
        // does not find data from an earlier command in it.
        if (Replaced()) {
            *result = mp::ScsiResult{};
            result->error = mp::kErrDeviceGone;
            return;
        }
        drive_->Scsi(request, result);
    }
    void Ata(const mp::AtaRequest& request, mp::AtaResult* result) override {
        if (Replaced()) {
            *result = mp::AtaResult{};
            result->error = mp::kErrDeviceGone;
            return;
        }
        drive_->Ata(request, result);
    }
    // The call is counted even when it fails. An absent drive or one configured as exclusive
    // refuses the lock.
    bool Lock() override {
        ++drive_->lockCalls;
        return locked_ = drive_->Present() && !drive_->Config().exclusive;
    }
    // Returns whether this handle held the lock, so a second Unlock in a row returns false.
    bool Unlock() override {
        ++drive_->unlockCalls;
        const bool was = locked_;
        locked_ = false;
        return was;
    }
    bool Dismount() override {
        ++drive_->dismountCalls;
        return drive_->Present();
    }
    // Being mounted is judged by the drive letters alone; the MOUNTED setting plays no part here.
    bool IsMounted() override {
        ++drive_->mountQueries;
        return drive_->Present() && !drive_->Config().letters.empty();
    }
    bool QueryDescriptor(mp::StorageDescriptor* out) override {
        if (!drive_->Present()) return false;
        out->busType = drive_->Config().busType;
        out->commandQueueing = drive_->Config().commandQueueing;
        return true;
    }
    // This is the number found when the handle was opened; it does not follow a later renumbering.
    int DeviceNumber() override { return number_; }
    bool Describe(mp::DiskDescription* out) override {
        *out = DescribeBenchDrive(*drive_, number_, arrival_);
        return true;
    }

private:
    // The arrival noted at opening is compared with the drive's present one. The shared pointer
    // keeps the SimDrive object alive, so only this difference shows that the handle is stale.
    bool Replaced() const { return drive_->Arrival() != arrival_; }
    Bench* bench_;
    std::shared_ptr<SimDrive> drive_;
    int number_;
    uint64_t arrival_;
    bool locked_ = false;
};

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Text that is no known name goes through atoi, so "3" gives 3 and an unknown word gives 0, the
// same as ROM.
int ParseStage(const std::string& text) {
    const std::string t = Upper(text);
    if (t == "ROM" || t.empty()) return 0;
    if (t == "MPISP" || t == "MP") return 1;
    if (t == "ISP") return 2;
    if (t == "SHIM") return 3;
    if (t == "ISP2" || t == "ISP_ALT") return 4;
    return std::atoi(t.c_str());
}

// "timeout at=5 count=2 op=28 sense=05/24/00 bytes=512", "baddata sub=C1" (the reply of vendor
// sub-command C1h), "corrupt lba=100 sectors=4"
bool ParseFault(const std::string& text, Fault* f) {
    std::istringstream in(text);
    std::string kind;
    if (!(in >> kind)) return false;
    kind = Upper(kind);
    if (kind == "TIMEOUT")
        f->kind = Fault::kTimeout;
    else if (kind == "GONE")
        f->kind = Fault::kGone;
    else if (kind == "CHECK")
        f->kind = Fault::kCheckCondition;
    else if (kind == "SHORT")
        f->kind = Fault::kShortTransfer;
    else if (kind == "BADDATA")
        f->kind = Fault::kBadData;
    else if (kind == "CORRUPT")
        f->kind = Fault::kCorruptSectors;
    else if (kind == "READERROR")
        f->kind = Fault::kReadError;
    else if (kind == "DROPWRITES")
        f->kind = Fault::kDropWrites;
    else
        return false;
    std::string tok;
    // One token without "=" or with an unknown key rejects the whole fault, and the caller must
    // then drop the partly filled result. OP, SUB and SENSE are hexadecimal and the other numbers
    // decimal, so op=28 is 28h but count=28 is twenty-eight.
    while (in >> tok) {
        const auto eq = tok.find('=');
        if (eq == std::string::npos) return false;
        const std::string key = Upper(tok.substr(0, eq)), val = tok.substr(eq + 1);
        if (key == "AT")
            f->atCommand = std::strtoull(val.c_str(), nullptr, 10);
        else if (key == "COUNT")
            f->count = std::atoi(val.c_str());
        else if (key == "OP")
            f->opcode = static_cast<uint8_t>(std::strtoul(val.c_str(), nullptr, 16));
        else if (key == "SUB")
            f->sub = static_cast<uint8_t>(std::strtoul(val.c_str(), nullptr, 16));
        else if (key == "LBA")
            f->lba = std::strtoull(val.c_str(), nullptr, 10);
        else if (key == "SECTORS")
            f->sectors = std::strtoull(val.c_str(), nullptr, 10);
        else if (key == "BYTES")
            f->shortBytes = static_cast<uint32_t>(std::strtoul(val.c_str(), nullptr, 10));
        else if (key == "RETURNED")
            f->returnedBytes = static_cast<uint32_t>(std::strtoul(val.c_str(), nullptr, 10));
        else if (key == "SENSE") {
            // %x writes a full unsigned int, so the values are read into temporaries before being
            // narrowed to bytes. A text such as "05/24" yields two fields and is refused.
            unsigned k = 0, a = 0, q = 0;
            if (std::sscanf(val.c_str(), "%x/%x/%x", &k, &a, &q) != 3) return false;
            f->senseKey = uint8_t(k);
            f->asc = uint8_t(a);
            f->ascq = uint8_t(q);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

// The bytes are hexadecimal and separated by blanks. "9G" fails because parsing stops before its
// end, and "100" because it exceeds FFh. On failure out6 may already hold the bytes read so far.
bool ParseFlashId(const std::string& text, uint8_t* out6) {
    std::istringstream in(text);
    std::string tok;
    int n = 0;
    while (in >> tok && n < 6) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(tok.c_str(), &end, 16);
        if (*end || v > 0xFF) return false;
        out6[n++] = static_cast<uint8_t>(v);
    }
    return n == 6;
}

// The first bad setting ends the whole load: the result is null and the bench built so far is
// destroyed. A caller thus never gets a bench with some of its drives left out.
std::unique_ptr<Bench> Bench::Load(const std::string& benchFile, std::string* error) {
    if (!mp::FileExists(benchFile)) {
        *error = "bench file not found: " + benchFile;
        return nullptr;
    }
    std::unique_ptr<Bench> bench(new Bench());
    bench->benchFile_ = benchFile;
    bench->stateFolder_ = benchFile + ".state";
    const std::string& f = benchFile;

    // The system disk is kept outside drives_, so Drive and Present never return it. Resolve hands
    // it out for letter C and number 0, and Open then refuses it.
    DriveConfig sys;
    sys.index = 0;
    sys.attach = Attach::kUsbDisk;
    sys.busType = 11;
    sys.letters = "C";
    sys.capacity = 500118192;
    sys.model = "BENCH PC SYSTEM DISK";
    sys.serial = "SYS0000001";
    sys.firmware = "1.0";
    bench->systemDisk_ = std::make_shared<SimDrive>(sys);

    for (int n = 1; n <= 64; ++n) {
        const std::string sec = "DRIVE" + std::to_string(n);
        const char* s = sec.c_str();
        char keys[64];
        // With a null key the call lists the section's key names, and only whether there are any
        // matters here. A missing section is skipped, so a file may define DRIVE1 and DRIVE3
        // without DRIVE2.
        if (GetPrivateProfileString(s, nullptr, "", keys, sizeof(keys), f.c_str()) == 0) continue;
        DriveConfig c;
        c.index = n;
        c.port = mp::ProfileInt(f, s, "PORT", n);
        const std::string attach = Upper(mp::ProfileString(f, s, "ATTACH", "DIRECT"));
        if (attach == "DIRECT")
            c.attach = Attach::kDirect;
        else if (attach == "BOARD")
            c.attach = Attach::kBoard;
        else if (attach == "BRIDGE")
            c.attach = Attach::kBridge;
        else if (attach == "USBDISK")
            c.attach = Attach::kUsbDisk;
        else if (attach == "LED")
            c.attach = Attach::kLed;
        else {
            *error = sec + ": unknown ATTACH " + attach;
            return nullptr;
        }
        // The way of attachment sets the defaults for BUS and REMOVABLE. A BUS given in the file
        // changes the reported bus type but not the REMOVABLE default.
        const bool usb = c.attach != Attach::kDirect;
        const std::string bus = Upper(mp::ProfileString(f, s, "BUS", usb ? "USB" : "SATA"));
        // These are the Windows STORAGE_BUS_TYPE values, 7 for USB and 11 for SATA. A bus name
        // other than USB counts as SATA.
        c.busType = bus == "USB" ? 7 : 11;
        c.commandQueueing = static_cast<uint8_t>(mp::ProfileInt(f, s, "QUEUEING", 0));
        // The letters may be separated by commas or blanks, so "e, f" is stored as "EF". C is
        // refused because Resolve gives it to the system disk.
        for (char l : Upper(mp::ProfileString(f, s, "LETTER", ""))) {
            if (l == ',' || l == ' ') continue;
            if (l < 'D' || l > 'Z') {
                *error = sec + ": LETTER must be D to Z";
                return nullptr;
            }
            c.letters += l;
        }
        c.removable = mp::ProfileInt(f, s, "REMOVABLE", usb ? 1 : 0) != 0;
        c.mounted = mp::ProfileInt(f, s, "MOUNTED", 0) != 0;
        c.held = mp::ProfileInt(f, s, "HELD", 0) != 0;
        c.exclusive = mp::ProfileInt(f, s, "EXCLUSIVE", 0) != 0;
        c.flashName = mp::ProfileString(f, s, "FLASHNAME", "");
        if (!ParseFlashId(mp::ProfileString(f, s, "FLASHID", "98 3C 98 B3 76 F2"), c.flashId)) {
            *error = sec + ": FLASHID needs six hexadecimal bytes";
            return nullptr;
        }
        // Out-of-range geometry is pulled to the nearest limit instead of failing the load:
        // CHANNELS=9 becomes 4 and CHANNELS=0 becomes 1.
        c.channels = std::clamp(mp::ProfileInt(f, s, "CHANNELS", 4), 1, 4);
        c.ces = std::clamp(mp::ProfileInt(f, s, "CES", 2), 1, 8);
        c.planes = std::clamp(mp::ProfileInt(f, s, "PLANES", 2), 1, 8);
        c.pageKiB = mp::ProfileInt(f, s, "PAGEKB", 16);
        c.pagesPerBlock = mp::ProfileInt(f, s, "PAGESPERBLOCK", 256);
        const std::string cell = Upper(mp::ProfileString(f, s, "CELL", "TLC"));
        // Only the first letter is kept, so TLC is stored as 'T', which also stands in for an
        // empty setting.
        c.cell = cell.empty() ? 'T' : cell[0];
        c.capacity =
            std::strtoull(mp::ProfileString(f, s, "CAPACITY", "500118192").c_str(), nullptr, 10);
        c.startStage = ParseStage(mp::ProfileString(f, s, "STAGE", "ROM"));
        c.badBlocks = mp::ProfileInt(f, s, "BADBLOCKS", 0);
        // Base 0 lets the file use hexadecimal, so 0x10 gives 16; a leading zero means octal, so
        // 010 gives 8.
        c.pretestResult = static_cast<int>(
            std::strtol(mp::ProfileString(f, s, "PRETESTRESULT", "0").c_str(), nullptr, 0));
        c.model = mp::ProfileString(f, s, "MODEL", "TYX SSD");
        c.serial = mp::ProfileString(f, s, "SERIAL", ("BENCH" + std::to_string(n)).c_str());
        c.firmware = mp::ProfileString(f, s, "FIRMWARE", "ROM0");
        c.usbPath = mp::ProfileString(f, s, "USBPATH", "");
        c.place = mp::ProfileString(f, s, "PLACE", "");
        // Without PLACE the position is derived: USBPATH hc0.2 gives "usb:HC0.2", and DRIVE3
        // without a USBPATH gives "ata3". ComeBackFromResets passes this place on when another
        // drive takes over.
        if (c.place.empty())
            c.place = c.usbPath.empty() ? "ata" + std::to_string(n) : "usb:" + Upper(c.usbPath);
        c.resetReturn = Upper(mp::ProfileString(f, s, "RESETRETURN", ""));
        if (!c.resetReturn.empty() && c.resetReturn != "NEW" && c.resetReturn != "NONE" &&
            c.resetReturn.compare(0, 5, "DRIVE") != 0) {
            *error = sec + ": RESETRETURN must be NEW, NONE or DRIVE<n>";
            return nullptr;
        }
        c.neverArms = mp::ProfileInt(f, s, "NEVERARMS", 0) != 0;
        c.storesAsData = mp::ProfileInt(f, s, "STORESASDATA", 0) != 0;
        c.wrongSignature = mp::ProfileInt(f, s, "WRONGSIGNATURE", 0) != 0;
        c.signature = mp::ProfileString(f, s, "SIGNATURE", vendor::kSignatureOwn);
        if (c.signature.size() != 6 && c.signature.size() != 8) {
            *error = sec + ": SIGNATURE must have 6 or 8 characters";
            return nullptr;
        }
        c.resetAwayTries = mp::ProfileInt(f, s, "RESETTRIES", 3);
        c.resetAwayMs = static_cast<uint64_t>(
            std::max(0, mp::ProfileInt(f, s, "RESETMS", static_cast<int>(kResetReturnMs))));
        // Only 4 selects the other variant; every other number becomes 2.
        c.ispVariant = mp::ProfileInt(f, s, "ISPVARIANT", 2) == 4 ? 4 : 2;
        c.boardKind = mp::ProfileInt(f, s, "BOARDKIND", 0);
        c.slotFilled = mp::ProfileInt(f, s, "SLOTFILLED", 1) != 0;
        c.needsRestart = mp::ProfileInt(f, s, "NEEDSRESTART", 0) != 0;
        c.fastIo = mp::ProfileInt(f, s, "FASTIO", 0) != 0;
        c.featureByte = mp::ProfileInt(f, s, "FEATUREBYTE", 0) != 0;
        c.restartTries = mp::ProfileInt(f, s, "RESTARTTRIES", 2);
        // The Parse...Keys helpers here and below share one contract: they fill the same
        // configuration, get the error string to report through, and end the load by returning
        // false.
        if (!ParsePretestKeys(f, sec, &c, error)) return nullptr;
        c.stageFail = Upper(mp::ProfileString(f, s, "STAGEFAIL", ""));
        // Only the two lowest bits are kept, so a setting of 5 is stored as 1.
        c.ispCopyFail = mp::ProfileInt(f, s, "ISPCOPYFAIL", 0) & 3;
        c.latencyUs = static_cast<uint32_t>(std::max(0, mp::ProfileInt(f, s, "LATENCYUS", 0)));
        c.linkMBps = static_cast<uint32_t>(std::max(0, mp::ProfileInt(f, s, "LINKMBPS", 0)));
        c.idCapacity =
            std::strtoull(mp::ProfileString(f, s, "IDCAPACITY", "0").c_str(), nullptr, 10);
        c.ignoresForce = mp::ProfileInt(f, s, "IGNOREFORCE", 0) != 0;
        c.flashIdFails = std::max(0, mp::ProfileInt(f, s, "FLASHIDFAILS", 0));
        if (!ParseEngineeringKeys(f, sec, &c, error)) return nullptr;
        if (!ParseIdentityKeys(f, sec, &c, error)) return nullptr;
        if (!ParseSideToolKeys(f, sec, &c, error)) return nullptr;
        if (!ParseMaintenanceKeys(f, sec, &c, error)) return nullptr;
        if (!ParseRdtKeys(f, sec, &c, error)) return nullptr;
        if (!ParseDetailKeys(f, sec, &c, error)) return nullptr;
        if (!ParseDiagKeys(f, sec, &c, error)) return nullptr;
        if (!ParseRestoreKeys(f, sec, &c, error)) return nullptr;
        if (!ParseSsdInfoKeys(f, sec, &c, error)) return nullptr;
        if (!ParseFlashToolKeys(f, sec, &c, error)) return nullptr;
        if (!ParsePageChanges(f, sec, &c.pageChanges, error)) return nullptr;
        if (!ParseSigningKeys(f, sec, &c, error)) return nullptr;
        if (!ParseLegacyKeys(f, sec, &c, error)) return nullptr;
        if (!ParseResultPageKeys(f, sec, &c, error)) return nullptr;
        if (!ParsePeTestKeys(f, sec, &c, error)) return nullptr;
        auto drive = std::make_shared<SimDrive>(c);
        // With PRESENT=0 the drive still joins drives_, so that Plug or another drive's
        // RESETRETURN=DRIVE<n> can bring it in later.
        if (mp::ProfileInt(f, s, "PRESENT", 1) == 0) {
            drive->SetPresent(false);
            drive->NotArrivedYet();
        }
        drive->FailOpens(mp::ProfileInt(f, s, "FAILOPEN", 0));
        for (int k = 1; k <= 8; ++k) {
            const std::string text = mp::ProfileString(f, s, ("FAULT" + std::to_string(k)).c_str());
            if (text.empty()) continue;
            Fault fault;
            if (!ParseFault(text, &fault)) {
                *error = sec + ": bad FAULT" + std::to_string(k) + " " + text;
                return nullptr;
            }
            if (fault.atCommand == 0) fault.atCommand = 1;
            drive->AddFault(fault);
        }
        // The saved state is loaded last, once the drive has its configuration, presence and
        // faults, and before lookups can find it in drives_.
        drive->LoadState(bench->stateFolder_);
        bench->drives_.push_back(drive);
    }
    if (!bench->LoadUsb(error)) return nullptr;
    return bench;
}

bool Bench::LoadUsb(std::string* error) {
    const std::string& f = benchFile_;
    // The list keeps ten slots, with an empty name where the file defines no controller, so that
    // the position remains the controller's number. HC0=4 gives controller HCD0 and a root hub HC0
    // with four ports and no parent.
    hostControllers_.assign(10, "");
    for (int k = 0; k < 10; ++k) {
        const std::string key = "HC" + std::to_string(k);
        const int ports = mp::ProfileInt(f, "USB", key.c_str(), -1);
        if (ports < 0) continue;
        hostControllers_[k] = "HCD" + std::to_string(k);
        hubs_.push_back({key, "", ports});
    }
    for (int n = 1; n <= 32; ++n) {
        const std::string name = "HUB" + std::to_string(n);
        const std::string v = mp::ProfileString(f, "USB", name.c_str());
        if (v.empty()) continue;
        // For HUB1=HC0.2:4 the part before the colon is the parent port, HC0.2, and the part after
        // it the port count, 4. The parent is put in upper case because Port compares it exactly.
        const auto colon = v.find(':');
        if (colon == std::string::npos) {
            *error = "[USB] " + name + " needs <parent>.<port>:<ports>";
            return false;
        }
        hubs_.push_back({name, Upper(v.substr(0, colon)), std::atoi(v.c_str() + colon + 1)});
    }
    for (int n = 1; n <= 32; ++n) {
        const std::string v = mp::ProfileString(f, "USB", ("DEVICE" + std::to_string(n)).c_str());
        // Text after the colon is dropped; without a colon, find gives npos and substr keeps the
        // whole value.
        if (!v.empty()) otherDevices_.push_back(Upper(v.substr(0, v.find(':'))));
    }
    return true;
}

std::vector<std::string> Bench::HostControllers() { return hostControllers_; }

// HCD0 gives HC0, the name under which LoadUsb stored the root hub. A name without the HCD prefix
// gives an empty string.
std::string Bench::RootHub(const std::string& hostController) {
    if (hostController.compare(0, 3, "HCD") != 0) return "";
    return "HC" + hostController.substr(3);
}

// An unknown hub gives -1, which keeps it apart from a hub that has no ports.
int Bench::HubPortCount(const std::string& hub) {
    for (const auto& h : hubs_)
        if (h.name == hub) return h.ports;
    return -1;
}

// Resolve finds the drive again by the "#benchdisk<n>#" part, so the two must change together.
std::string Bench::InterfacePath(int index) {
    return "\\\\?\\usbstor#disk&ven_tyx&prod_ssd#benchdisk" + std::to_string(index) +
           "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
}

// The place is written as hub.port, such as HC0.2, and looked for among hubs, then present drives,
// then other devices; the first match wins. No match leaves the default info.
mp::UsbPortInfo Bench::Port(const std::string& hub, int port) {
    mp::UsbPortInfo info;
    const std::string place = hub + "." + std::to_string(port);
    for (const auto& h : hubs_)
        if (h.parent == place) {
            info.connected = true;
            info.isHub = true;
            info.vendorId = 0x05E3;
            info.hubName = h.name;
            return info;
        }
    // Present takes lock_, which is not recursive, so Port must not be called with it held. An
    // unplugged drive is not in this list, and its port then shows no disk.
    for (const auto& d : Present())
        if (Upper(d->Config().usbPath) == place) {
            info.connected = true;
            info.vendorId = 0x1D6B;
            char key[80];
            std::snprintf(key, sizeof(key), "{36fc9e60-c465-11cf-8056-444553540000}\\%04d",
                          d->Config().index);
            info.driverKey = key;
            info.diskPath = InterfacePath(d->Config().index);
            return info;
        }
    for (const auto& o : otherDevices_)
        if (o == place) {
            info.connected = true;
            info.vendorId = 0x046D;
            info.driverKey = "{745a17a0-74d3-11d0-b6fe-00a0c90f57da}\\0001";
            return info;
        }
    return info;
}

Bench::~Bench() { SaveAll(); }

// A failed save does not stop the loop, so the remaining changed drives are still written and the
// failure shows only in the result.
bool Bench::SaveAll() {
    bool ok = true;
    for (const auto& d : drives_)
        if (d->Dirty() && !d->SaveState(stateFolder_)) ok = false;
    return ok;
}

std::shared_ptr<SimDrive> Bench::Drive(int index) const {
    for (const auto& d : drives_)
        if (d->Config().index == index) return d;
    return nullptr;
}

// Renumber calls this with lock_ held, so it must not use Present or NumberOfDrive, which would
// lock again. With NONE or an empty setting the drive stays away.
void Bench::ComeBackFromResets() const {
    const uint64_t now = mp::TickMs();
    for (const auto& d : drives_) {
        if (!d->ReturnDue(now)) continue;
        const std::string& how = d->Config().resetReturn;
        if (how == "NEW") {
            d->SetPresent(true);
        } else if (how.compare(0, 5, "DRIVE") == 0) {
            // Another drive comes to the place this one left.
            if (auto other = Drive(std::atoi(how.c_str() + 5))) {
                // The place is handed over before the drive turns present. For "DRIVE7" the number
                // is read from offset 5, giving 7; if no such drive exists, nothing comes back.
                other->MutableConfig().place = d->Config().place;
                other->SetPresent(true);
            }
        }
    }
}

// Numbers as the system gives them: the drives present at the first look in bench-file order,
// then each number stays with its drive's arrival; a drive that arrives later takes a number
// never given, and once all were given the one whose drive has been gone longest.
void Bench::Renumber() const {
    // The caller must hold lock_. Returning drives come first, so that a drive whose reset has
    // just ended gets a number in this same pass.
    ComeBackFromResets();
    ++generation_;
    for (NumberEntry& e : numbers_) {
        const auto d = e.index > 0 ? Drive(e.index) : nullptr;
        // Being present is not enough: a drive that came back with another arrival no longer
        // matches its old entry. That entry turns absent but remembers when it was last seen, and
        // the drive gets a number below as a newcomer.
        e.present = d && d->Present() && d->Arrival() == e.arrival;
        if (e.present) e.lastSeen = generation_;
    }
    for (const auto& d : drives_) {
        if (!d->Present()) continue;
        bool numbered = false;
        for (const NumberEntry& e : numbers_)
            numbered = numbered || (e.present && e.index == d->Config().index);
        if (numbered) continue;
        // The old size serves both as "nothing picked yet" and as the index of the entry that
        // emplace_back adds below, so it must be taken before the list grows.
        size_t pick = numbers_.size();
        if (numbers_.size() >= kNumbers) {
            // The search starts at 1 because number 0 belongs to the system disk. If entries 4 and
            // 7 are absent and were last seen in passes 12 and 9, 7 is picked; on a tie the lower
            // number wins.
            for (size_t n = 1; n < numbers_.size(); ++n)
                if (!numbers_[n].present &&
                    (pick == numbers_.size() || numbers_[n].lastSeen < numbers_[pick].lastSeen))
                    pick = n;
            if (pick == numbers_.size()) continue;  // every number is held
        } else {
            numbers_.emplace_back();
        }
        numbers_[pick] = {d->Config().index, d->Arrival(), true, generation_};
    }
}

std::vector<std::shared_ptr<SimDrive>> Bench::Present() const {
    std::vector<std::shared_ptr<SimDrive>> out;
    // The lock covers the renumbering and the copying of the list. The caller gets a snapshot, and
    // a drive in it may leave afterwards.
    std::lock_guard<std::mutex> g(lock_);
    Renumber();
    for (const auto& d : drives_)
        if (d->Present()) out.push_back(d);
    return out;
}

std::shared_ptr<SimDrive> Bench::DriveAtNumber(int number) const {
    std::lock_guard<std::mutex> g(lock_);
    Renumber();
    // An entry outlives its drive's departure, so being within range is not enough and the present
    // flag must be checked too.
    if (number < 1 || number >= static_cast<int>(numbers_.size()) || !numbers_[number].present)
        return nullptr;
    return Drive(numbers_[number].index);
}

int Bench::NumberOfDrive(int index) const {
    std::lock_guard<std::mutex> g(lock_);
    Renumber();
    for (size_t n = 1; n < numbers_.size(); ++n)
        if (numbers_[n].present && numbers_[n].index == index) return static_cast<int>(n);
    return -1;
}

// Neither this nor Plug touches the numbers; the next lookup that runs Renumber takes the change
// into account.
void Bench::Unplug(int index) {
    if (auto d = Drive(index)) d->SetPresent(false);
}

void Bench::Plug(int index) {
    if (auto d = Drive(index)) d->SetPresent(true);
}

// The functions called here lock for themselves, so this must be entered without lock_. *number is
// -1 unless a drive is found, and 0 means the system disk.
std::shared_ptr<SimDrive> Bench::Resolve(const std::string& path, int* number) const {
    char letter = 0;
    int n = -1;
    *number = -1;
    if (mp::ParseLetterPath(path, &letter)) {
        if (letter == 'C') {
            *number = 0;
            return systemDisk_;
        }
        for (const auto& d : Present())
            if (d->Config().letters.find(letter) != std::string::npos) {
                *number = NumberOfDrive(d->Config().index);
                // The drive list and the number come from two separately locked lookups. A drive
                // that left in between, or for which no number was free, has -1 here and counts as
                // not found.
                return *number > 0 ? d : nullptr;
            }
        return nullptr;
    }
    if (mp::ParsePhysicalDrivePath(path, &n)) {
        if (n == 0) {
            *number = 0;
            return systemDisk_;
        }
        auto d = DriveAtNumber(n);
        if (d) *number = n;
        return d;
    }
    // Disk interface paths name the bench drive: "...#benchdisk<n>#...".
    const auto at = path.find("#benchdisk");
    if (at != std::string::npos) {
        // The marker is 10 characters long, so parsing starts right behind it and stops at the
        // next "#": "#benchdisk12#" gives 12.
        const int index = std::atoi(path.c_str() + at + 10);
        auto d = Drive(index);
        if (d && d->Present()) {
            *number = NumberOfDrive(index);
            return *number > 0 ? d : nullptr;
        }
    }
    return nullptr;
}

std::unique_ptr<mp::StorageDevice> Bench::Open(const std::string& path, uint32_t* error) {
    int number = -1;
    auto drive = Resolve(path, &number);
    if (!drive) {
        *error = mp::kErrFileNotFound;
        return nullptr;
    }
    // Production commands never go to the bench PC's own system disk.
    if (number == 0) {
        *error = mp::kErrAccessDenied;
        return nullptr;
    }
    // Failures set by FAILOPEN are used up only by opens that got this far, and they look to the
    // caller like a missing disk.
    if (drive->ConsumeOpenFailure()) {
        *error = mp::kErrFileNotFound;
        return nullptr;
    }
    *error = 0;
    return std::make_unique<SimHandle>(this, drive, number);
}

// Unlike Open, this also answers for the system disk, with 0; an unknown path gives -1.
int Bench::DeviceNumberOfPath(const std::string& path) {
    int number = -1;
    Resolve(path, &number);
    return number;
}

// Letters are stored in upper case and compared exactly, so the caller must pass upper case. The
// letter of an absent drive gives the same answer as one that was never assigned.
int Bench::DriveTypeOfLetter(char letter) {
    if (letter == 'C') return mp::kDriveFixed;
    for (const auto& d : Present())
        if (d->Config().letters.find(letter) != std::string::npos)
            return d->Config().removable ? mp::kDriveRemovable : mp::kDriveFixed;
    return mp::kDriveNoRootDir;
}

char Bench::LetterOfFolder(const std::string&) {
    // The station runs from the bench PC's system disk.
    return 'C';
}

}  // namespace sim
