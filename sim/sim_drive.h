// A simulated drive behind the storage interface: a sparse LBA store, the standard SCSI and
// SAT commands, the ATA task-file path, and faults on demand. The controller that answers the
// vendor protocol lives in sim_controller.cpp and works on the same drive object.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/storage.h"
#include "sim/sector_pool.h"
#include "sim/signing_check.h"
#include "sim/sim_detail.h"
#include "sim/sim_diagnosis.h"
#include "sim/sim_flash.h"
#include "sim/sim_identity.h"
#include "sim/sim_legacy.h"
#include "sim/sim_maintenance.h"
#include "sim/sim_pe_test.h"
#include "sim/sim_pretest.h"
#include "sim/sim_rdt.h"
#include "sim/sim_restore.h"
#include "sim/sim_result_pages.h"
#include "sim/sim_side_tools.h"
#include "sim/sim_ssd_info.h"

namespace sim {

// How the drive reaches the station.
enum class Attach { kDirect, kBoard, kBridge, kUsbDisk, kLed };

// A change to a page the controller keeps, for tests and bench files that need a drive whose
// system image differs from what production gave it: the byte at offset is set to value, or,
// when flip is not 0, the bits of flip are inverted. Changes apply to every later read.
// The older controller (sim_legacy_qc.cpp) applies its changes to the flash-page reads made
// while its ISP runs, so the download's own read-back still sees what it wrote: CID is a byte of
// the CID page in both ISP copies, ISP1 and ISP2 a byte of the image in one copy (failRead: the
// read that covers it fails), STORED a byte of the stored pretest parameter block.
struct PageChange {
    enum Page {
        kIdTable,
        kParameter,
        kCidBlock,
        kMpParameter,
        kFlashInfo,
        kPretestHeader,
        kIspCopy1,
        kIspCopy2,
        kStoredBlock,
        kSmart,           // the SMART data page (F0h 3Eh D0h)
        kLegacyInfoPage,  // the older controller's stored record, page 1 of its information block
    };
    Page page = kIdTable;
    uint32_t offset = 0;
    uint8_t value = 0;
    uint8_t flip = 0;
    bool failRead = false;
};

// CHANGE1..CHANGE16 of a bench drive: "<page> <offset> <value>", the page IDTABLE, PARAMETER,
// CID, MPPAGE, FLASHINFO (the flash information reply), HEADER (the pretest header), ISP1, ISP2
// (an ISP copy of the older controller, offset into the image), STORED (its stored pretest
// block), SMART (the SMART data page) or INFOPAGE (the older controller's stored record: training
// window at 2304, parameter block at 2558), the offset decimal, the value hexadecimal ("35"), a
// mask of bits to invert ("^10"), or FAIL for ISP1 and ISP2. false with *error set when a key is
// malformed.
bool ParsePageChanges(const std::string& file, const std::string& section,
                      std::vector<PageChange>* out, std::string* error);

// Byte i of the flash page the simulated flash answers outside the ISP copies: a pattern of
// block, page and position (byte 10 of the read's command block: channel in bits 0-2, CE in
// bits 3-5; the plane in bits 6-7), so that a read of any other page differs.
uint8_t FlashPageByte(uint32_t block, uint32_t page, uint8_t position, uint32_t i);

// The single-plane blocks a drive has beyond its capacity: the pool its bad blocks come out of.
// The flash information's spare counts are what is left of it.
constexpr int kSparePoolBlocks = 200;

struct DriveConfig {
    int index = 0;  // [DRIVE<n>] of the bench file
    int port = 0;   // the socket it sits in (board port, bridge port, or USB port)
    Attach attach = Attach::kDirect;
    uint8_t busType = 11;  // 7 USB, 11 SATA
    uint8_t commandQueueing = 0;
    std::string letters;  // drive letters of its volumes ("E", "EF"), empty: none
    bool removable = false;
    bool mounted = false;    // a file system of it is mounted on the bench PC
    bool held = false;       // device-mapper, md or a swap area of the bench PC uses it
    bool exclusive = false;  // another program has it open exclusively: no lock is granted
    std::string flashName;
    uint8_t flashId[6] = {};
    int channels = 4, ces = 2, planes = 2;
    int pageKiB = 16;
    int pagesPerBlock = 256;
    char cell = 'T';        // S, M or T
    uint64_t capacity = 0;  // sectors
    int startStage = 0;     // FW_MODE the drive powers up in when it has no saved state
    int badBlocks = 0;
    int pretestResult = 0;
    std::string model, serial, firmware;
    std::string usbPath;  // position in the simulated USB tree ("1-3.2")
    // Where the drive sits as the station's storage layer tells it (PLACE; else its USB port
    // path, or its own SATA port): a disk that comes back there after a reset is looked for there.
    std::string place;
    // RESETRETURN: how the drive comes back from a CPU reset. Empty: as the same device. NEW: as
    // a new device (new number and identity at the same place), as the kernel replaces a disk
    // whose IDENTIFY changed. NONE: never. DRIVE<n>: drive n of the bench comes to its place.
    std::string resetReturn;
    // Controller faults.
    bool neverArms = false;       // vendor mode never shows the signature
    bool storesAsData = false;    // takes command blocks as plain data
    bool wrongSignature = false;  // shows another signature text
    // The controller model name an armed command sector shows: the 6-character names, or an
    // older controller's 8-character name and revision that only the older transport knows.
    std::string signature = "TY4810";
    int resetAwayTries = 3;  // TEST UNIT READY tries that fail after a reset
    // RESETMS: how long a reset keeps the drive away unless TEST UNIT READY finds it back.
    uint64_t resetAwayMs = kResetReturnMs;
    int ispVariant = 2;
    // A CID block that stands in for the stored ISP's: page 0 of every ISP copy block answers
    // with it (empty: the CID block of the ISP image the station downloaded).
    std::vector<uint8_t> cidBlock;
    // Identity commands (sim_identity.h): TCG support (-1: as the CID block says), refused
    // sub-commands and identity faults.
    int tcg = -1;
    std::vector<uint8_t> rejectSubs;
    std::string identityFaults;
    // IDENTIFY words the bench sets (IDWORDS) over the defaults of a SATA SSD, and the SMART
    // attribute table the controller reports (SMART; empty: the default table).
    std::map<int, uint16_t> idWords;
    std::vector<SmartAttribute> smart;
    int lastSystemBlock = 9;  // flash-information byte 571 while the ISP runs
    // Boards and bridges.
    int boardKind = 0;          // 0 answers F0 83 with 55h AAh, 1 answers F8 00 with "TYX"
    bool slotFilled = true;     // the board or bridge reports a drive in its socket
    bool needsRestart = false;  // the board or bridge asks for a unit restart
    bool fastIo = false;        // the board reports its fast I/O mode
    bool featureByte = false;   // the board reports its feature byte
    int restartTries = 2;       // TEST UNIT READY tries that fail after a unit restart           //
                                // FW_MODE of the stored ISP once it runs (2, or 4)
    PretestConfig pretest;      // defect map, pretest time and flash-array faults
    // Firmware-stage faults.
    std::string stageFail;    // SHIM, MPISP or ISP: that stage is started but never comes up
    int ispCopyFail = 0;      // mask of the ISP copies that fail to store (1 copy 0, 2 copy 1)
    int ispCopyCorrupt = 0;   // an ISP copy (1 or 2) whose data pages read back one byte changed
    uint64_t idCapacity = 0;  // LBA count the ISP's IDENTIFY data reports instead, 0: the right one
    bool ignoresForce = false;  // acknowledges the force to ROM code but stays in its stage
    int flashIdFails = 0;       // the first n flash-information reads are refused
    // Engineering flash faults: ERASEFAIL=<hex block> refuses that block's erase; BITERROR1..8
    // "<hex block> <hex page> <hex byte>" inverts bit 0 of that byte in reads of a programmed
    // page (sim_engineering.cpp).
    int eraseFailBlock = -1;
    // FLASHBLOCKS: the block count (of each plane of each die) of the flash information reply;
    // -1: as many as the capacity and the spare pool need (ArrayBlocks).
    int flashBlocks = -1;
    struct BitError {
        uint32_t block = 0, page = 0, byte = 0;
    };
    std::vector<BitError> bitErrors;
    std::vector<PageChange> pageChanges;  // CHANGE<n> keys of the bench file
    RdtConfig rdt;                        // the self-test firmware's result, when the drive runs it
    DetailConfig detail;            // what a failure analysis reads after the run (sim_detail.h)
    SsdInfoConfig ssdInfo;          // what the SSD Information dialog reads (sim_ssd_info.h)
    SideToolConfig side;            // board status and assembly-check values (sim_side_tools.h)
    MaintenanceConfig maintenance;  // Clear SMART tool commands (sim_maintenance.h)
    DiagConfig diag;                // bad-block diagnosis reads (sim_diagnosis.h)
    RestoreConfig restore;          // writing a bad-block file back (sim_restore.h)
    ResultPagesConfig resultPages;  // LTS, training and PHY records (sim_result_pages.h)
    PeTestConfig peTest;            // the results of a PE test the firmware ran (sim_pe_test.h)
    // Signed firmware (sim_signed.cpp): the public keys fused into the chip (none fused: any
    // well-formed key is taken), and a status byte every signed start reports instead of the
    // check's own (0: none).
    bool keysFused = false;
    FusedKeys fusedKeys;
    uint8_t signStatus = 0;
    // Latency model (benchmarks only): every command costs this many microseconds plus its data
    // at the link speed in MB/s, slept through mp::SleepMs. 0 and 0: no latency.
    uint32_t latencyUs = 0;
    uint32_t linkMBps = 0;
    // The older controller (sim_legacy.cpp), run when the signature is an older one.
    LegacyConfig legacy;
    // What the engineering window's flash inspection finds (sim_flash_tools.cpp).
    FlashToolsConfig flashTools;
};

// ECCSTATUS of a bench drive section (sim_flash.h). false with *error set when malformed.
bool ParseFlashToolKeys(const std::string& benchFile, const std::string& section,
                        DriveConfig* config, std::string* error);

// The signing keys of a bench drive section:
//   EFUSEKEYS=<file>  the public keys fused into the chip, in the efuse key file form the
//                     station writes (a relative name is taken from the bench file's folder);
//                     without it the chip takes any well-formed key
//   SIGNSTATUS=<hex>  every signed start reports this status and starts nothing
// ERASEFAIL and BITERROR1..BITERROR8 of a bench drive section (see DriveConfig).
bool ParseEngineeringKeys(const std::string& benchFile, const std::string& section,
                          DriveConfig* config, std::string* error);
bool ParseSigningKeys(const std::string& benchFile, const std::string& section, DriveConfig* config,
                      std::string* error);

struct Fault {
    enum Kind {
        kTimeout,
        kGone,
        kCheckCondition,
        kShortTransfer,
        kBadData,
        // Sector faults act on the plain sector traffic of every transport to their LBAs, for
        // as long as the drive lives, whatever the command number.
        kCorruptSectors,  // a read returns these sectors with one byte changed
        kReadError,       // a read that touches these sectors fails (medium error)
        kDropWrites,      // writes from lba on are dropped: the drive lies about its capacity
    };
    Kind kind = kTimeout;
    uint64_t atCommand = 0;  // fires on the first command whose number is at least this
    int count = 1;           // how many commands it hits
    uint8_t opcode = 0;      // 0: any command
    uint8_t senseKey = 0, asc = 0, ascq = 0;
    uint32_t shortBytes = 0;  // bytes left untransferred
    // When set, a short read returns exactly this many bytes whatever its length (a test-board
    // port that lost its drive answers with 3).
    uint32_t returnedBytes = 0;
    uint64_t lba = 0;      // sector faults: the first LBA
    uint64_t sectors = 1;  // sector faults: how many (kDropWrites: every LBA from lba on)
    uint8_t sub = 0;       // 0: any command; else only the reply of this vendor sub-command
    int skip = 0;          // how many commands it would hit that pass untouched first
    // kBadData: what each changed byte is XORed with, and, when changedBytes is set, the bytes
    // of the reply that change (from changedFrom on) in place of its tail.
    uint8_t xorWith = 0x5A;
    uint32_t changedFrom = 0, changedBytes = 0;
    bool IsSectorFault() const { return kind >= kCorruptSectors; }
};

// A recorded command, for tests that check what reached the drive.
struct CommandRecord {
    std::vector<uint8_t> cdb;  // SCSI CDB, or the seven ATA registers for the ATA path
    bool ata = false;
    bool ext48 = false, dma = false;
    mp::DataDirection direction = mp::DataDirection::kNone;
    uint32_t length = 0;
    uint32_t timeoutSeconds = 0;
    uint8_t targetId = 0;
    std::vector<uint8_t> data;  // data-out bytes (first 1024)
};

class SimDrive {
public:
    explicit SimDrive(DriveConfig config);

