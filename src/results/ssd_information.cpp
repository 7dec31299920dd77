/*
 * Turns the controller's raw replies into the strings of the dialog, with one drive open per
 * request. The summary read records the drive's mode and its two system block numbers in
 * SsdDriveState, and the report reads choose their commands and blocks from that state, so the
 * summary of the same port has to come first. Inside an open, the reads run as a lambda handed to
 * OnPortDrive. A failure can end that lambda early, and fields not reached by then stay unset.
 */
#include "results/ssd_information.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "device/device_tables.h"
#include "device/flash_info.h"
#include "device/legacy_transport.h"
#include "device/vendor_commands.h"
#include "platform/message_sink.h"
#include "results/ssd_info_text.h"

namespace {

constexpr uint8_t kSystemReadMode = 0x11;
constexpr uint32_t kSummaryCidBytes = 2560;
constexpr uint32_t kReportPageBytes = 4096;
constexpr uint32_t kParameterBytes = 1024;
constexpr uint32_t kIoSettingBytes = 512;
constexpr int kInfoParameterPage = 2;
constexpr const char* kDash = " - ";

// Replies mix both byte orders, so the choice matters: bytes 01 2C give 300 through Be16 but 11265
// through Le16.
int Be16(const uint8_t* p) { return p[0] << 8 | p[1]; }
int Le16(const uint8_t* p) { return p[0] | p[1] << 8; }
std::string Number(int value) { return std::to_string(value); }

// The buffer is sized and zeroed here before the read, so a caller may pass an empty vector. The
// result is the read's own, zero meaning failure.
int ReadSystemPage(const ResultDrive& d, uint16_t block, uint16_t page, std::vector<uint8_t>* out,
                   uint32_t bytes) {
    out->assign(bytes, 0);
    TransportStatus st{};
    return ReadISPBlock(&st, d.handle, block, page, 0, kSystemReadMode, out->data(), bytes,
                        d.transport);
}

// The open every action starts with; "Open disk fail" when it fails.
AccessResult OnPortDrive(int port, const std::function<void(const ResultDrive&)>& reads) {
    // Callers capture their locals by reference and return them straight after this call, so the
    // reads must have ended by the time it returns.
    const AccessResult r = WithPortDrive(port, AccessTrigger::kButton, reads);
    if (r == AccessResult::kOpenFailed || r == AccessResult::kNoDrive)
        mp::ShowMessage(kSsdOpenFailText, "");
    return r;
}

// Which copy of a system block the reply names valid: bit `first` for copy 1 at `at`, the next
// bit for copy 2 at `at` + 2. false when neither is.
bool BlockOf(const uint8_t* r, int first, int at, uint16_t* block) {
    // Copy 1 wins when both bits are set. With first 0, at 560 and r[9] = 0x02, bit 0 is clear and
    // bit 1 set, so the number comes from bytes 562 and 563. When neither bit is set, block is
    // left untouched.
    if (r[9] >> first & 1) {
        *block = static_cast<uint16_t>(Be16(r + at));
        return true;
    }
    if (r[9] >> (first + 1) & 1) {
        *block = static_cast<uint16_t>(Be16(r + at + 2));
        return true;
    }
    return false;
}

void ReadSummary(const ResultDrive& d, SsdDriveState* state, SsdDriveSummary* out) {
    // Comes before the hub check, so the tester version is filled even when the port has no
    // connection and the other boxes are skipped.
    out->testerVersion = ReadTesterVersion(d);
    if (HubConnect[d.port].load() == 0) return;
    TransportStatus st{};
    const int chip = ReadChipVersion(&st, d.handle, d.transport);
    if (chip == -1) {
        mp::ShowMessage("Read chip version information fail", "");
        return;
    }
    out->icVersion = ChipVersionText(chip);
    std::vector<uint8_t> r(kSsdFlashInfoBytes, 0);
    if (!ReadFlashID(&st, d.handle, r.data(), kSsdFlashInfoBytes, d.transport)) {
        mp::ShowMessage("Read disk information fail", "");
        return;
    }
    for (int ce = 0; ce < 8; ++ce)
        for (int ch = 0; ch < 4; ++ch)
            std::memcpy(out->flashIds[ce][ch], ReplyFlashIdEntry(r.data(), ce, ch), 6);
    out->flashIdsRead = true;
    // The mode decides more than the message below: it sets the width of the LBA, whether the ID
    // table and parameter page are read at all, and which command the CardMode report uses later.
    const bool isp = r[4] == 2 || r[4] == 4;
    char lba[32];
    std::snprintf(lba, sizeof lba, "%" PRIu64, SsdTotalLba(r.data(), isp));
    out->totalLba = lba;
    state->ispMode = isp;
    if (!isp) mp::ShowMessage("It is not ISP mode!!", "");
    // Both block numbers are stored before the return on r[3], so the state is complete even when
    // the summary stops there.
    state->ispBlockKnown = BlockOf(r.data(), 2, 564, &state->ispBlock);
    state->infoBlockKnown = BlockOf(r.data(), 0, 560, &state->infoBlock);
    // A zero here ends the summary with the read buttons still disabled and the later boxes unset.
    if (r[3] == 0) return;
    out->readButtonsEnabled = true;
    // Bit 7 is tested before bit 6, so 0xC0 gives TLC, 0x40 gives MLC, and a byte with both bits
    // clear gives SLC.
    out->cellType = (r[42] & 0x80) ? "TLC" : (r[42] & 0x40) ? "MLC" : "SLC";
    out->pureSpare = Number(Be16(r.data() + 608));
    out->runningSpare = Number(Be16(r.data() + 610));
    std::vector<uint8_t> cid(kSummaryCidBytes, 0);
    // Without a known ISP block the buffer stays zero, which makes the flash name below empty. The
    // 2560 bytes reach past the settings record (384 to 511) and the name field (704 to 767).
    if (state->ispBlockKnown) ReadSystemPage(d, state->ispBlock, 0, &cid, kSummaryCidBytes);
    std::vector<uint8_t> id(512, 0);
    // Outside ISP mode the command is not sent, and the five identity boxes keep the dash set on
    // the next line.
    const bool idRead = isp && ReadIDTable(&st, d.handle, id.data(), d.transport);
    out->serial = out->model = out->firmware = out->realIspVersion = out->currentSata = kDash;
    if (idRead) {
        out->serial = SwappedPairText(id.data() + 20, 20);
        out->model = SwappedPairText(id.data() + 54, 40);
        out->firmware = SwappedPairText(id.data() + 46, 8);
        // This text comes from ISP page 0, not from the ID table, yet it is shown only when the ID
        // table was read.
        out->realIspVersion = ByteCharsText(cid.data() + 8, 8);
        out->currentSata = CurrentSataText(id[154]);
    }
    std::vector<uint8_t> p(kParameterBytes, 0);
    const bool parameterRead = isp && ReadParameter(&st, d.handle, p.data(), d.transport);
    out->originalBad = out->totalBad = out->pretestBad = out->runtimeBad = out->cidSata =
        out->dieNumber = kDash;
    if (parameterRead) {
        // The parameter page holds its counters low byte first, unlike the flash information
        // reply, whose die number below is read high byte first.
        out->originalBad = Number(Le16(p.data() + 68));
        out->totalBad = Number(Le16(p.data() + 54));
        out->pretestBad = Number(Le16(p.data() + 70));
        out->runtimeBad = Number(Le16(p.data() + 138));
        out->cidSata = CidSataText(cid[kSsdCidRecordOffset + 2]);
        out->dieNumber = Number(Be16(r.data() + 638));
    }
    out->flashName = FlashPartName(cid.data() + kSsdFlashNameOffset);
}

}  // namespace

