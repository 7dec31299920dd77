// The Clear SMART tool's commands on the simulated drive: DOWNLOAD MICROCODE with offsets
// (sub-command 3), clear SMART with its erase value, the reset that comes back on its own, set
// MID, the security lock and the information read that a lock shuts.
#include "sim/sim_maintenance.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "device/vendor_protocol.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/profile.h"
#include "sim/sim_drive.h"

namespace sim {

namespace {

constexpr uint8_t kDownloadWithOffsets = 3;
// Where the firmware revision text sits in page 0 of the first system block.
constexpr uint32_t kRevisionOffset = 8;
// ParseMaintenanceKeys refuses a longer text, which keeps the copy in MaintenancePage inside this
// field.
constexpr size_t kRevisionLength = 6;

}  // namespace

// Reads the revision text and the fault words. Fault words may be combined and are matched without
// regard to case; an unknown one fails the parse, with the words before it already applied.
bool ParseMaintenanceKeys(const std::string& f, const std::string& sec, DriveConfig* c,
                          std::string* error) {
    const char* s = sec.c_str();
    MaintenanceConfig& m = c->maintenance;
    m.firmwareRevision = mp::ProfileString(f, s, "ISPFWREV", "");
    if (m.firmwareRevision.size() > kRevisionLength) {
        *error = "[" + sec + "] ISPFWREV: at most 6 characters";
        return false;
    }
    std::istringstream faults(mp::ProfileString(f, s, "MAINTFAULT", ""));
    for (std::string word; faults >> word;) {
        for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (word == "SETMID") {
            m.refuseSetMid = true;
        } else if (word == "LOCK") {
            m.refuseLock = true;
        } else if (word == "LOCKOPEN") {
            m.lockStaysOpen = true;
        } else if (word.rfind("PIECE", 0) == 0 && word.size() > 5 &&
                   std::all_of(word.begin() + 5, word.end(), [](char ch) {
                       return std::isdigit(static_cast<unsigned char>(ch));
                   })) {
            // PIECE3 refuses the third piece. PIECE0 refuses none, because the count it is
            // compared with starts at 1.
            m.refusePiece = std::stoi(word.substr(5));
        } else {
            *error = "[" + sec + "] MAINTFAULT: PIECE<n>, SETMID, LOCK or LOCKOPEN, not " + word;
            return false;
        }
    }
    return true;
}

// Returns a copy taken under the lock, so the caller can read it while commands go on. lock_ is a
// plain std::mutex, so code that already holds it must not call this.
MaintenanceState SimDrive::Maintenance() const {
    std::lock_guard<std::mutex> g(lock_);
    return maintenance_;
}

// No timer ends the absence: the flag is dropped by the first call made once resetAwayMs has
// passed, so asking can change the state.
bool SimDrive::AwayAfterReset() {
    if (away_ && mp::TickMs() - resetAtMs_ >= config_.resetAwayMs) away_ = false;
    return away_;
}

bool SimDrive::ClearSmartValue(uint8_t value) {
    // 0 clears SMART and quick-erases, 1 only quick-erases.
    if (value > 1) {
        Log("rejected: clear SMART value other than 0 or 1");
        return false;
    }
    // Stored before ClearSmart runs, so the value is kept whatever that call returns.
    maintenance_.clearSmartValue = value;
    return ClearSmart();
}

// Collects an image piece by piece in pending and moves it to microcode once all 1542 blocks
// (0xC0C00 / 512) are there. regs holds the sub-command, the block count and a little-endian block
// offset. In pieces of 128 blocks that takes 12 full pieces and a last one of 6.
bool SimDrive::DownloadMicrocodePiece(const uint8_t* regs, mp::DataDirection dir,
                                      const uint8_t* data, uint32_t length) {
    MaintenanceState& m = maintenance_;
    const uint32_t blocks = regs[1];
    const uint32_t offset = regs[2] | regs[3] << 8;
    // A refusal drops the whole sequence, so the host has to begin again at offset 0. The last
    // complete image stays as it was.
    auto reject = [&](const char* why) {
        Log(std::string("rejected: DOWNLOAD MICROCODE ") + why);
        m.pending.clear();
        m.pieces = 0;
        return false;
    };
    if (dir != mp::DataDirection::kOut) return reject("without data");
    // Only the download with offsets and save is checked and kept; other forms are taken.
    if (regs[0] != kDownloadWithOffsets) return true;
    if (AwayAfterReset()) return reject("while the drive restarts");
    // Offset 0 starts a new image at any time, even halfway through another.
    if (offset == 0) {
        m.pending.clear();
        m.pieces = 0;
    }
    if (blocks == 0 || blocks * 512 != length) return reject("count and length differ");
    // A piece must start exactly where the last one ended: after 128 blocks pending holds 65536
    // bytes, and only offset 128 is taken. Gaps and repeats are both refused.
    if (offset * 512 != m.pending.size()) return reject("piece out of order");
    if (offset + blocks > kMicrocodeBlocks) return reject("past the image's end");
    // Checked last, so only a piece that would otherwise be taken counts. The refusal resets
    // pieces, so a retry from offset 0 fails at the same piece again.
    if (config_.maintenance.refusePiece == m.pieces + 1)
        return reject("piece refused by the bench");
    m.pending.insert(m.pending.end(), data, data + length);
    ++m.pieces;
    if (m.pending.size() == kMicrocodeBlocks * 512) {
        m.microcode = std::move(m.pending);
        // A moved-from vector has no guaranteed content, so it is cleared before the next sequence
        // relies on its size.
        m.pending.clear();
        m.pieces = 0;
        ++m.microcodeDownloads;
        // Set only for a complete image, since SaveMaintenance doesn't write a partial one.
        dirty_ = true;
        Log("microcode image stored");
    }
    return true;
}

bool SimDrive::MaintenanceCommand(const uint8_t* regs, mp::DataDirection dir, uint8_t* data,
                                  uint32_t length) {
    // Every maintenance command fails while the drive is away after a reset.
    if (AwayAfterReset()) return false;
    MaintenanceState& m = maintenance_;
    const MaintenanceConfig& c = config_.maintenance;
    switch (regs[0]) {
        case vendor::kAtaMaintReadInfo:
            // A locked drive no longer answers it.
            if (m.locked || dir != mp::DataDirection::kIn || length != 512) return false;
            std::memset(data, 0, 512);
            // At most 20 bytes of the serial are copied; a shorter one is followed by the zeros
            // just written.
            std::memcpy(data, config_.serial.data(), std::min<size_t>(config_.serial.size(), 20));
            return true;
        case vendor::kAtaMaintSetMid:
            if (c.refuseSetMid || dir != mp::DataDirection::kOut || length != 512) return false;
            // The host sends a full sector, but only its first 16 bytes are kept.
            std::memcpy(m.mid, data, sizeof(m.mid));
            m.haveMid = true;
            dirty_ = true;
            return true;
        case vendor::kAtaMaintLock:
            if (c.refuseLock) return false;
            // With LOCKOPEN the command reports success and the information read goes on
            // answering. A set lock doesn't stop set MID or a second lock.
            if (!c.lockStaysOpen) m.locked = true;
            dirty_ = true;
            return true;
        default:
            return false;
    }
}

// Lays the revision text over a page that is already in data, so it has to run after the page is
// filled. Bytes outside 8 to 13 aren't touched.
void SimDrive::MaintenancePage(int block, int page, uint8_t* data, uint32_t length) const {
    const std::string& revision = config_.maintenance.firmwareRevision;
    if (revision.empty() || page != 0 || !ispStored_ || (stage_ != 2 && stage_ != 4) ||
        block != kIspCopyBlockNumbers[2] || length < kRevisionOffset + kRevisionLength)
        return;
    // Cleared first so that a shorter text leaves no stored characters behind: P12 becomes 50 31
    // 32 00 00 00.
    std::memset(data + kRevisionOffset, 0, kRevisionLength);
    std::memcpy(data + kRevisionOffset, revision.data(), revision.size());
}

bool SimDrive::SaveMaintenance(const std::string& base) const {
    const MaintenanceState& m = maintenance_;
    const std::string ini = base + ".maintenance";
    // With nothing to keep, both files are removed, so the next load finds the defaults and not an
    // earlier state.
    if (m.microcode.empty() && m.clearSmartValue < 0 && !m.haveMid && !m.locked) {
        std::remove(ini.c_str());
        std::remove((base + ".microcode").c_str());
        return true;
    }
    std::string text = "[MAINTENANCE]\r\nLOCKED=" + std::to_string(m.locked ? 1 : 0) +
                       "\r\nCLEARSMART=" + std::to_string(m.clearSmartValue) +
                       "\r\nDOWNLOADS=" + std::to_string(m.microcodeDownloads) + "\r\nMID=";
    if (m.haveMid)
        for (uint8_t b : m.mid) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", b);
            text += hex;
        }
    text += "\r\n";
    // The image goes first: if it can't be written, the .maintenance file, which LoadMaintenance
    // looks for first, isn't updated either.
    if (!m.microcode.empty() &&
        !mp::WriteFileAtomic(base + ".microcode", m.microcode.data(), m.microcode.size()))
        return false;
    return mp::WriteFileAtomic(ini, text.data(), text.size());
}