    const DriveConfig& Config() const { return config_; }
    DriveConfig& MutableConfig() { return config_; }

    void Scsi(const mp::ScsiRequest& request, mp::ScsiResult* result);
    void Ata(const mp::AtaRequest& request, mp::AtaResult* result);

    // Presence: a drive that is gone answers every command with "device gone".
    bool Present() const { return present_; }
    // A drive that goes (pulled, or its power cut) ends the command it has in hand at once.
    // A drive put back is a new device to the system (a new arrival).
    void SetPresent(bool present) {
        if (!present) ++powerLosses_;
        if (present && !present_.exchange(true)) ++arrival_;
        present_ = present;
    }
    // Which arrival of the drive this is (1 for the drive present from the start): a handle
    // opened on an earlier one answers "device gone", as a kernel node of a replaced disk does.
    uint64_t Arrival() const { return arrival_.load(); }
    // A drive absent from the start has not arrived yet: its first plug is its first arrival.
    void NotArrivedYet() { arrival_ = 0; }
    // A reset with RESETRETURN took the drive away; true once, when its return is due by now.
    bool ReturnDue(uint64_t nowMs);
    // Commands held now by a drive that has stopped answering (a time-out fault).
    int SilentCommandsInHand() const { return silentInHand_.load(); }
    // How many commands the drive has left unanswered until their time-out since it was made.
    int SilentCommands() const { return silentTotal_.load(); }
    // Opens fail this many more times.
    void FailOpens(int count) { failOpens_ = count; }
    bool ConsumeOpenFailure();
    void AddFault(Fault fault);  // atCommand counts from the next command when 0
    uint64_t CommandCount() const;
    // Microseconds of modelled device time the drive has spent on commands (latency model).
    uint64_t DeviceTimeUs() const { return deviceUs_.load(); }

