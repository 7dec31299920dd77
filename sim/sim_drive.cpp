/*
 * Answers SCSI and ATA requests as a simulated drive, directly or behind a board or bridge. Scsi
 * and Ata each take lock_, count and record the command, check that the drive is present, let a
 * planned fault step in, and then dispatch. SAT pass-through commands in DoScsi and direct ATA
 * requests meet in DoAtaRegs, so both give the same drive answers. Sector transfers are offered to
 * ControllerRead or ControllerWrite first; those answered kNotMine go through PlainSectors to the
 * sparse store_. Helpers that touch shared state without locking, such as TakeFault, Record and
 * ReadSector, rely on the caller holding lock_. SaveState and LoadState carry the stage, tables
 * and written sectors between runs.
 */
#include "sim/sim_drive.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/profile.h"
#include "sim/firmware_pieces.h"

namespace sim {

namespace {

// Upper limit of the command log; Record drops the oldest entry to make room, so a long run keeps
// its latest 4096 commands.
constexpr size_t kMaxRecords = 4096;

// Fixed-format sense (0x70) under CHECK CONDITION status. callOk is true because the transport
// worked and it is the drive that refuses; callers must look at scsiStatus as well. Byte 7 counts
// the bytes after it, so 8 + 10 gives the length of 18.
void SetFixedSense(mp::ScsiResult* r, uint8_t key, uint8_t asc, uint8_t ascq) {
    r->callOk = true;
    r->scsiStatus = 2;
    std::memset(r->sense, 0, sizeof(r->sense));
    r->sense[0] = 0x70;
    r->sense[2] = key;
    r->sense[7] = 10;
    r->sense[12] = asc;
    r->sense[13] = ascq;
    r->senseLength = 18;
}

// CK_COND answer of a SAT layer: descriptor sense with the ATA status return descriptor.
void SetAtaReturnSense(mp::ScsiResult* r, uint8_t error, uint8_t status, const uint8_t* regs) {
    // regs uses the order of the ATA request: features, count, three LBA bytes, device, command.
    // The descriptor takes regs[1] to regs[5], while error and status come from the separate
    // arguments.
    r->callOk = true;
    r->scsiStatus = 2;
    std::memset(r->sense, 0, sizeof(r->sense));
    r->sense[0] = 0x72;
    r->sense[1] = 0x01;  // RECOVERED ERROR
    r->sense[2] = 0x00;
    r->sense[3] = 0x1D;  // ATA PASS-THROUGH INFORMATION AVAILABLE
    // 14 bytes follow the 8-byte header, which makes senseLength 22. The descriptor's own length
    // byte is 12 because it leaves out its first two bytes.
    r->sense[7] = 14;
    uint8_t* d = r->sense + 8;
    d[0] = 0x09;
    d[1] = 12;
    d[3] = error;
    d[5] = regs[1];
    d[7] = regs[2];
    d[9] = regs[3];
    d[11] = regs[4];
    d[12] = regs[5];
    d[13] = status;
    r->senseLength = 22;
}

// Space-padded and without a terminating zero; longer text is cut at width. The caller provides
// width writable bytes.
void PutText(uint8_t* out, const std::string& text, size_t width) {
    std::memset(out, ' ', width);
    std::memcpy(out, text.data(), std::min(width, text.size()));
}

// ATA strings hold the first character of each pair in the high byte of a little-endian word, so
// neighbours are swapped after padding: "ABC" in width 4 becomes "BA C".
void PutAtaString(uint8_t* out, const std::string& text, size_t width) {
    PutText(out, text, width);
    for (size_t i = 0; i + 1 < width; i += 2) std::swap(out[i], out[i + 1]);
}

// Big-endian read of n bytes, 8 at most: 00 00 01 2C gives 300.
uint64_t ReadBE(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

// The parameter has been moved into config_ by the time the body runs, so the body must read
// config_ and not config.
SimDrive::SimDrive(DriveConfig config) : config_(std::move(config)) {
    stage_ = config_.startStage;
    // A drive that powers up in ISP has its ISP stored.
    ispStored_ = stage_ == 2 || stage_ == 4;
    ispCopies_ = ispStored_ ? 3 : 0;
    // An older controller that powers up in ISP holds the generator's ISP image.
    if (Legacy() && stage_ == 2)
        LegacyStoreIsp(mpsim::MakeLegacyIspImage(0x24000, config_.capacity));
}

SimDrive::BoardLamps SimDrive::Lamps() const {
    std::lock_guard<std::mutex> g(lock_);
    return lamps_;
}

// Uses up one planned open failure. A failed exchange reloads n, so openers racing on several
// threads each take a different one and the counter never drops below zero: with 2 planned, two
// calls return true and the next returns false.
bool SimDrive::ConsumeOpenFailure() {
    int n = failOpens_.load();
    while (n > 0)
        if (failOpens_.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

// atCommand 0 means the next command: Scsi and Ata raise commands_ before TakeFault compares, so
// commands_ + 1 is the number that command will have.
void SimDrive::AddFault(Fault fault) {
    std::lock_guard<std::mutex> g(lock_);
    if (fault.atCommand == 0) fault.atCommand = commands_ + 1;
    faults_.push_back(fault);
}

// Includes commands sent while the drive was absent and those ended by a fault, since counting
// comes before either check.
uint64_t SimDrive::CommandCount() const {
    std::lock_guard<std::mutex> g(lock_);
    return commands_;
}

// Finds the first planned fault that applies to this command and uses up one of its count. Faults
// are tried in the order they were added, and commands_ must already include the current command.
bool SimDrive::TakeFault(uint8_t opcode, uint8_t pendingSub, Fault* out) {
    for (auto& f : faults_) {
        if (f.IsSectorFault() || f.count <= 0 || commands_ < f.atCommand) continue;
        // Zero in opcode or sub matches any command. A fault with sub set needs a matching
        // pendingSub, so it cannot hit an ATA request, for which Ata passes 0.
        if (f.opcode && f.opcode != opcode) continue;
        if (f.sub && f.sub != pendingSub) continue;
        // Only matching commands use up skip: with skip 2 and count 1 the first two matches pass
        // and the third fails. A fault still skipping does not keep later entries of the list from
        // matching.
        if (f.skip > 0) {
            --f.skip;
            continue;
        }
        --f.count;
        *out = f;
        return true;
    }
    return false;
}

// Called before the command runs, so the log also shows commands that fail or meet an absent
// drive.
void SimDrive::Record(CommandRecord rec, mp::DataDirection direction, const void* data,
                      uint32_t length, uint32_t timeoutSeconds) {
    rec.direction = direction;
    rec.length = length;
    rec.timeoutSeconds = timeoutSeconds;
    // Only data-out is copied, because a data-in buffer holds nothing from the drive yet. At most
    // 1024 bytes are kept, while rec.length holds the full transfer length.
    if (direction == mp::DataDirection::kOut && data)
        rec.data.assign(static_cast<const uint8_t*>(data),
                        static_cast<const uint8_t*>(data) + std::min<uint32_t>(length, 1024));
    if (records_.size() >= kMaxRecords) records_.pop_front();
    records_.push_back(std::move(rec));
}

std::vector<CommandRecord> SimDrive::Commands() const {
    std::lock_guard<std::mutex> g(lock_);
    return std::vector<CommandRecord>(records_.begin(), records_.end());
}

// commands_ is left alone, so CommandCount and the atCommand numbers of waiting faults stay valid
// after the log is cleared.
void SimDrive::ClearCommands() {
    std::lock_guard<std::mutex> g(lock_);
    records_.clear();
    executed_.clear();
}

uint64_t SimDrive::Executed(uint8_t cls, uint8_t sub) const {
    std::lock_guard<std::mutex> g(lock_);
    // The key holds the class in the high byte and the sub-command in the low byte: F0 and 04 give
    // 0xF004.
    auto it = executed_.find(uint16_t(cls << 8 | sub));
    return it == executed_.end() ? 0 : it->second;
}

// The result tells whether the sector was ever stored; out is filled either way, with zeros for a
// sector that was not. Needs lock_ held, and PeekSector is the form that takes it.
bool SimDrive::ReadSector(uint64_t lba, uint8_t* out) const {
    auto at = store_.lower_bound(lba);
    const bool written = at != store_.end() && at->first == lba;
    ReadSectorAt(&at, lba, out);
    return written;
}

// The cursor must stand on the first stored sector at or after lba. It moves only when that sector
// is consumed: with 5 and 7 stored, reading 5 to 7 copies 5 and steps to 7, returns zeros for 6
// without moving, then copies 7.
void SimDrive::ReadSectorAt(SectorStore::const_iterator* at, uint64_t lba, uint8_t* out) const {
    if (*at == store_.end() || (*at)->first != lba) {
        std::memset(out, 0, 512);
        return;
    }
    std::memcpy(out, (*at)->second->data(), 512);
    ++*at;
}

bool SimDrive::PeekSector(uint64_t lba, uint8_t* out) const {
    std::lock_guard<std::mutex> g(lock_);
    return ReadSector(lba, out);
}

bool SimDrive::WriteSector(uint64_t lba, const uint8_t* data) {
    auto at = store_.lower_bound(lba);
    return WriteSectorAt(&at, lba, data);
}

// Same cursor rule as ReadSectorAt: on entry it is the first stored sector at or after lba, and on
// success it is the first one after lba. Callers can therefore write consecutive sectors with a
// single search.
bool SimDrive::WriteSectorAt(SectorStore::iterator* at, uint64_t lba, const uint8_t* data) {
    const bool stored = *at != store_.end() && (*at)->first == lba;
    // The limit stops only new sectors; one already stored can still be rewritten when the store
    // is full. The check comes before dirty_ is set, so a refused write does not mark the state as
    // changed.
    if (!stored && store_.size() >= kMaxStoredSectors) return false;
    dirty_ = true;
    if (!stored) {
        // Inserted before the cursor, which stays on the next stored sector.
        store_.emplace_hint(*at, lba, InternSector(data));
        return true;
    }
    // Rewriting a sector with what it holds (a copy-compare pass, a table written again) needs
    // no new content.
    if (std::memcmp((*at)->second->data(), data, 512) != 0) (*at)->second = InternSector(data);
    ++*at;
    return true;
}

size_t SimDrive::WrittenSectors() const {
    std::lock_guard<std::mutex> g(lock_);
    return store_.size();
}

// Declared before the command's lock so that its sleep runs after the lock is released.
class SimDrive::LatencyCharge {
public:
    // Charges the requested length when the scope ends, so every return path of Scsi and Ata pays,
    // including refusals and time-outs.
    LatencyCharge(SimDrive* drive, uint32_t bytes) : drive_(drive), bytes_(bytes) {}
    ~LatencyCharge() { drive_->ChargeLatency(bytes_); }

private:
    SimDrive* drive_;
    uint32_t bytes_;
};

// Adds the cost of one command to a running debt and sleeps once the debt reaches 10 ms. With
// latencyUs 100 and linkMBps 500, a 65536-byte transfer costs 100 + 131 = 231 microseconds, so the
// 44th such command brings the debt to 10164, sleeps 10 ms and carries 164 over.
void SimDrive::ChargeLatency(uint32_t bytes) {
    if (config_.latencyUs == 0 && config_.linkMBps == 0) return;
    // MB/s is bytes per microsecond.
    const uint64_t us =
        config_.latencyUs + (config_.linkMBps ? uint64_t(bytes) / config_.linkMBps : 0);
    deviceUs_ += us;
    uint32_t sleepMs = 0;
    {
        std::lock_guard<std::mutex> hold(latencyLock_);
        // Sleeping in 10 ms pieces keeps the sleeps' own overrun to about 1 per cent.
        owedUs_ += us;
        if (owedUs_ >= 10000) {
            sleepMs = static_cast<uint32_t>(owedUs_ / 1000);
            owedUs_ %= 1000;
        }
    }
    // Sleeps after latencyLock_ is released, so other threads can add their own debt meanwhile.
    if (sleepMs) mp::SleepMs(sleepMs);
}

// Returns true if the drive lost power while the command hung and false if the time-out simply ran
// out. The caller must have released lock_, because it is taken here for the log line and would
// otherwise deadlock.
bool SimDrive::HoldSilentCommand(uint32_t timeoutSeconds) {
    // The command's time-out passes on the station's clock, in slices, so that a drive that
    // loses power meanwhile ends the command as a real link does: the device is gone.
    constexpr uint64_t kSliceMs = 50;
    // Comparing the loss counter as well as present_ catches a drive that lost power and came back
    // within one slice.
    const int losses = powerLosses_.load();
    const uint64_t deadline = mp::TickMs() + uint64_t(timeoutSeconds) * 1000u;
    ++silentInHand_;
    ++silentTotal_;
    bool lost = false;
    for (;;) {
        if (!present_ || powerLosses_.load() != losses) {
            lost = true;
            break;
        }
        const uint64_t now = mp::TickMs();
        if (now >= deadline) break;
        // The last slice is shortened to what is left: with 20 ms to go it sleeps 20 and not 50,
        // so the time-out is not overrun by a whole slice.
        mp::SleepMs(static_cast<uint32_t>(std::min(deadline - now, kSliceMs)));
    }
    --silentInHand_;
    if (lost) {
        std::lock_guard<std::mutex> g(lock_);
        Log("power lost: the command in hand ends");
    }
    return lost;
}

// Entry for SCSI requests. Faults that end the command return before DoScsi, so the drive's state
// is as if the command had not run; a short or bad transfer runs it first and then spoils the
// reply.
void SimDrive::Scsi(const mp::ScsiRequest& request, mp::ScsiResult* result) {
    *result = mp::ScsiResult{};
    LatencyCharge charge(this, request.length);
    std::unique_lock<std::mutex> g(lock_);
    ++commands_;
    CommandRecord rec;
    rec.cdb.assign(request.cdb, request.cdb + request.cdbLength);
    rec.targetId = request.targetId;
    Record(rec, request.direction, request.data, request.length, request.timeoutSeconds);
    if (!present_) {
        result->error = mp::kErrDeviceGone;
        return;
    }
    Fault f;
    const uint8_t opcode = request.cdbLength ? request.cdb[0] : 0;
    // With a command block waiting, a data-in transfer is that command's reply.
    const uint8_t pendingSub =
        haveBlock_ && request.direction == mp::DataDirection::kIn ? block_[1] : 0;
    if (TakeFault(opcode, pendingSub, &f)) {
        switch (f.kind) {
            case Fault::kTimeout:
                // Released for the whole wait, so other threads can still query the drive, and
                // because HoldSilentCommand locks it again itself.
                g.unlock();
                result->error = HoldSilentCommand(request.timeoutSeconds) ? mp::kErrDeviceGone
                                                                          : mp::kErrTimeout;
                return;
            case Fault::kGone:
                // Stays in force after this command: later requests end at the presence check
                // until present_ is set again.
                present_ = false;
                result->error = mp::kErrDeviceGone;
                return;
            case Fault::kCheckCondition:
                SetFixedSense(result, f.senseKey, f.asc, f.ascq);
                return;
            case Fault::kShortTransfer:
            case Fault::kBadData: {
                const bool in =
                    request.direction == mp::DataDirection::kIn && request.data && request.length;
                // Bytes affected at the end of the reply. returnedBytes says how much arrives: 512
                // of 4096 gives a cut of 3584. Otherwise shortBytes says how much is lost, or 512
                // if that is zero too. Both are held to the request length, so end - cut never
                // falls before the buffer.
                const uint32_t cut =
                    !in ? 0
                    : f.returnedBytes
                        ? request.length - std::min(f.returnedBytes, request.length)
                        : std::min(f.shortBytes ? f.shortBytes : 512u, request.length);
                uint8_t* end = in ? static_cast<uint8_t*>(request.data) + request.length : nullptr;
                // Bytes that never arrive leave the caller's buffer as it was.
                std::vector<uint8_t> untouched;
                // Must be saved before DoScsi overwrites the buffer; the old tail is put back
                // afterwards.
                if (in && f.kind == Fault::kShortTransfer) untouched.assign(end - cut, end);
                DoScsi(request, result);
                // Without data-in there is nothing to shorten or change. The command runs
                // normally, though TakeFault has already used up one count of the fault.
                if (!in) return;
                if (f.kind == Fault::kShortTransfer) {
                    std::copy(untouched.begin(), untouched.end(), end - cut);
                    result->residual = cut;
                } else {
                    uint8_t* first = end - cut;
                    uint8_t* last = end;
                    // An explicit range replaces the default tail. Both ends are clamped to the
                    // request, so changedFrom 500 with changedBytes 100 in a 512-byte reply
                    // changes only bytes 500 to 511.
                    if (f.changedBytes) {
                        uint8_t* begin = static_cast<uint8_t*>(request.data);
                        first = begin + std::min(f.changedFrom, request.length);
                        last = begin + std::min(f.changedFrom + f.changedBytes, request.length);
                    }
                    for (uint8_t* p = first; p < last; ++p) *p ^= f.xorWith;
                }
                return;
            }
            default:  // sector faults act in PlainSectors; TakeFault never returns them
                break;
        }
    }
    DoScsi(request, result);
}

void SimDrive::Inquiry(uint8_t* out, uint32_t length, const uint8_t* cdb) const {
    // At least 96 bytes are built even for a shorter request, so the fixed offsets below stay
    // inside the vector; only length bytes are copied out.
    std::vector<uint8_t> reply(std::max<uint32_t>(length, 96), 0);
    reply[2] = 0x06;
    reply[3] = 0x02;
    reply[4] = 91;
    reply[7] = 0x02;
    PutText(reply.data() + 8, "ATA", 8);
    PutText(reply.data() + 16, config_.model, 16);
    PutText(reply.data() + 32, config_.firmware, 4);
    if (config_.attach == Attach::kBoard || config_.attach == Attach::kLed) {
        // The maker's boards put their prefix where the flags usually are.
        std::memcpy(reply.data() + 5, "tyx", 3);
        if (config_.attach == Attach::kLed) {
            std::memcpy(reply.data() + 12, "RD3", 3);
            std::memcpy(reply.data() + 16, "LED", 3);
        }
    }
    if (config_.attach == Attach::kBridge && cdb[3] == 0x55 && cdb[4] == 0x2E) {
        // The bridge's own identification page.
        std::memcpy(reply.data() + 8, "Genesys", 7);
        reply[32] = 'R';
        reply[44] = 'H';
    }
    std::memcpy(out, reply.data(), length);
}

// Returns false for a command this attachment does not know, which DoScsi turns into ILLEGAL
// REQUEST. The order matters: commands with no data or a short reply must be handled before the
// 512-byte check, which refuses everything that small.
bool SimDrive::BoardCommand(const uint8_t* cdb, uint8_t* data, uint32_t length) {
    const DriveConfig& c = config_;
    if (c.attach == Attach::kBoard && !RestoreBoardCommand(cdb, length)) return false;
    if (c.attach == Attach::kBoard && cdb[0] == 0xF0 && cdb[1] == 0x89)
        return LegacyPretestBoardCommand(cdb, length);
    if (c.attach == Attach::kBoard && cdb[0] == 0xF1 && cdb[1] == 0x81 && cdb[2] == 0x01 &&
        cdb[3] == 0x05 && length == 0) {  // the busy timer
        busyTimer_ = cdb[4] != 0;
        // High byte first: 01 2C stores 300.
        busyTimerValue_ = cdb[5] << 8 | cdb[6];
        return true;
    }
    // Commands without data: a test board's lamps (F1 81 01 04 with the pass, fail and busy lamp
    // in bytes 4 to 6) and the unit's power-off after an eject (F0 84).
    if (c.attach == Attach::kBoard && cdb[0] == 0xF1 && cdb[1] == 0x81 && cdb[2] == 0x01 &&
        cdb[3] == 0x04 && length == 0) {
        lamps_ = BoardLamps{cdb[4], cdb[5], cdb[6]};
        return true;
    }
    if ((c.attach == Attach::kBoard || c.attach == Attach::kBridge) && cdb[0] == 0xF0 &&
        cdb[1] == 0x84 && length == 0)
        return true;
    // The board's readiness, in a reply of any length.
    if (c.attach == Attach::kBoard && cdb[0] == 0xF8 && cdb[1] == 0x00 && length < 512 && data)
        return LegacyBoardReady(data, length);
    // kNotMine passes the command on to the checks below; any other answer settles it here, with
    // kDone as the only success.
    if (const Answer a = TesterPortCommand(cdb, data, length); a != kNotMine) return a == kDone;
    if (length < 512 || !data) return false;
    // The replies below set only a few bytes and rely on the rest being zero.
    std::memset(data, 0, length);
    if (BoardStatusQuery(cdb, data)) return true;
    if (const Answer a = TesterVersionPage(cdb, data, length); a != kNotMine) return a == kDone;
    if (c.attach == Attach::kBoard && cdb[0] == 0xF0 && cdb[1] == 0x83 && c.boardKind == 0) {
        data[12] = c.slotFilled ? 1 : 0;
        data[26] = c.needsRestart ? 0 : 1;
        data[29] = static_cast<uint8_t>(c.port);
        data[30] = 0x55;
        data[31] = 0xAA;
        return true;
    }
    if (c.attach == Attach::kBoard && cdb[0] == 0xF0 && cdb[1] == 0x02) {
        data[497] = c.fastIo ? 8 : 0;
        data[511] = c.featureByte ? 1 : 0;
        return true;
    }
    if (c.attach == Attach::kBoard && cdb[0] == 0xF8 && cdb[1] == 0x00)
        return LegacyBoardReady(data, length);
    if (c.attach == Attach::kBridge && cdb[0] == 0xF8 && cdb[1] == 0xFF) {
        // The bridge's reply counts ports from 0, while the board's reply above gives c.port
        // unchanged. The slot flag is also inverted: 0 in byte 36 means filled, where the board
        // puts 1 in byte 12.
        data[0] = static_cast<uint8_t>(c.port - 1);
        data[8] = c.needsRestart ? 0 : 1;
        data[36] = c.slotFilled ? 0 : 1;
        std::memcpy(data + 128, "TYX", 3);
        return true;
    }
    return false;
}

void SimDrive::Identify(uint8_t* out) const {
    // A drive running the ISP that the station downloaded answers with that image's identity.
    if ((stage_ == 2 || stage_ == 4) && ispIdentify_.size() == 512) {
        IspIdentify(out);
        return;
    }
    std::memset(out, 0, 512);
    PutAtaString(out + 20, config_.serial, 20);
    PutAtaString(out + 46, config_.firmware, 8);
    PutAtaString(out + 54, config_.model, 40);
    // idCapacity, if set, replaces only the size reported here; the bounds checks of sector
    // commands keep using config_.capacity.
    const uint64_t cap = config_.idCapacity ? config_.idCapacity : ReportedCapacity();
    // Words 60 and 61 can hold only a 28-bit count, so a larger drive shows 0x0FFFFFFF (268435455)
    // there and its real size in words 100 to 103. A drive of 500118192 sectors is such a case.
    const uint32_t cap28 = cap > 0x0FFFFFFF ? 0x0FFFFFFF : static_cast<uint32_t>(cap);
    out[120] = cap28 & 0xFF;
    out[121] = (cap28 >> 8) & 0xFF;
    out[122] = (cap28 >> 16) & 0xFF;
    out[123] = (cap28 >> 24) & 0xFF;
    for (int i = 0; i < 8; ++i) out[200 + i] = (cap >> (8 * i)) & 0xFF;
    // The interface and feature words of a SATA SSD (word 83: 48-bit addressing), as the bench
    // sets them.
    for (int w : {76, 77, 78, 79, 82, 83, 84, 85, 86, 87, 88, 128, 222}) {
        const auto set = config_.idWords.find(w);
        const uint16_t value = set != config_.idWords.end() ? set->second : DefaultIdentifyWord(w);
        out[2 * w] = value & 0xFF;
        out[2 * w + 1] = value >> 8;
    }
}

// Common path of the READ and WRITE commands with 10- and 16-byte CDBs. Refusals are told apart by
// sense: 05/21 for a range past the capacity, 05/24 for a length that does not match the count,
// 05/26 for a transfer the controller rejects.
void SimDrive::DoSectors(uint64_t lba, uint32_t count, bool write, const mp::ScsiRequest& request,
                         mp::ScsiResult* result) {
    if (count && lba + count > config_.capacity) {
        SetFixedSense(result, 0x05, 0x21, 0x00);
        return;
    }
    if (static_cast<uint64_t>(count) * 512 != request.length) {
        SetFixedSense(result, 0x05, 0x24, 0x00);
        return;
    }
    if (!write && BoardHoldsSector(lba)) {
        SetFixedSense(result, 0x02, 0x04, 0x01);  // the drive behind the board waits for a restart
        return;
    }
    auto* data = static_cast<uint8_t*>(request.data);
    // The controller sees the transfer first, since some sector addresses carry its own commands.
    // kNotMine leaves it to the plain store, and any other answer except kRejected counts as done.
    const Answer a = write ? ControllerWrite(lba, count, data) : ControllerRead(lba, count, data);
    if (a == kRejected) {
        SetFixedSense(result, 0x05, 0x26, 0x00);
        return;
    }
    if (a == kNotMine && !PlainSectors(lba, count, write, data)) {
        // MEDIUM ERROR: unrecovered read error, or a write the drive's memory cannot hold.
        SetFixedSense(result, 0x03, write ? 0x0C : 0x11, 0x00);
        return;
    }
    result->callOk = true;
}

// Moves plain sectors between data and store_ under the sector faults, which act by address and
// are not used up here. A failure returns at once, so sectors before the failing one have already
// been transferred.
bool SimDrive::PlainSectors(uint64_t lba, uint32_t count, bool write, uint8_t* data) {
    const auto covers = [](const Fault& f, Fault::Kind kind, uint64_t first, uint64_t n) {
        if (f.kind != kind) return false;
        // A dropped-write fault runs from its first sector to the end of the drive; the other
        // kinds cover their own range, so lba 100 with sectors 8 means 100 to 107.
        const uint64_t end = kind == Fault::kDropWrites ? UINT64_MAX : f.lba + f.sectors;
        return f.lba < first + n && first < end;
    };
    // One search of the store for the whole transfer: its sectors are neighbours there.
    auto at = store_.lower_bound(lba);
    SectorStore::const_iterator readAt = at;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* sector = data + i * 512;
        bool hit = false;
        if (write) {
            for (const Fault& f : faults_) hit |= covers(f, Fault::kDropWrites, lba + i, 1);
            if (hit) {
                // A dropped write leaves the stored sector; the cursor moves past it.
                if (at != store_.end() && at->first == lba + i) ++at;
            } else if (!WriteSectorAt(&at, lba + i, sector)) {
                return false;
            }
            // Dropped writes count as well, because the host sent them and sees them succeed.
            ++hostSectors_;
            continue;
        }
        for (const Fault& f : faults_) {
            if (covers(f, Fault::kReadError, lba + i, 1)) return false;
            hit |= covers(f, Fault::kCorruptSectors, lba + i, 1);
        }
        ReadSectorAt(&readAt, lba + i, sector);
        // Flips one bit in the caller's copy only; the stored sector stays intact, so it reads
        // correctly once the fault is gone.
        if (hit) sector[100] ^= 0x01;
    }
    return true;
}

void SimDrive::DoScsi(const mp::ScsiRequest& request, mp::ScsiResult* result) {
    const uint8_t* cdb = request.cdb;
    auto* data = static_cast<uint8_t*>(request.data);
    switch (cdb[0]) {
        case 0x00:  // TEST UNIT READY
            if (!ControllerTestUnitReady()) {
                SetFixedSense(result, 0x02, 0x04, 0x01);
                return;
            }
            result->callOk = true;
            return;
        case 0x12:  // INQUIRY
            // The bridge's identification page in its 16-byte form carries 46 bytes.
            if (config_.attach == Attach::kBridge && request.cdbLength == 16 && cdb[3] == 0x55 &&
                cdb[4] == 0x2E && request.length != 46) {
                Log("rejected: bridge identification page of another length");
                SetFixedSense(result, 0x05, 0x24, 0x00);
                return;
            }
            if (data && request.length) Inquiry(data, request.length, cdb);
            result->callOk = true;
            return;
        case 0x1B:  // START STOP UNIT: a board or bridge restarts the unit, which takes a while
            if (config_.attach == Attach::kBoard || config_.attach == Attach::kBridge)
                notReadyTries_ = config_.restartTries;
            BoardUnitCycle(cdb[4]);
            LegacyPretestBridgeCommand(cdb);
            result->callOk = true;
            return;
        case 0xE4:
        case 0xE5:
        case 0xF3:  // the bridge's serial flash
        case 0xF0:
        case 0xF1:
        case 0xF8:  // board and bridge commands
            if (!BoardCommand(cdb, data, request.length)) {
                SetFixedSense(result, 0x05, 0x20, 0x00);
                return;
            }
            result->callOk = true;
            return;
        case 0x25: {  // READ CAPACITY (10)
            // READ CAPACITY returns the last address and not the count: 1000 sectors give 999,
            // sent as 00 00 03 E7. Zero capacity is kept from wrapping, larger values are held at
            // 0xFFFFFFFF, and the last four bytes give the block size of 512.
            const uint64_t last = config_.capacity ? config_.capacity - 1 : 0;
            const uint32_t v = last > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(last);
            uint8_t reply[8] = {
                uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 0, 0, 2, 0};
            if (data) std::memcpy(data, reply, std::min<uint32_t>(8, request.length));
            result->callOk = true;
            return;
        }
        case 0x28:
        case 0x2A:
            DoSectors(ReadBE(cdb + 2, 4), static_cast<uint32_t>(ReadBE(cdb + 7, 2)), cdb[0] == 0x2A,
                      request, result);
            return;
        case 0x88:
        case 0x8A:
            DoSectors(ReadBE(cdb + 2, 8), static_cast<uint32_t>(ReadBE(cdb + 10, 4)),
                      cdb[0] == 0x8A, request, result);
            return;
        case 0xA1:
        case 0x85: {  // SAT ATA PASS-THROUGH (12) / (16)
            uint8_t cur[7], prev[7] = {};
            bool ext = false;
            if (cdb[0] == 0xA1) {
                // The 12-byte form holds the seven registers in a row from byte 3. It has no
                // previous values, so prev stays zero and ext false.
                for (int i = 0; i < 7; ++i) cur[i] = cdb[3 + i];
            } else {
                // The 16-byte form interleaves the registers: current values in the even bytes,
                // the high-order previous values before them in the odd bytes. Bit 0 of byte 1
                // marks a 48-bit command.
                ext = cdb[1] & 1;
                cur[0] = cdb[4];
                cur[1] = cdb[6];
                cur[2] = cdb[8];
                cur[3] = cdb[10];
                cur[4] = cdb[12];
                cur[5] = cdb[13];
                cur[6] = cdb[14];
                prev[0] = cdb[3];
                prev[1] = cdb[5];
                prev[2] = cdb[7];
                prev[3] = cdb[9];
                prev[4] = cdb[11];
            }
            uint8_t status = 0;
            const bool ok =
                DoAtaRegs(cur, prev, ext, request.direction, data, request.length, &status);
            if (!ok) {
                SetAtaReturnSense(result, 0x04, status, cur);
                // Replaces the RECOVERED ERROR key that SetAtaReturnSense writes, so that a failed
                // command is not taken for a successful CK_COND answer.
                result->sense[1] = 0x0B;  // ABORTED COMMAND
                return;
            }
            // With CK_COND set, even a successful command ends in CHECK CONDITION, because the
            // sense data is the only way to hand back the registers.
            if (cdb[2] & 0x20) {
                SetAtaReturnSense(result, 0, status, cur);
                return;
            }
            result->callOk = true;
            return;
        }
        default:
            SetFixedSense(result, 0x05, 0x20, 0x00);
            return;
    }
}

// Runs one ATA command for both Scsi pass-through and Ata. The status starts as 0x51 (ready with
// error) and becomes 0x50 only where a command succeeds, so every early return reports a failure
// without further work.
bool SimDrive::DoAtaRegs(const uint8_t* cur, const uint8_t* prev, bool ext48, mp::DataDirection dir,
                         uint8_t* data, uint32_t length, uint8_t* statusOut) {
    *statusOut = 0x51;
    const uint8_t command = cur[6];
    const uint32_t count = cur[1] | (ext48 ? prev[1] << 8 : 0);
    uint64_t lba = 0;
    if (ext48) {
        // In 48-bit commands the previous registers supply bits 24 to 47. In the 28-bit form bits
        // 24 to 27 come from the low half of the device register.
        lba = uint64_t(cur[2]) | uint64_t(cur[3]) << 8 | uint64_t(cur[4]) << 16 |
              uint64_t(prev[2]) << 24 | uint64_t(prev[3]) << 32 | uint64_t(prev[4]) << 40;
    } else {
        lba = uint64_t(cur[2]) | uint64_t(cur[3]) << 8 | uint64_t(cur[4]) << 16 |
              uint64_t(cur[5] & 0x0F) << 24;
    }
    switch (command) {
        case 0xC8:
        case 0xCA:
        case 0x25:
        case 0x35: {
            const bool write = command == 0xCA || command == 0x35;
            // COUNT 0 means 256 (65536) sectors, except for the zero-length reads of the
            // vendor tunnel's no-data commands.
            const uint32_t sectors = count || length == 0 ? count : (ext48 ? 65536 : 256);
            if (lba + sectors > config_.capacity || sectors * 512 != length ||
                (write ? dir != mp::DataDirection::kOut : dir != mp::DataDirection::kIn))
                return false;
            // Offered to the controller before the store, as in DoSectors, so its commands work
            // the same over either path.
            const Answer a =
                write ? ControllerWrite(lba, sectors, data) : ControllerRead(lba, sectors, data);
            if (a == kRejected) return false;
            if (a == kNotMine && !PlainSectors(lba, sectors, write, data)) return false;
            *statusOut = 0x50;
            return true;
        }
        case 0xEC:  // IDENTIFY DEVICE
            if (length < 512 || dir != mp::DataDirection::kIn) return false;
            SystemIdentify(data);
            *statusOut = 0x50;
            return true;
        case 0xE7:  // FLUSH CACHE
        case 0xEA:  // FLUSH CACHE EXT
            *statusOut = 0x50;
            return true;
        case 0x92:  // DOWNLOAD MICROCODE
            if (!DownloadMicrocodePiece(cur, dir, data, length)) return false;
            *statusOut = 0x50;
            return true;
        default:
            if (ControllerAtaVendor(cur, dir, data, length)) {
                *statusOut = 0x50;
                return true;
            }
            return false;
    }
}

// Entry for direct ATA requests, with the same order as Scsi: count, record, presence, fault,
// command. A refused command still gives callOk true; the caller learns of it from the status in
// registers[6].
void SimDrive::Ata(const mp::AtaRequest& request, mp::AtaResult* result) {
    *result = mp::AtaResult{};
    LatencyCharge charge(this, request.length);
    std::unique_lock<std::mutex> g(lock_);
    ++commands_;
    CommandRecord rec;
    rec.cdb.assign(request.current, request.current + 7);
    rec.ata = true;
    rec.ext48 = request.ext48;
    rec.dma = request.dma;
    Record(rec, request.direction, request.data, request.length, request.timeoutSeconds);
    if (!present_) {
        result->error = mp::kErrDeviceGone;
        return;
    }
    Fault f;
    if (TakeFault(request.current[6], 0, &f)) {
        if (f.kind == Fault::kTimeout) {
            g.unlock();
            result->error =
                HoldSilentCommand(request.timeoutSeconds) ? mp::kErrDeviceGone : mp::kErrTimeout;
            return;
        }
        if (f.kind == Fault::kGone) {
            present_ = false;
            result->error = mp::kErrDeviceGone;
            return;
        }
        // Any other fault shows as a command the drive aborted.
        result->callOk = true;
        // The request's registers are echoed, then error 0x04 (aborted) and status 0x51 are put
        // over the features and command positions.
        std::memcpy(result->registers, request.current, 7);
        result->registers[0] = 0x04;
        result->registers[6] = 0x51;
        return;
    }
    uint8_t status = 0;
    // The return value can be dropped because status already tells success from failure.
    DoAtaRegs(request.current, request.previous, request.ext48, request.direction,
              static_cast<uint8_t*>(request.data), request.length, &status);
    result->callOk = true;
    std::memcpy(result->registers, request.current, 7);
    result->registers[6] = status;
}

// State file: the controller's stage and tables in an INI file, the written sectors in a
// binary file of (8-byte LBA, 512 bytes) records.
bool SimDrive::SaveState(const std::string& folder) {
    std::lock_guard<std::mutex> g(lock_);
    if (!mp::MakeFolders(folder)) return false;
    const std::string base = folder + "/drive" + std::to_string(config_.index);
    std::string ini = "[STATE]\r\nSTAGE=" + std::to_string(stage_) +
                      "\r\nPRODUCT=" + std::to_string(productFlag_ ? 1 : 0) +
                      "\r\nPRETEST=" + std::to_string(pretestDone_ ? 1 : 0) +
                      "\r\nISP=" + std::to_string(ispStored_ ? 1 : 0) +
                      "\r\nISPCOPIES=" + std::to_string(ispCopies_) +
                      "\r\nCAPACITY=" + std::to_string(ispCapacity_) +
                      "\r\nEFUSE=" + std::to_string(efuseWritten_ ? 1 : 0) + "\r\n";
    if (ispIdentify_.size() == 512 &&
        !mp::WriteFileAtomic(base + ".identify", ispIdentify_.data(), ispIdentify_.size()))
        return false;
    if (!SaveIdentity(base) || !SaveSystemPages(base) || !SaveMaintenance(base) ||
        !SaveLegacy(base) || !SaveRestore(base))
        return false;
    // Streamed: a copy of every sector in memory would double what the drive holds.
    const bool sectorsSaved = mp::WriteFileAtomicStreamed(base + ".sectors", [this](auto write) {
        uint8_t record[520];
        for (const auto& [lba, s] : store_) {
            // Little-endian address: LBA 0x1234 is stored as 34 12 followed by six zero bytes.
            // LoadState reads the same 520-byte layout.
            for (int i = 0; i < 8; ++i) record[i] = (lba >> (8 * i)) & 0xFF;
            std::memcpy(record + 8, s->data(), 512);
            if (!write(record, sizeof record)) return false;
        }
        return true;
    });
    if (!sectorsSaved) return false;
    // Written after the other pieces. LoadState returns false when this file is absent, so a first
    // save that fails earlier is not taken for a saved drive.
    if (!mp::WriteFileAtomic(base + ".ini", ini.data(), ini.size())) return false;
    // Cleared only when everything has been written; after a failure the drive still counts as
    // changed.
    dirty_ = false;
    return true;
}

// Returns false without changing anything if no state was saved for this drive index. Missing keys
// fall back to defaults, the stage to the configured start stage.
bool SimDrive::LoadState(const std::string& folder) {
    std::lock_guard<std::mutex> g(lock_);
    const std::string base = folder + "/drive" + std::to_string(config_.index);
    if (!mp::FileExists(base + ".ini")) return false;
    stage_ = mp::ProfileInt(base + ".ini", "STATE", "STAGE", config_.startStage);
    productFlag_ = mp::ProfileInt(base + ".ini", "STATE", "PRODUCT", 0) != 0;
    pretestDone_ = mp::ProfileInt(base + ".ini", "STATE", "PRETEST", 0) != 0;
    ispStored_ = mp::ProfileInt(base + ".ini", "STATE", "ISP", 0) != 0;
    // Reads ispStored_, so it must come after it: a state without ISPCOPIES gets 3 when an ISP is
    // stored and 0 otherwise. Only the low two bits are kept.
    ispCopies_ = static_cast<uint8_t>(
        mp::ProfileInt(base + ".ini", "STATE", "ISPCOPIES", ispStored_ ? 3 : 0) & 3);
    ispCapacity_ = std::strtoull(mp::ProfileString(base + ".ini", "STATE", "CAPACITY", "0").c_str(),
                                 nullptr, 10);
    efuseWritten_ = mp::ProfileInt(base + ".ini", "STATE", "EFUSE", 0) != 0;
    std::vector<uint8_t> identify;
    // An absent file or one of another size leaves ispIdentify_ as it was. Identify uses the
    // image's identity only when it is exactly 512 bytes.
    if (mp::ReadFileBytes(base + ".identify", &identify, 4096) == mp::ReadResult::kOk &&
        identify.size() == 512)
        ispIdentify_ = identify;
    LoadIdentity(base);
    LoadSystemPages(base);
    LoadMaintenance(base);
    LoadLegacy(base);
    LoadRestore(base);
    mp::ReadFileRecords(base + ".sectors", 520, [this](const uint8_t* record) {
        uint64_t lba = 0;
        for (int i = 0; i < 8; ++i) lba |= uint64_t(record[i]) << (8 * i);
        // Sectors from the file replace those at the same address; others already in store_
        // remain.
        store_[lba] = InternSector(record + 8);
    });
    // The loaded state matches what is on disk, so it does not need saving until the next change.
    dirty_ = false;
    return true;
}

}  // namespace sim
