// The vendor commands a simulated drive received, read back from its command record: each
// command block written to the command LBA with the data phase that followed it.
#pragma once

#include <cstdint>
#include <vector>

#include "device/vendor_protocol.h"
#include "sim/sim_drive.h"

namespace mptest {

struct VendorCall {
    std::vector<uint8_t> block;  // the 16 bytes of the command block
    uint32_t length = 0;         // bytes of the data phase (0: none recorded)
    uint32_t timeoutSeconds = 0;
    std::vector<uint8_t> data;  // data-out bytes (the first 1024)
};

inline uint64_t RecordLba(const sim::CommandRecord& r) {
    if (r.ata || r.cdb.size() < 10) return ~0ull;
    const uint8_t op = r.cdb[0];
    if (op == 0x28 || op == 0x2A)
        return uint64_t(r.cdb[2]) << 24 | r.cdb[3] << 16 | r.cdb[4] << 8 | r.cdb[5];
    if ((op == 0x88 || op == 0x8A) && r.cdb.size() >= 16) {
        uint64_t lba = 0;
        for (int i = 2; i < 10; ++i) lba = lba << 8 | r.cdb[i];
        return lba;
    }
    return ~0ull;
}

// The command blocks of the record that isBlock picks, oldest first, each with the data phase
// that follows it when isDataPhase takes the next record as one.
template <class IsBlock, class IsDataPhase>
std::vector<VendorCall> CommandCalls(const sim::SimDrive& drive, IsBlock isBlock,
                                     IsDataPhase isDataPhase) {
    std::vector<VendorCall> calls;
    const std::vector<sim::CommandRecord> records = drive.Commands();
    for (size_t i = 0; i < records.size(); ++i) {
        const sim::CommandRecord& r = records[i];
        if (r.data.size() < 16 || !isBlock(r)) continue;
        VendorCall call;
        call.block.assign(r.data.begin(), r.data.begin() + 16);
        if (i + 1 < records.size() && isDataPhase(records[i + 1])) {
            call.length = records[i + 1].length;
            call.timeoutSeconds = records[i + 1].timeoutSeconds;
            call.data = records[i + 1].data;
            ++i;
        }
        calls.push_back(call);
    }
    return calls;
}

// The vendor commands of the record, oldest first (sector-traffic transport).
inline std::vector<VendorCall> VendorCalls(const sim::SimDrive& drive) {
    return CommandCalls(
        drive,
        [](const sim::CommandRecord& r) {
            return RecordLba(r) == vendor::kCommandLba && r.direction == mp::DataDirection::kOut &&
                   r.length == 512 && (r.data[0] == 0xF0 || r.data[0] == 0xF1);
        },
        [](const sim::CommandRecord& r) { return RecordLba(r) == vendor::kCommandLba; });
}

// The vendor commands of the record that travelled inside the vendor ATA command (the
// signed-firmware mode, either transport form): each block as the data of its command phase,
// with the data phase that followed it.
inline std::vector<VendorCall> AtaTunnelCalls(const sim::SimDrive& drive) {
    return CommandCalls(
        drive,
        [](const sim::CommandRecord& r) {
            // The task file: FEATURES first, the command last (seven registers, or the SAT
            // CDB's bytes 3..9).
            if (r.ata ? r.cdb.size() < 7 : r.cdb.size() < 12 || r.cdb[0] != 0xA1) return false;
            const uint8_t* regs = r.ata ? r.cdb.data() : r.cdb.data() + 3;
            return regs[6] == vendor::kAtaVendorOpcode && regs[0] == vendor::kAtaCommandFeatures;
        },
        [](const sim::CommandRecord&) { return true; });
}

}  // namespace mptest