    // Sector store.
    bool ReadSector(uint64_t lba, uint8_t* out) const;  // false when never written
    // ReadSector under the drive's lock, for a look from another thread that is no command
    // (describing the disk, as the system reads its partition table from memory).
    bool PeekSector(uint64_t lba, uint8_t* out) const;
    // The drive keeps the sectors written to it in memory, at most kMaxStoredSectors of them
    // (128 MiB), so a bench of sixteen drives stays within a test machine's memory: a write
    // to one more sector is refused (false) and answered as a write error.
    static constexpr size_t kMaxStoredSectors = size_t{1} << 18;
    bool WriteSector(uint64_t lba, const uint8_t* data);
    size_t WrittenSectors() const;

    // The recorded commands (the last 4096).
    std::vector<CommandRecord> Commands() const;
    // Vendor command blocks of this class and sub-command the controller executed since the
    // drive was created or its record cleared (the record keeps only the last commands).
    uint64_t Executed(uint8_t cls, uint8_t sub) const;
    // A test board's lamps as the station last set them (1 = lit).
    struct BoardLamps {
        uint8_t pass = 0, fail = 0, busy = 0;
    };
    BoardLamps Lamps() const;
    void ClearCommands();

    // State persistence (stage, identity, written sectors).
    bool SaveState(const std::string& folder);
    bool LoadState(const std::string& folder);
    bool Dirty() const { return dirty_; }