// The attach kind and bridge mode select the command, and the same mode must select the parser,
// because each reply keeps its version at different offsets.
std::string ReadTesterVersion(const ResultDrive& d) {
    if (g_AttachKind == ATTACH_DIRECT) return kDash;
    if (g_BridgeIoMode == 2) {
        // The last listed byte, 0x2E, is 46, the size of the reply buffer; the remaining command
        // bytes are zero.
        const uint8_t cdb[16] = {0x12, 0x00, 0x00, 0x55, 0x2E};
        uint8_t reply[46] = {};
        if (!SPTISSD_ReadNoStatus(cdb, 16, sizeof reply, reply, 30, d.handle)) return kDash;
        return BridgeVersionText(reply);
    }
    // Mode 1 sends F0 FA 01, any other mode reaching this point F0 04 00; both set byte 11 to 1.
    uint8_t cdb[16] = {0xF0, static_cast<uint8_t>(g_BridgeIoMode == 1 ? 0xFA : 0x04)};
    if (g_BridgeIoMode == 1) cdb[2] = 0x01;
    cdb[11] = 0x01;
    uint8_t reply[512] = {};
    if (!SendCDBInByHandle(0, nullptr, nullptr, 0, 0, 0, d.handle, reply, sizeof reply, cdb))
        return kDash;
    return g_BridgeIoMode == 1 ? BoardDateText(reply) : BoardVersionText(reply);
}