void SimDrive::LoadMaintenance(const std::string& base) {
    MaintenanceState& m = maintenance_;
    // Starts from the defaults, which also drops a download in progress; without a .maintenance
    // file that is the result.
    m = MaintenanceState{};
    const std::string ini = base + ".maintenance";
    if (!mp::FileExists(ini)) return;
    m.locked = mp::ProfileInt(ini, "MAINTENANCE", "LOCKED", 0) != 0;
    m.clearSmartValue = mp::ProfileInt(ini, "MAINTENANCE", "CLEARSMART", -1);
    m.microcodeDownloads = mp::ProfileInt(ini, "MAINTENANCE", "DOWNLOADS", 0);
    const std::string mid = mp::ProfileString(ini, "MAINTENANCE", "MID", "");
    // 16 bytes make 32 digits. SaveMaintenance writes an empty MID when none was set, which fails
    // this test and leaves haveMid false.
    if (mid.size() == 2 * sizeof(m.mid)) {
        m.haveMid = true;
        for (size_t i = 0; i < sizeof(m.mid); ++i)
            m.mid[i] = static_cast<uint8_t>(std::stoi(mid.substr(2 * i, 2), nullptr, 16));
    }
    std::vector<uint8_t> image;
    // An image that is absent or of another size leaves microcode empty, while the values read
    // above are kept.
    if (mp::ReadFileBytes(base + ".microcode", &image, kMicrocodeBlocks * 512) ==
            mp::ReadResult::kOk &&
        image.size() == kMicrocodeBlocks * 512)
        m.microcode = std::move(image);
}

}  // namespace sim