    // Controller state (sim_controller.cpp).
    int Stage() const;
    void SetStage(int stage);
    void BuildFlashInfoReply(uint8_t* reply1024) const;
    std::vector<std::string> ControllerLog() const;
    // The controller's register page as F0 26 answers it, and the write-protect registers the
    // last F1 10 wrote (empty: never written).
    std::vector<uint8_t> SfrPage() const;
    std::vector<uint8_t> WproRegisters() const;
    // What a bad-block restore did to the drive (sim_restore.cpp).
    RestoreState Restore() const;
    // What the identity commands left on the drive.
    IdentityState Identity() const;
    // What the Clear SMART tool's commands left on the drive (sim_maintenance.cpp).
    MaintenanceState Maintenance() const;
    // The PHY registers behind the register window (sim_result_pages.h): the accesses so far
    // and a register's value now.
    std::vector<PhyAccess> PhyLog() const;
    uint16_t PhyRegister(uint16_t reg) const;
    // Fault injection on the system image (sim_system_pages.cpp).
    void AddPageChange(const PageChange& change);
    void ClearPageChanges();

    // The older controller's flash (sim_legacy.cpp): a copy of a page, false when erased.
    bool LegacyFlashPage(const SimFlash::Address& at, SimFlash::Page* out) const;
    // The ISP image the older controller booted, empty when it runs none.
    std::vector<uint8_t> LegacyBootedImage() const;
    // Vendor command blocks the older controller has executed since the bench was loaded.
    uint64_t LegacyCommandCount() const { return legacyCommands_.load(); }
    // The last DRAM test the older controller ran from a loaded DRAM-test image: the header
    // bytes its start command carried (11: clock and dual-DRAM bits, 18: DRAM settings, 27:
    // loop count).
    struct LegacyDramRun {
        int runs = 0;
        uint8_t byte11 = 0, byte18 = 0, byte27 = 0;
    };
    LegacyDramRun LegacyDramTest() const;
    // The pretests the older controller has started, and the parameter block of the last one.
    int LegacyPretestRuns() const;
    std::vector<uint8_t> LegacyPretestBlock() const;
    // The bad-block table the older controller took back (F1h 11h pieces), and the
    // restore's parameter byte (byte 19 of the F1h 6Bh command sector; -1: none ran).
    std::vector<uint8_t> LegacyRestoredTable(int* byte19 = nullptr) const;
    // Whether a test board's busy timer is running (F1 81 01 05), and its last value.
    bool BoardBusyTimer(int* value = nullptr) const;
    // How often the station switched a test board's port power off (F1 81 01 06).
    int PortPowerOffs() const;
    // The firmware a test board or bridge holds: its EEPROM, its SD image and the bridge's
    // serial flash (empty until first written; the flash reads FFh after its chip erase).
    std::vector<uint8_t> BoardEeprom() const;
    std::vector<uint8_t> BoardSd() const;
    std::vector<uint8_t> BridgeFlash() const;