// The state is reset before the open, so a failed open cannot leave the block numbers of an
// earlier drive behind.
SsdDriveSummary ReadSsdDriveSummary(int port, SsdDriveState* state) {
    SsdDriveSummary out;
    *state = SsdDriveState{};
    OnPortDrive(port, [&](const ResultDrive& d) { ReadSummary(d, state, &out); });
    return out;
}

// Four reads feed one report. A failed parameter read is reported in the card mode box; the later
// failures go to the CID setting box and leave the card mode box empty.
SsdReportTexts ReadCardModeReport(int port, const SsdDriveState& state) {
    SsdReportTexts out;
    out.cardMode = "";
    OnPortDrive(port, [&](const ResultDrive& d) {
        TransportStatus st{};
        std::vector<uint8_t> p(kParameterBytes, 0), c, io(kIoSettingBytes, 0),
            h(kReportPageBytes, 0);
        // Stays 0 when the drive is not in ISP mode and no info block is known, so the failure
        // text appears without a read.
        int ok = 0;
        if (state.ispMode)
            ok = ReadParameter(&st, d.handle, p.data(), d.transport);
        else if (state.infoBlockKnown)
            ok = LegacyReadFlashPage(d.handle, state.infoBlock, kInfoParameterPage, p.data(),
                                     kParameterBytes);
        if (!ok) {
            out.cardMode = "Get CardMode information fail.";
            return;
        }
        // Gives the buffer its size even when no ISP block is known; the name field taken from it
        // is then empty.
        c.assign(kReportPageBytes, 0);
        if (state.ispBlockKnown && !ReadSystemPage(d, state.ispBlock, 0, &c, kReportPageBytes)) {
            out.cidSetting = "Get CID information fail.";
            return;
        }
        const std::string flashSelect = FlashNameField(c.data() + kSsdFlashNameOffset);
        if (!ReadIOSetting(&st, d.handle, io.data(), kIoSettingBytes, d.transport)) {
            out.cidSetting = "Get IO Setting fail.";
            return;
        }
        // An unknown info block is no failure: the builder then gets a zeroed page. The 4096 bytes
        // cover the pretest header, which ends at 2640 + 320 = 2960.
        if (state.infoBlockKnown &&
            !ReadSystemPage(d, state.infoBlock, kInfoParameterPage, &h, kReportPageBytes)) {
            out.cidSetting = "Get pretest header information fail.";
            return;
        }
        out.cardMode = BuildCardModeReport(p.data(), io.data(), h.data(), flashSelect);
    });
    return out;
}

SsdReportTexts ReadCidSettingReport(int port, const SsdDriveState& state) {
    SsdReportTexts out;
    out.cidSetting = "";
    OnPortDrive(port, [&](const ResultDrive& d) {
        std::vector<uint8_t> page(kReportPageBytes, 0);
        if (state.ispBlockKnown && !ReadSystemPage(d, state.ispBlock, 0, &page, kReportPageBytes)) {
            out.cidSetting = "Get CID information fail.";
            return;
        }
        const uint8_t* cid = page.data() + kSsdCidRecordOffset;
        uint8_t ids[512] = {};
        // Bit 4 of record byte 36, which is byte 384 + 36 = 420 of the page. Only when it is set
        // is the PSID/MSID sector read; otherwise the builder gets nullptr.
        const bool tcg = cid[36] & 0x10;
        if (tcg) {
            TransportStatus st{};
            if (!ReadPSIDMSID(&st, d.handle, ids, d.transport)) {
                out.cidSetting = "Get PSID/MSID information fail.";
                return;
            }
        }
        out.cidSetting = BuildCidSettingReport(cid, tcg ? ids : nullptr);
        std::fill(std::begin(ids), std::end(ids), 0);  // the PSID goes no further
    });
    return out;
}

// The reply is handed over only after a successful read, so callers must test for an empty vector
// before using its bytes.
std::vector<uint8_t> ReadFlashIdsForDisplay(int port) {
    std::vector<uint8_t> reply;
    OnPortDrive(port, [&](const ResultDrive& d) {
        TransportStatus st{};
        std::vector<uint8_t> r(kSsdFlashInfoBytes, 0);
        if (!ReadFlashID(&st, d.handle, r.data(), kSsdFlashInfoBytes, d.transport)) {
            mp::ShowMessage("Read Flash ID fail.", "ERROR", mp::MB_OKCANCEL);
            return;
        }
        reply = std::move(r);
    });
    return reply;
}
