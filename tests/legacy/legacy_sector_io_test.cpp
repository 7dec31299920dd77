// The older engine's plain sector I/O against the simulated drive.
#include "legacy/legacy_sector_io.h"

#include <gtest/gtest.h>

#include <vector>

#include "legacy/legacy_device_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Decodes the drive's command log into transfers, so the tests can check how a request was split
// and not only its result.
class LegacySectorIoTest : public legacytest::LegacyDeviceTest {
protected:
    struct Transfer {
        uint8_t opcode;
        uint32_t lba, length;
        uint8_t sectors;
    };
    // The ten-byte READ / WRITE commands that reached the drive since the last ClearCommands.
    std::vector<Transfer> Transfers() {
        std::vector<Transfer> out;
        // The LBA is stored high byte first in bytes 2 to 5; the cast comes before the shift by 24
        // so that it happens in unsigned arithmetic. The sector count is taken from byte 8 alone,
        // enough for pieces of 128 sectors.
        for (const auto& c : Drive(1)->Commands())
            if (c.cdb.size() == 10 && (c.cdb[0] == 0x28 || c.cdb[0] == 0x2A))
                out.push_back({c.cdb[0],
                               uint32_t(c.cdb[2]) << 24 | c.cdb[3] << 16 | c.cdb[4] << 8 | c.cdb[5],
                               c.length, c.cdb[8]});
        return out;
    }
    // Counts from the commands already issued, with n starting at 1: for a transfer in three
    // pieces, 2 hits the middle one. The sense data report a medium error.
    void FailNthCommandFromNow(int n, uint8_t opcode) {
        sim::Fault f;
        f.kind = sim::Fault::kCheckCondition;
        f.atCommand = Drive(1)->CommandCount() + n;
        f.opcode = opcode;
        f.senseKey = 0x03;
        f.asc = 0x11;
        Drive(1)->AddFault(f);
    }
};

TEST_F(LegacySectorIoTest, LongTransfersGoInPiecesOf64KiB) {
    Load();
    // Two pieces of 65536 bytes and one of 512, so the sector counts are 128, 128 and 1 and the
    // addresses 1000, 1128 and 1256.
    const uint32_t bytes = 131584;
    Bytes data(bytes);
    // i * 7 alone repeats every 256 bytes; adding the sector number makes neighbouring sectors
    // differ, so swapped or shifted pieces show up.
    for (uint32_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 512);
    // The write must come first, because the read pass compares against what it stored.
    for (uint8_t opcode : {0x2A, 0x28}) {
        Drive(1)->ClearCommands();
        Bytes back(bytes, 0xEE);
        const int ok = opcode == 0x2A ? engine_->WriteSectors(1000, data.data(), bytes, opcode)
                                      : engine_->ReadSectors(1000, back.data(), bytes, opcode);
        ASSERT_EQ(1, ok);
        const auto t = Transfers();
        ASSERT_EQ(3u, t.size());
        const Transfer want[] = {
            {opcode, 1000, 65536, 128}, {opcode, 1128, 65536, 128}, {opcode, 1256, 512, 1}};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(want[i].opcode, t[i].opcode);
            EXPECT_EQ(want[i].lba, t[i].lba);
            EXPECT_EQ(want[i].length, t[i].length);
            EXPECT_EQ(want[i].sectors, t[i].sectors);
        }
        if (opcode == 0x28) {
            EXPECT_EQ(data, back);
        }
    }
    // The log was cleared at the start of each pass, so this looks at the commands of the read
    // pass.
    for (const auto& c : Drive(1)->Commands()) EXPECT_EQ(60u, c.timeoutSeconds);
}

TEST_F(LegacySectorIoTest, FailedMiddlePieceFailsReadAndWrite) {
    Load();
    Bytes data(131584, 0x11);
    // A read sends every piece and still fails.
    FailNthCommandFromNow(2, 0x28);
    Drive(1)->ClearCommands();
    EXPECT_EQ(0, engine_->ReadSectors(0, data.data(), 131584, 0x28));
    EXPECT_EQ(3u, Transfers().size());
    // A write stops at the failed piece.
    FailNthCommandFromNow(2, 0x2A);
    Drive(1)->ClearCommands();
    EXPECT_EQ(0, engine_->WriteSectors(0, data.data(), 131584, 0x2A));
    EXPECT_EQ(2u, Transfers().size());
}

TEST_F(LegacySectorIoTest, RangesBeyondTenByteAddressesAndEmptyTransfers) {
    Load();
    Bytes data(1024);
    const struct {
        uint64_t lba;
        uint32_t bytes;
        int result;
        size_t sent;
    } cases[] = {
        {0xFFFFFFFFull, 1024, 0, 0},    // the second sector would wrap to LBA 0
        {0x100000000ull, 512, 0, 0},    // no low 32 bits may stand for it
        {0xFFFFFF80ull, 131584, 0, 0},  // the third piece passes the limit
        {0, 0, 1, 0},                   // nothing to move
        {5, 1024, 1, 1},
    };
    // Zero commands sent means the whole range is checked before the first piece goes out. At
    // FFFFFF80h the first 128 sectors would still fit, yet none may be sent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lba);
        for (uint8_t opcode : {0x2A, 0x28}) {
            Drive(1)->ClearCommands();
            // At least one byte, so that data() points at real storage for the empty transfer too.
            Bytes big(c.bytes ? c.bytes : 1);
            const int ok = opcode == 0x2A
                               ? engine_->WriteSectors(c.lba, big.data(), c.bytes, opcode)
                               : engine_->ReadSectors(c.lba, big.data(), c.bytes, opcode);
            EXPECT_EQ(c.result, ok);
            EXPECT_EQ(c.sent, Transfers().size());
        }
    }
    // 256 sectors from FFFFFF00h end exactly at LBA FFFFFFFFh, the last one a ten-byte command can
    // address; one more does not fit.
    EXPECT_TRUE(LegacySectorRangeFits(0xFFFFFF00ull, 256 * 512));
    EXPECT_FALSE(LegacySectorRangeFits(0xFFFFFF00ull, 257 * 512));
}

}  // namespace