    // Volume requests seen by the drive's handles.
    std::atomic<int> lockCalls{0}, unlockCalls{0}, dismountCalls{0}, mountQueries{0};

private:
    struct Phase;
    // Sleeps out a command's modelled time once the lock is released (latency model).
    class LatencyCharge;
    void ChargeLatency(uint32_t bytes);
    std::atomic<uint64_t> deviceUs_{0};
    uint64_t owedUs_ = 0;  // modelled time not yet slept
    std::mutex latencyLock_;
    // pendingSub: the vendor sub-command whose data-in phase this command is, 0 for none.
    bool TakeFault(uint8_t opcode, uint8_t pendingSub, Fault* out);
    void Record(CommandRecord rec, mp::DataDirection direction, const void* data, uint32_t length,
                uint32_t timeoutSeconds);
    // Standard commands; the lock is held.
    void DoScsi(const mp::ScsiRequest& request, mp::ScsiResult* result);
    void DoSectors(uint64_t lba, uint32_t count, bool write, const mp::ScsiRequest& request,
                   mp::ScsiResult* result);
    bool DoAtaRegs(const uint8_t* current, const uint8_t* previous, bool ext48,
                   mp::DataDirection dir, uint8_t* data, uint32_t length, uint8_t* statusOut);
    // Plain disk traffic with the sector faults applied; false for an unreadable sector.
    bool PlainSectors(uint64_t lba, uint32_t count, bool write, uint8_t* data);
    void Inquiry(uint8_t* out, uint32_t length, const uint8_t* cdb) const;
    void Identify(uint8_t* out512) const;
    bool BoardCommand(const uint8_t* cdb, uint8_t* data, uint32_t length);
    BoardLamps lamps_;
    // Controller hooks; the lock is held. They answer kNotMine for plain disk traffic.
    enum Answer { kNotMine, kDone, kRejected };
    bool Vendor() const;
    Answer ControllerRead(uint64_t lba, uint32_t count, uint8_t* out);
    Answer ControllerWrite(uint64_t lba, uint32_t count, const uint8_t* data);
    bool ControllerAtaVendor(const uint8_t* regs, mp::DataDirection dir, uint8_t* data,
                             uint32_t length);
    bool ControllerTestUnitReady();
    // Identity commands (sim_identity.cpp); the lock is held.
    bool Refuses(uint8_t sub) const;
    bool TcgSupported() const;
    void ShowTcgInCid(uint8_t* page, uint32_t length) const;
    bool IdentityWrite(uint8_t sub, const uint8_t* data, uint32_t length);
    bool IdentityRead(uint8_t sub, uint8_t* data);
    void OverlayIdentity(uint8_t* identify) const;
    void ApplyIdentityUpdate();
    bool EraseSystemBlock(uint16_t block);
    bool ClearSmart();
    // Clear SMART tool commands (sim_maintenance.cpp); the lock is held.
    bool ClearSmartValue(uint8_t value);
    bool DownloadMicrocodePiece(const uint8_t* regs, mp::DataDirection dir, const uint8_t* data,
                                uint32_t length);
    bool MaintenanceCommand(const uint8_t* regs, mp::DataDirection dir, uint8_t* data,
                            uint32_t length);
    void MaintenancePage(int block, int page, uint8_t* data, uint32_t length) const;
    // A reset drive answers again once its reset time (RESETMS) has passed.
    bool AwayAfterReset();
    bool SaveMaintenance(const std::string& base) const;
    void LoadMaintenance(const std::string& base);
    bool SaveIdentity(const std::string& base) const;
    void LoadIdentity(const std::string& base);
    bool Execute(uint8_t* data, uint32_t length, bool dataOut);
    // SMART attribute updates (F0 3E, byte 3 FFh) and per-chunk status reads (F0 4A) of the
    // engineering window's dialogs (sim_engineering.cpp); the lock is held.
    Answer EngineeringRead(uint8_t* data, uint32_t length);
    bool ExecuteIn(uint8_t* data, uint32_t length);
    bool ExecuteOut(const uint8_t* data, uint32_t length);
    // Device memory (F1 2B, F0 2A): writes land in the data RAM; reads of it give them back.
    bool WriteMemory(uint32_t address, const uint8_t* data, uint32_t length);
    void ReadMemory(uint32_t address, uint8_t* data, uint32_t length) const;
    // A flash page (F0 0A) outside the ISP copies; false when it names none of the array.
    bool FlashPage(uint8_t* data, uint32_t length);
    bool Activate(uint32_t address);
    // The board's drive status and the assembly check's reads (sim_side_tools.cpp); the lock
    // is held.
    bool BoardAsksRestart() const;
    bool BoardStatusQuery(const uint8_t* cdb, uint8_t* data) const;
    void BoardUnitCycle(uint8_t startStop);
    bool BoardHoldsSector(uint64_t lba) const;
    Answer AssemblyRead(uint8_t sub, uint8_t* data, uint32_t length) const;
    // The flash geometry and capacities the QC Tool check reads: flash-information bytes
    // 16..19, parameter bytes 76..79, pretest header bytes 21..24.
    void QcGeometryReply(uint8_t* reply1024) const;
    void QcCapacityParameter(uint8_t* page) const;
    void QcPretestHeader(uint8_t* header512) const;
    // Firmware stages (sim_stages.cpp): the checks of what was moved and the transitions.
    bool MoveCode(uint32_t address, const uint8_t* data, uint32_t length);
    bool StartShim(uint32_t address);
    bool StartMpPackage(uint32_t address);
    bool StartIsp(uint32_t address);
    // A signed start (F0h 66h): the package moved to address checked against the fused keys;
    // the outcome is the status byte of the next flash information (sim_signed.cpp).
    bool StartSigned(uint32_t address);
    // Stores the ISP moved into RAM as both copies; its CID block starts at RAM offset cidBlock
    // (0: the image has none).
    void StoreIspCopies(size_t cidBlock);
    bool EfuseCommand(uint8_t sub, const uint8_t* data);
    uint64_t ReportedCapacity() const;
    void IspIdentify(uint8_t* out512) const;
    void Reset(int stage);
    void FillReply(uint8_t* reply1024) const;
    // Self-test results and the stored ISP's pages (sim_rdt.cpp): kNotMine when the command
    // is not theirs.
    Answer RdtCommand(uint8_t sub, uint8_t* data, uint32_t length) const;
    // The SSD Information reads (sim_ssd_info.cpp): the IO setting page, page 2 of an info
    // block, the reply's die count, the identity text of ISP page 0 and the board's version
    // pages (kNotMine: not one of them).
    Answer SsdInfoCommand(uint8_t sub, uint8_t* data, uint32_t length) const;
    // Page 2 of an info block: the parameter image at its start, the pretest header at 2640.
    void InfoPageImage(uint8_t* data, uint32_t length) const;
    void SsdInfoReply(uint8_t* reply1024) const;
    void SsdInfoCidPage(uint8_t* data, uint32_t length) const;
    Answer TesterVersionPage(const uint8_t* cdb, uint8_t* data, uint32_t length);
    // A test board's port power and port status (sim_tester_board.cpp).
    Answer TesterPortCommand(const uint8_t* cdb, uint8_t* data, uint32_t length);
    int portStatusReads_ = 0;  // status reads since the last port power-off
    Answer TesterFirmwareCommand(const uint8_t* cdb, uint8_t* data, uint32_t length);
    Answer BridgeFlashCommand(const uint8_t* cdb, uint8_t* data, uint32_t length);
    std::vector<uint8_t> boardEeprom_, boardSd_, bridgeFlash_;
    // The parameter page (F0 04) the ISP answers.
    void ParameterImage(uint8_t* page512) const;
    Answer RetryRecord(uint8_t* data, uint32_t length) const;
    void RdtReply(uint8_t* reply1024) const;
    void RdtParameterPage(uint8_t* page512) const;
    // Bad-block diagnosis reads (sim_diagnosis.cpp): kNotMine when the command is not theirs.
    Answer DiagnosisCommand(uint8_t sub, uint8_t* data, uint32_t length);
    // The PE test's result pages and serial page (sim_pe_test.cpp): kNotMine when not theirs.
    Answer PeTestCommand(uint8_t sub, uint8_t* data, uint32_t length);
    void PeTestReply(uint8_t* reply1024) const;
    void DiagnosisReply(uint8_t* reply1024) const;
    void DiagnosisParameterPage(uint8_t* page512) const;
    // Writing a bad-block file back (sim_restore.cpp): kNotMine when the command is not theirs.
    Answer RestoreCommand(uint8_t* data, uint32_t length, bool dataOut);
    bool RestoreBoardCommand(const uint8_t* cdb, uint32_t length);
    void RestoreReply(uint8_t* reply1024) const;
    // The check read that closes a refused MP ISP start fails (once).
    bool RestoreCheckReadFails(uint64_t lba, uint32_t count);
    bool SaveRestore(const std::string& base) const;
    void LoadRestore(const std::string& base);
    // Data page `page` (1..) and plane of ISP copy block `block`; false when it is none.
    bool IspCopyPage(int block, int page, int plane, uint8_t* data, uint32_t length) const;
    // What a failure analysis reads after the run (sim_detail.cpp): kNotMine when the command
    // is not one of them.
    Answer DetailRead(uint8_t sub, uint8_t* data, uint32_t length);
    void DetailReply(uint8_t* reply1024) const;
    void DetailParameterPage(uint8_t* page512) const;
    void DetailMemory(uint32_t address, uint8_t* data, uint32_t length) const;
    // The information pages' records (sim_result_pages.cpp): kNotMine when not theirs.
    Answer ResultPageRead(uint8_t sub, uint8_t* data, uint32_t length);
    Answer ResultPageWrite(const uint8_t* data, uint32_t length);
    bool WindowCommandFails();
    // Page programs, reads, erases and memory writes of the engineering console on the flash
    // array (sim_engineering.cpp): kNotMine when the command is not theirs.
    Answer FlashArrayCommand(uint8_t* data, uint32_t length, bool dataOut);
    // The engineering window's inspection and TLC commands (sim_flash_tools.cpp): spare reads
    // (F0 33), chunk ECC status reads, the TLC table (F0 22) and word-line programs; kNotMine
    // when the command is not theirs. The spare sector a page program leaves, the erase-count
    // list (F0 06) and the counters and fields of the flash information and parameter page.
    Answer FlashToolsCommand(uint8_t* data, uint32_t length, bool dataOut);
    std::vector<uint8_t> ProgramSpare(uint32_t block, uint32_t page, uint32_t unit);
    void EraseCountList(uint8_t* data, uint32_t length) const;
    void FlashToolsReply(uint8_t* reply1024) const;
    void FlashToolsParameterPage(uint8_t* page512) const;
    void TlcTable(uint8_t* table4096) const;
    uint32_t FirstTlcBlock() const;
    Answer RefusedByBench();
    void Log(const std::string& line);
    // The older controller (sim_legacy.cpp); the lock is held.
    bool Legacy() const;
    bool LegacyExecute(uint8_t* data, uint32_t length, bool dataOut);
    bool LegacyRead(uint8_t sub, uint8_t* data, uint32_t length);
    bool LegacyReadAnswer(uint8_t sub, uint8_t* data, uint32_t length);
    bool LegacyFlashReadChanges(const SimFlash::Address& at, size_t offset, uint8_t* data,
                                uint32_t length) const;
    int LegacyDataUnitIndex(const SimFlash::Address& at) const;
    bool LegacyWrite(uint8_t sub, const uint8_t* data, uint32_t length);
    bool LegacyProgram(const uint8_t* data, uint32_t length);
    bool LegacyStart();
    void LegacyReset(bool toRom);
    bool LegacyBoot(std::vector<uint8_t>* image) const;
    void LegacyReply(uint8_t* reply1024) const;
    void LegacyInfoPage(uint8_t* page512) const;
    bool LegacyBoardReady(uint8_t* data, uint32_t length) const;
    bool LegacyDataUnit(uint32_t block, int index, SimFlash::Address* at) const;
    bool LegacySpareRead(uint8_t* data, uint32_t length);
    bool LegacyClearSmart(uint32_t length);
    // The reads the older engine's QC makes (sim_legacy_qc_reads.cpp): the SMART data page, and the
    // bench's changes applied to what a read answers.
    bool LegacySmartRead(uint8_t* data, uint32_t length);
    void LegacyQcChanges(uint8_t sub, uint8_t* data, uint32_t length) const;
    // The RDT reads of a drive whose ISP runs: true when handled, *ok the command's outcome.
    bool LegacyRdtRead(uint8_t sub, uint8_t* data, uint32_t length, bool* ok);
    bool LegacyEccRead(uint8_t sub, uint8_t* data, uint32_t length, bool* ok);
    bool LegacyRestoreWrite(uint8_t sub, const uint8_t* data, uint32_t length);
    std::vector<uint8_t> legacyRestored_;
    int legacyRestoreByte19_ = -1;
    uint8_t legacyRestoreBit_ = 0;
    void LegacyStoreIsp(const std::vector<uint8_t>& image);
    bool SaveLegacy(const std::string& base) const;
    void LoadLegacy(const std::string& base);
    // The system image the firmware stages leave (sim_system_pages.cpp): the MP parameter area
    // of the MP package, the CID block of the stored ISP, and the pages built from them.
    void CaptureMpArea(size_t areaOffset);
    void CaptureCidBlock(size_t start);
    uint64_t UserCapacity(uint64_t configured) const;
    const std::vector<uint8_t>& CidBlockBytes() const;
    void SystemParameterPage(uint8_t* page512) const;
    void SystemBlockPage(int block, int page, uint8_t* data, uint32_t length) const;
    void SystemIdentify(uint8_t* identify512) const;
    void ApplyPageChanges(PageChange::Page page, uint8_t* data, uint32_t length) const;
    bool SaveSystemPages(const std::string& base) const;
    void LoadSystemPages(const std::string& base);

    using SectorStore = std::map<uint64_t, SharedSector>;
    // The sector at lba through a cursor: *at is the first stored sector at or after lba and is
    // left at the first one after it, so the sectors of one transfer take one tree search.
    void ReadSectorAt(SectorStore::const_iterator* at, uint64_t lba, uint8_t* out) const;
    bool WriteSectorAt(SectorStore::iterator* at, uint64_t lba, const uint8_t* data);

    DriveConfig config_;
    mutable std::mutex lock_;
    std::atomic<bool> present_{true};
    std::atomic<uint64_t> arrival_{1};
    std::atomic<uint64_t> returnAtMs_{0};  // a reset's return is due then, 0: none
    std::atomic<int> powerLosses_{0};      // pulled or powered off, counted
    std::atomic<int> silentInHand_{0};     // commands a silent drive holds
    std::atomic<int> silentTotal_{0};      // commands it ever held
    // Holds a command of a drive that has stopped answering for its time-out; true when the
    // drive lost its power meanwhile.
    bool HoldSilentCommand(uint32_t timeoutSeconds);
    std::atomic<int> failOpens_{0};
    uint64_t commands_ = 0;
    std::vector<Fault> faults_;
    SectorStore store_;  // written sectors, content shared (sector_pool.h)
    std::deque<CommandRecord> records_;
    std::map<uint16_t, uint64_t> executed_;
    bool dirty_ = false;

    // Controller.
    int stage_ = 0;
    int armStep_ = 0;  // how far the guard sequence got
    bool armed_ = false;
    bool haveBlock_ = false;  // a command block waits for its data phase
    uint8_t block_[512] = {};
    int notReadyTries_ = 0;
    int portPowerOffs_ = 0;
    int boardCycles_ = 0;  // stop/start cycles the board has run
    bool boardStopped_ = false;
    std::deque<std::string> log_;
    int diagFailCount_ = 0;  // answered reads of DIAGFAILAFTER's sub-command
    IdentityState identity_;
    uint8_t psidStatus_ = 0;  // status byte 480 after a PSID/MSID write
    bool productFlag_ = false;
    bool pretestDone_ = false;
    bool flashReset_ = false;                // the flash had its hard reset (F0 C2) since power-on
    bool ispStored_ = false;                 // ISP copies written to flash: a reset runs the ISP
    uint32_t moveStart_ = 0, moveNext_ = 0;  // the code image being moved into RAM
    uint32_t moveBytes_ = 0;
    std::vector<uint8_t> ram_;          // the bytes moved since moveStart_
    uint8_t ispCopies_ = 0;             // stored ISP copies: bit 0 copy 0, bit 1 copy 1
    uint64_t mpCapacity_ = 0;           // capacity the MP package's parameter area sets
    uint64_t ispCapacity_ = 0;          // capacity the stored ISP reports, 0: the bench's
    std::vector<uint8_t> ispFlash_;     // the ISP image the stored copies hold
    std::vector<uint8_t> ispIdentify_;  // IDENTIFY block of the stored ISP, empty: none
    std::vector<uint8_t> mpArea_;       // MP parameter area the last MP package carried
    std::vector<uint8_t> cidImage_;     // CID block of the stored ISP, empty: none
    int dramByte_ = -1;  // parameter byte 12 a signed MP start's DRAM header set, -1: none
    bool keyLoaded_ = false, efuseWritten_ = false;
    bool away_ = false;       // reset: gone until TEST UNIT READY finds it back
    uint64_t resetAtMs_ = 0;  // when the last reset sent the drive away
    MaintenanceState maintenance_;
    int flashIdRefused_ = 0;           // flash-information reads refused so far (FLASHIDFAILS)
    std::vector<uint8_t> sram_;        // the controller's data RAM (F1 2B), empty: never written
    std::vector<uint8_t> vendorArea_;  // what the last F1 F1 wrote; F0 F0 reads it back
    std::vector<uint8_t> wpro_;        // what the last F1 10 wrote
    void FillSfrPage(uint8_t* out512) const;
    PhyRegisterFile phy_;            // the register window and the PHY registers behind it
    uint8_t signedStatus_ = 0;       // status byte 480 after a signed start
    uint8_t headerSerial_[20] = {};  // identity the signed pretest's header gave
    uint8_t headerModel_[40] = {};
    uint64_t hostSectors_ = 0;  // sectors the host wrote since power-on
    uint32_t programs_ = 0;     // page programs since power-on (the spare's sequence number)
    // The older controller.
    SimFlash flash_;
    std::vector<uint8_t> legacyRam_;  // the MPISP body loaded so far
    uint32_t legacyLoadAddress_ = 0;
    std::vector<uint8_t> legacyBooted_;  // the ISP image running, empty: none
    std::map<uint8_t, int> legacySubCounts_;
    int legacyPrograms_ = 0;
    // The register at 5000000Ch; bit 6 of its first byte: the next jump goes to ROM code.
    uint8_t legacyRegister_[512] = {};
    std::atomic<uint64_t> legacyCommands_{0};
    bool legacyCheckRead_ = false;  // a reset still answers its command's check read
    LegacyDramRun legacyDram_;
    uint8_t legacyDramResult_ = 0;  // reply byte 1 once a DRAM test ran
    // The pretest (sim_legacy_pretest.cpp).
    bool LegacyPretestStart(uint32_t address);
    void LegacyPretestReply(uint8_t* reply1024) const;
    bool LegacyPretestBoardCommand(const uint8_t* cdb, uint32_t length);
    bool LegacyPretestBridgeCommand(const uint8_t* cdb);
    bool LegacyPretestMemory(uint32_t address, uint8_t* data, uint32_t length) const;
    int legacyPretestRuns_ = 0;
    int64_t legacyPretestEndsMs_ = 0;
    std::vector<uint8_t> legacyPretestBlock_;
    bool legacyBridgeFfIds_ = false;
    bool busyTimer_ = false;
    int busyTimerValue_ = 0;
    // Per block since its erase: the data-carrying writes and the image's page count (0:
    // unknown), so each program's buffer slot can be checked.
    struct LegacyBlockWrites {
        int writes = 0, pages = 0;
    };
    std::map<uint16_t, LegacyBlockWrites> legacyBlockWrites_;
    RestoreState restore_;
    bool restoreStarted_ = false;
    bool restoreStartRefused_ = false;  // the next check read of the command fails
};

}  // namespace sim
