/*
 * Drives the older sector, raw CDB and vendor command functions against a simulated disk and
 * checks the commands that reached it, the trace lines and the return values. The first fixture
 * uses a disk without the controller, so a test places a signature in the command sector itself
 * and a vendor block stays there as plain data. The second fixture attaches the simulated
 * controller, where the same calls complete their round trip. Tests arrange faults or sector
 * contents first, clear the command log where counts or order matter, then make the call and read
 * the log. Time-out and pass-through settings are globals that the calls read, so their values at
 * the moment of a call are part of its input.
 */
#include "device/legacy_transport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/vendor_protocol.h"
#include "device/vendor_tunnel.h"
#include "support/bench_fixture.h"

namespace {

// A disk without our controller: the tests put the command sectors they need in place.
constexpr char kOneDrive[] = "[DRIVE1]\nATTACH=USBDISK\nCAPACITY=1048576\n";

// Opens drive 1 for each test and hands the same handle to the engine object, so the by-handle
// functions and the engine forms act on one disk and share its command log.
class LegacyTransportTest : public mptest::BenchTest {
protected:
    // The order matters: the base fixture comes up first, the bench text then defines the drive,
    // and only after that can drive 1 be opened.
    void SetUp() override {
        BenchTest::SetUp();
        LoadBench(kOneDrive);
        handle_ = OpenDriveById(1);
        ASSERT_NE(handle_, kInvalidDriveHandle);
        engine_.Job.DeviceHandle = handle_;
        // The long time-out flag outlives a test, so it is cleared here and again in TearDown; a
        // leftover 1 would change the write time-outs the next test sees.
        g_LongVendorWrite = 0;
    }
    void TearDown() override {
        CloseDriveHandle(handle_);
        g_LongVendorWrite = 0;
        BenchTest::TearDown();
    }
    // Returns a copy of the newest logged command, or a default record when the log is empty, so a
    // missing command shows up as a failed comparison and not as a read past the vector.
    sim::CommandRecord LastCommand() {
        const auto c = Drive(1)->Commands();
        return c.empty() ? sim::CommandRecord{} : c.back();
    }
    // Matches a whole trace line exactly. Some lines end in a newline and others do not, so the
    // expected text must carry the same ending.
    bool DebugSaid(const std::string& text) {
        for (const auto& l : debug_.Lines())
            if (l == text) return true;
        return false;
    }
    // Sends opcode 0x28 with the length in bytes, not sectors. The result is 1 for success and 0
    // for a refusal or failure.
    int Read(uint32_t lba, void* buf, uint32_t len) {
        return TYXReadSector(0, nullptr, nullptr, 0, 0, 0, handle_, lba, buf, len, 0x28);
    }
    int Write(uint32_t lba, const void* buf, uint32_t len) {
        return TYXWritesector(0, nullptr, nullptr, 0, 0, 0, handle_, lba, buf, len, 0x2A);
    }
    // Puts a sector at the command LBA that shows sig at the signature offset, as an armed
    // controller's command sector does; a drive without a controller keeps it as plain data.
    std::vector<uint8_t> PutCommandSector(const char* sig, uint8_t fill = 0x5C) {
        // The filler is nonzero so that the bytes after a short signature are recognisable in the
        // mismatch trace. The signature is copied without its terminating zero, and the returned
        // copy lets a test check later that the sector was restored.
        std::vector<uint8_t> s(512, fill);
        memcpy(s.data() + vendor::kSignatureOffset, sig, strlen(sig));
        Drive(1)->WriteSector(vendor::kCommandLba, s.data());
        return s;
    }
    // Reads the sector straight from the simulated drive, so the check does not depend on the
    // transport functions being tested.
    std::vector<uint8_t> CommandSector() {
        std::vector<uint8_t> s(512);
        Drive(1)->ReadSector(vendor::kCommandLba, s.data());
        return s;
    }
    int Start() { return TY639Start(0, nullptr, nullptr, 0, 0, 0, handle_); }
    DriveHandle handle_ = kInvalidDriveHandle;
    TY6395Test engine_;
};

TEST_F(LegacyTransportTest, SectorsGoAsSixteenByteCdbs) {
    std::vector<uint8_t> out(1024), in(1024);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 13);
    ASSERT_EQ(1, Write(0x012345, out.data(), 1024));
    auto rec = LastCommand();
    // The LBA goes big-endian into bytes 2 to 5, so 0x012345 becomes 00 01 23 45, and the sector
    // count into bytes 7 and 8, where 1024 / 512 gives 0 2. The remaining bytes up to 16 stay
    // zero.
    const std::vector<uint8_t> cdb = {0x2A, 0, 0, 0x01, 0x23, 0x45, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(cdb, rec.cdb);
    EXPECT_EQ(1, rec.targetId);
    EXPECT_EQ(60u, rec.timeoutSeconds);
    ASSERT_EQ(1, Read(0x012345, in.data(), 1024));
    EXPECT_EQ(out, in);
    EXPECT_EQ(mp::DataDirection::kIn, LastCommand().direction);

    // With the ATA pass-through switch every sector goes as READ/WRITE DMA.
    g_ENABLEPATAPASSTHROUGHUDMA = 1;
    std::vector<uint8_t> back(512);
    ASSERT_EQ(1, Read(0x0ABCDE, back.data(), 512));
    rec = LastCommand();
    EXPECT_TRUE(rec.ata);
    // These are the task file registers in order: features 0, count 1, then the LBA low byte
    // first, so 0x0ABCDE becomes DE BC 0A, then the device byte E0 and command C8, READ DMA.
    EXPECT_EQ((std::vector<uint8_t>{0, 1, 0xDE, 0xBC, 0x0A, 0xE0, 0xC8}), rec.cdb);
    // Past the end of the disk the drive ends the read with ERR: no success.
    EXPECT_EQ(0, Read(0x0ABCDEF, back.data(), 512));
    ASSERT_EQ(1, Write(0x0ABCDE, out.data(), 512));
    // Index 6 is the command register, and CA is WRITE DMA.
    EXPECT_EQ(0xCA, LastCommand().cdb[6]);
    // This sector was written earlier through a SCSI CDB and is read here through ATA, which shows
    // that both routes address the same LBA. Only the first 512 of the 1024 bytes are compared
    // because one sector is read.
    ASSERT_EQ(1, Read(0x012345, back.data(), 512));
    EXPECT_EQ(0, memcmp(back.data(), out.data(), 512));
}

TEST_F(LegacyTransportTest, SectorFailuresAreTracedAndRefused) {
    uint8_t buf[512] = {0xAB, 0xCD};
    // A board port that lost its drive returns 3 bytes.
    Drive(1)->AddFault({sim::Fault::kShortTransfer, 0, 1, 0x28, 0, 0, 0, 509});
    // The fault leaves 509 of 512 bytes untransferred, so exactly 3 arrive. That count alone turns
    // a command that otherwise completed into a failure.
    EXPECT_EQ(0, Read(0x20, buf, 512));
    EXPECT_TRUE(DebugSaid("[TYXReadSector]: Read LBA = 0x20, 8Port issue fail\n"));
    // Any other short count is still a read.
    Drive(1)->AddFault({sim::Fault::kShortTransfer, 0, 1, 0x28, 0, 0, 0, 500});
    // With 500 bytes missing, 12 arrive. The call still returns 1, so a caller cannot take success
    // as proof of a full buffer.
    EXPECT_EQ(1, Read(0x20, buf, 512));

    Drive(1)->AddFault({sim::Fault::kCheckCondition, 0, 1, 0x2A, 5, 0x24, 0});
    // The reads above may have changed the buffer, and the write trace prints its first two bytes,
    // so they are set again.
    buf[0] = 0xAB;
    buf[1] = 0xCD;
    EXPECT_EQ(0, Write(0x21, buf, 512));
    EXPECT_TRUE(
        DebugSaid("[TYXWritesector]: Data[0] = 0xab, Data[1] = 0xcd, Fw return error = 2\n"));
    Drive(1)->AddFault({sim::Fault::kCheckCondition, 0, 1, 0x28, 5, 0x24, 0});
    EXPECT_EQ(0, Read(0x21, buf, 512));
    EXPECT_TRUE(DebugSaid("[TYXReadSector]: Read LBA = 0x21, Fw return error = 2\n"));

    // The buffer holds one sector while the length asks for 256, so this call relies on being
    // refused before any data moves.
    EXPECT_EQ(0, Read(0, buf, 256 * 512));  // above 255 sectors: never sent
    // A nonzero first argument is refused even though the handle and the opcode are good.
    EXPECT_EQ(0, TYXReadSector(1, nullptr, nullptr, 0, 0, 0, handle_, 0, buf, 512, 0x28));
    EXPECT_EQ(0,
              TYXReadSector(0, nullptr, nullptr, 0, 0, 0, kInvalidDriveHandle, 0, buf, 512, 0x28));

    // With the drive gone the request itself fails, so the trace gives the DeviceIoControl error
    // and not the firmware status 2 seen above.
    Drive(1)->SetPresent(false);
    EXPECT_EQ(0, Read(0x22, buf, 512));
    EXPECT_TRUE(DebugSaid("[TYXReadSector]: Read LBA = 0x22, DeviceIoControl ERROR = 55\n"));
    // The expected trace still shows ab cd, so the failed reads before it must leave the caller's
    // buffer alone.
    EXPECT_EQ(0, Write(0x22, buf, 512));
    EXPECT_TRUE(DebugSaid(
        "[TYXWritesector]: Data[0] = 0xab, Data[1] = 0xcd, DeviceIoControl ERROR = 55\n"));
}

TEST_F(LegacyTransportTest, RawCdbsUseFixedTimeouts) {
    const uint8_t tur[16] = {};
    // A null buffer with length 0 is a valid call here: the command carries no data phase. Inbound
    // raw commands get 5 seconds, while the outbound one below gets 300.
    EXPECT_EQ(1, SendCDBInByHandle(0, nullptr, nullptr, 0, 0, 0, handle_, nullptr, 0, tur));
    EXPECT_EQ(5u, LastCommand().timeoutSeconds);
    EXPECT_EQ(16u, LastCommand().cdb.size());
    EXPECT_EQ(1, LegacyTestUnitReady(&engine_));
    EXPECT_EQ(mp::DataDirection::kNone, LastCommand().direction);

    // Byte 4 is the INQUIRY allocation length and matches the 36-byte reply; the vendor
    // identification starts at offset 8 of that reply.
    uint8_t inquiry[16] = {0x12, 0, 0, 0, 36};
    uint8_t reply[36] = {};
    EXPECT_EQ(1, SendCDBIn(&engine_, inquiry, reply, 36, 1));
    EXPECT_EQ(0, memcmp(reply + 8, "ATA", 3));

    uint8_t data[512] = {1, 2, 3};
    // Byte 5 puts the sector at LBA 9 and byte 8 asks for one sector. Reading LBA 9 directly from
    // the drive afterwards proves that the payload arrived there.
    uint8_t write10[16] = {0x2A, 0, 0, 0, 0, 9, 0, 0, 1};
    EXPECT_EQ(1, SendCDBOutByHandle(0, nullptr, nullptr, 0, 0, 0, handle_, data, 512, write10));
    EXPECT_EQ(300u, LastCommand().timeoutSeconds);
    uint8_t sector[512];
    ASSERT_TRUE(Drive(1)->ReadSector(9, sector));
    EXPECT_EQ(3, sector[2]);

    // The busy timer goes to the test board; a bare drive refuses it.
    EXPECT_EQ(0, SetTesterBusyTimer(handle_, 1, 0x1234));
    // The command is logged although the call returned 0, so its layout can still be checked: the
    // argument 1 lands in byte 4, and 0x1234 goes high byte first into bytes 5 and 6.
    EXPECT_EQ(
        (std::vector<uint8_t>{0xF1, 0x81, 0x01, 0x05, 1, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
        LastCommand().cdb);

    // The mode in the job sends the engine forms down the pipe route, so the same ready test that
    // succeeded above now returns 0 with the drive unchanged.
    engine_.Job.UsbPipeMode = 1;  // no USB bulk pipes on this station
    EXPECT_EQ(0, LegacyTestUnitReady(&engine_));
    EXPECT_EQ(0, SendCDBIn(nullptr, tur, nullptr, 0, 0));
}

TEST_F(LegacyTransportTest, VendorModeKnowsFourSignatures) {
    struct Case {
        const char* sig;
        int expected;
    } cases[] = {
        {"TY6395A1", 1}, {"TY6390B2", 1}, {"TY4810", 1},
        {"TY7300", 1},   {"TY6395A2", 0},  // an 8-character signature must match all 8 bytes
        {"TY481", 0},
    };
    // The six-character signatures pass with 0x5C filler behind them, so only their own length is
    // compared. TY481 is one character short and meets filler where the 0 should be.
    for (const auto& c : cases) {
        PutCommandSector(c.sig);
        Drive(1)->ClearCommands();
        EXPECT_EQ(c.expected, Start()) << c.sig;
        // Each round reads the four guards in order, then the command LBA.
        const auto cmds = Drive(1)->Commands();
        // A match ends after one round of five reads. A mismatch is tried for five rounds, which
        // makes 5 * 5 = 25 reads.
        ASSERT_EQ(c.expected ? 5u : 25u, cmds.size()) << c.sig;
        const uint32_t order[] = {vendor::kGuardLba[0], vendor::kGuardLba[1], vendor::kGuardLba[2],
                                  vendor::kGuardLba[3], vendor::kCommandLba};
        for (size_t i = 0; i < cmds.size(); ++i) {
            const auto& cdb = cmds[i].cdb;
            EXPECT_EQ(0x28, cdb[0]);
            // Taking i modulo 5 checks the order within every round. The LBA is rebuilt from the
            // big-endian bytes 2 to 5 of the CDB.
            EXPECT_EQ(order[i % 5], uint32_t(cdb[2] << 24 | cdb[3] << 16 | cdb[4] << 8 | cdb[5]));
        }
    }
    // The last case leaves this trace from its fifth round: 54 59 34 38 31 is TY481, and 5C is the
    // filler that followed it.
    EXPECT_TRUE(DebugSaid("(5) TY639Start success but content is mismatch ! 54 59 34 38 31 5C"));
    EXPECT_TRUE(DebugSaid("TY639Start Command Broken !"));

    // A failed read ends the round; the next round starts from the first guard.
    PutCommandSector("TY4810");
    Drive(1)->AddFault({sim::Fault::kCheckCondition, 0, 1, 0x28, 3, 0x11, 0});
    Drive(1)->ClearCommands();
    EXPECT_EQ(1, Start());
    // One read fails at the first guard, then a full round of five succeeds, giving 1 + 5 = 6. Had
    // the failed round carried on past the error, the count would be higher.
    EXPECT_EQ(6u, Drive(1)->Commands().size());
    EXPECT_EQ(0, TY639Start(0, nullptr, nullptr, 0, 0, 0, kInvalidDriveHandle));
}

TEST_F(LegacyTransportTest, BlockKeptAsPlainDataIsRestored) {
    // Without a controller the block lands in the command sector as data and reads back
    // unchanged: the command did not run, the drive's own sector is put back, the result is 0.
    const auto own = PutCommandSector("TY4810");
    // Byte 11 is the number of sectors to return; 2 matches the 1024-byte reply buffer.
    const uint8_t block[16] = {0xF0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    uint8_t reply[1024];
    EXPECT_EQ(0, SCSICommandRead(&engine_, block, reply, 1024));
    // The whole sector is compared, filler included, because the drive's own data must survive a
    // command that did not run.
    EXPECT_EQ(own, CommandSector());
    EXPECT_EQ(0xF0, reply[0]);  // the data phase read the block back

    PutCommandSector("TY6395A1");
    EXPECT_EQ(0, SCSICommandReadByHandle(0, nullptr, nullptr, 0, 0, 0, handle_, reply, 512, block));
    EXPECT_EQ(0, memcmp(CommandSector().data() + 46, "TY6395A1", 8));

    // No signature: the command never goes out.
    PutCommandSector("NONE");
    // Clearing the log here limits the loop below to this call, so the block writes of the two
    // earlier commands cannot trip it.
    Drive(1)->ClearCommands();
    EXPECT_EQ(0, SCSICommandRead(&engine_, block, reply, 512));
    EXPECT_TRUE(DebugSaid("Vendor Read Command Broken ! F0 20 0 0"));
    for (const auto& c : Drive(1)->Commands()) EXPECT_NE(0x2A, c.cdb[0]);
}

TEST_F(LegacyTransportTest, FailedCommandSectorWriteLeavesCode200) {
    PutCommandSector("TY7300");
    uint8_t sector[512] = {0xF1, 0x28, 0, 0, 0, 0, 0x10};
    uint8_t data[512] = {};
    Drive(1)->AddFault({sim::Fault::kCheckCondition, 0, 1, 0x2A, 3, 0x0C, 0});
    // The signature is present, so vendor mode entry succeeds and the fault hits the first write,
    // the one that carries the command sector.
    EXPECT_EQ(0, SCSICommandWrite(&engine_, sector, data, 512));
    EXPECT_EQ(kLegacyErrorCommandWrite, engine_.Job.ErrorCode);
    EXPECT_TRUE(DebugSaid("SCSICommandWrite TYXWritesector ! F1 28 0 0"));

    // The code is set back to 0 so that a mark left by the by-handle form would be visible, and
    // the signature and fault are set up again for the second call.
    engine_.Job.ErrorCode = 0;
    PutCommandSector("TY7300");
    Drive(1)->AddFault({sim::Fault::kCheckCondition, 0, 1, 0x2A, 3, 0x0C, 0});
    EXPECT_EQ(0,
              SCSICommandWriteByHandle(0, nullptr, nullptr, 0, 0, 0, handle_, sector, data, 512));
    EXPECT_EQ(0, engine_.Job.ErrorCode);  // the by-handle form has no engine to mark
}

TEST_F(LegacyTransportTest, VendorReadRetriesTenTimesAndTheDumpOnce) {
    const uint8_t block[16] = {0xF0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    uint8_t reply[512];
    PutCommandSector("TY4810");
    // The fault covers ten writes, one for each try, so no try gets its block out. Tries are
    // numbered from 0, which makes Retry 9 the last.
    Drive(1)->AddFault({sim::Fault::kCheckCondition, 0, 10, 0x2A, 3, 0x0C, 0});
    EXPECT_EQ(0, SCSICommandRead(&engine_, block, reply, 512));
    EXPECT_TRUE(DebugSaid("Retry 0 - SCSICommandRead TYXWritesector Fail! F0 20 0 0"));
    EXPECT_TRUE(DebugSaid("Retry 9 - SCSICommandRead TYXWritesector Fail! F0 20 0 0"));
    EXPECT_TRUE(DebugSaid("Vendor Read Command Fail ! F0 20 0 0"));
    // After each failed try LBA 0 is read into the caller's buffer.
    int lba0Reads = 0;
    for (const auto& c : Drive(1)->Commands())
        if (c.cdb[0] == 0x28 && c.cdb[5] == 0 && c.cdb[4] == 0) ++lba0Reads;
    // Ten failed tries give ten such reads. The caller's buffer therefore holds sector 0 after a
    // failed command and not a partial reply.
    EXPECT_EQ(10, lba0Reads);

    // Sub-command 0D differs from 20h in two ways checked below: it gets a single try, and its
    // writes carry a time-out of 30000 seconds.
    const uint8_t dump[16] = {0xF0, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    debug_.Clear();
    Drive(1)->ClearCommands();
    Drive(1)->AddFault({sim::Fault::kCheckCondition, 0, 1, 0x2A, 3, 0x0C, 0});
    EXPECT_EQ(0, SCSICommandRead(&engine_, dump, reply, 512));
    EXPECT_TRUE(DebugSaid("Retry 0 - SCSICommandRead TYXWritesector Fail! F0 D 0 0"));
    EXPECT_FALSE(DebugSaid("Retry 1 - SCSICommandRead TYXWritesector Fail! F0 D 0 0"));
    for (const auto& c : Drive(1)->Commands()) {
        if (c.cdb[0] != 0x2A) continue;
        EXPECT_EQ(30000u, c.timeoutSeconds);
    }
}

TEST_F(LegacyTransportTest, LongWriteTimeoutIsTheCallingThreadsOwn) {
    uint8_t sector[512] = {0xF1, 0x28};
    uint8_t data[512] = {};
    // Collects the time-outs of the writes only, in the order sent, so the guard reads do not blur
    // the comparison.
    auto writeTimeouts = [&] {
        std::vector<uint32_t> t;
        for (const auto& c : Drive(1)->Commands())
            if (c.cdb[0] == 0x2A) t.push_back(c.timeoutSeconds);
        return t;
    };
    g_LongVendorWrite = 1;
    // The flag lengthens only some sub-commands: 0x28 and 0x6B go out with 3000 seconds, while
    // 0x29 keeps 60 although the flag is still set.
    for (uint8_t sub : {0x28, 0x6B, 0x29}) {
        sector[1] = sub;
        // Vendor mode entry looks for the signature on every call, and this disk has no controller
        // to show it again, so it is put back for each pass.
        PutCommandSector("TY4810");
        Drive(1)->ClearCommands();
        EXPECT_EQ(1, SCSICommandWrite(&engine_, sector, data, 512));
        const uint32_t expected = sub == 0x29 ? 60u : 3000u;
        // Two writes are expected, the command sector and then the data, and both must carry the
        // same time-out.
        EXPECT_EQ(std::vector<uint32_t>(2, expected), writeTimeouts()) << int(sub);
        // The guard reads before it keep the ordinary time-out.
        EXPECT_EQ(60u, Drive(1)->Commands().front().timeoutSeconds);
    }
    // The long value must not be stored in the shared default, where commands on other threads
    // would pick it up.
    EXPECT_EQ(kLegacyVendorTimeout, g_VendorTimeout.load());

    // Another port's thread has not asked for the long time-out.
    sector[1] = 0x28;
    PutCommandSector("TY4810");
    Drive(1)->ClearCommands();
    // The flag is still 1 on this thread, where sub-command 0x28 would get 3000 seconds. The new
    // thread sees its own 0 and gets 60. Joining before the log is read makes sure both writes are
    // in it.
    std::thread other([&] { EXPECT_EQ(1, SCSICommandWrite(&engine_, sector, data, 512)); });
    other.join();
    EXPECT_EQ(std::vector<uint32_t>(2, 60u), writeTimeouts());
}

TEST_F(LegacyTransportTest, BuildersFillTheirBlocks) {
    // Pairs a builder call with the leading bytes of its block. For the flash page, 0x1234 splits
    // into 12 34 at bytes 2 and 3, the page 7 sits at byte 4, and 1024 bytes become 2 sectors at
    // byte 11. For the isp block, 0x0C0D goes to bytes 9 and 10.
    struct Case {
        const char* name;
        std::function<int(void*)> call;
        std::vector<uint8_t> block;
    } cases[] = {
        {"trim", [&](void*) { return LegacyTrimDevice(handle_); }, {0xF0, 0x80}},
        {"standby", [&](void*) { return LegacySendStandby(handle_); }, {0xF0, 0x81}},
        {"flash page",
         [&](void* b) { return LegacyReadFlashPage(handle_, 0x1234, 7, b, 1024); },
         {0xF0, 0x0A, 0x12, 0x34, 7, 0, 0, 0, 0x11, 0, 0, 2}},
        {"flash page 0",
         [&](void* b) { return LegacyReadFlashPage0(handle_, 0x0102, b, 512); },
         {0xF0, 0x0A, 0x01, 0x02, 0, 0, 0, 0, 0x11, 0, 0, 1}},
        {"parameter",
         [&](void* b) { return LegacyReadParameter(handle_, b, 512); },
         {0xF0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"rdt result",
         [&](void* b) { return LegacyReadRDTResult(handle_, b, 1024); },
         {0xF0, 0xBC, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}},
        {"rdt erase",
         [&](void* b) { return LegacyReadRDTEraseCount(handle_, b, 512); },
         {0xF0, 0xBD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"erase count",
         [&](void* b) { return LegacyReadEraseCount(handle_, b, 512); },
         {0xF0, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"isp block",
         [&](void* b) { return LegacyReadISPBlock(handle_, 0x0A0B, 0x0C0D, 0x11, b, 1024); },
         {0xF0, 0x12, 0x0A, 0x0B, 0, 0, 0, 0, 0x11, 0x0C, 0x0D, 2}},
    };
    for (const auto& c : cases) {
        PutCommandSector("TY4810");
        Drive(1)->ClearCommands();
        uint8_t buf[1024];
        // The result is ignored because no controller is there to run the command; only the block
        // that was sent counts. Trim and standby take no buffer and ignore the argument.
        c.call(buf);
        // The block is the first write to the command LBA: 16 bytes and zeros.
        std::vector<uint8_t> sent;
        // The search stops at the first write, since a later one may be the drive's own sector
        // being put back.
        for (const auto& cmd : Drive(1)->Commands())
            if (cmd.cdb[0] == 0x2A) {
                sent = cmd.data;
                break;
            }
        ASSERT_EQ(512u, sent.size()) << c.name;
        // The table lists only the leading bytes, so the rest of the 512 is expected to be zero;
        // stray bytes behind the block would fail the comparison.
        std::vector<uint8_t> expected(512, 0);
        std::copy(c.block.begin(), c.block.end(), expected.begin());
        EXPECT_EQ(expected, sent) << c.name;
    }
}

}  // namespace

namespace {

// Drives with the simulated controller: the older generation against the real protocol.
class LegacyControllerTest : public mptest::BenchTest {
protected:
    // Called by each test and not from SetUp, so a test can add bench lines such as a signature or
    // a fault before the drive is opened. It overwrites the handle, so a test that loads again
    // closes the old one first.
    void Load(const std::string& extra = "") {
        LoadBench("[DRIVE1]\nATTACH=DIRECT\nCAPACITY=1048576\n" + extra);
        handle_ = OpenDriveById(1);
        ASSERT_NE(handle_, kInvalidDriveHandle);
        engine_.Job.DeviceHandle = handle_;
    }
    void TearDown() override {
        CloseDriveHandle(handle_);
        BenchTest::TearDown();
    }
    bool DebugSaid(const std::string& text) {
        for (const auto& l : debug_.Lines())
            if (l == text) return true;
        return false;
    }
    DriveHandle handle_ = kInvalidDriveHandle;
    TY6395Test engine_;
};

TEST_F(LegacyControllerTest, CommandsRoundTripThroughTheController) {
    Load();
    // Flash information: the older generation's read of sub-command 20h.
    const uint8_t info[16] = {0xF0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    uint8_t reply[1024] = {};
    // Unlike on the plain disk, this returns 1, because the controller consumes the block and the
    // command sector no longer reads back as what was written.
    ASSERT_EQ(1, SCSICommandRead(&engine_, info, reply, sizeof(reply)));
    EXPECT_EQ(0, reply[4]);  // ROM code
    EXPECT_EQ(0, memcmp(reply + 32, "\x98\x3C\x98\xB3\x76\xF2", 6));

    // A data-out command and the read that returns what it stored.
    uint8_t sector[512] = {0xF1, 0x19};
    uint8_t ppid[512];
    // 24 letters followed by spaces give a pattern whose whole 512 bytes can be compared after the
    // read.
    std::memset(ppid, ' ', sizeof ppid);
    for (int i = 0; i < 24; ++i) ppid[i] = static_cast<uint8_t>('A' + i);
    ASSERT_EQ(1, SCSICommandWrite(&engine_, sector, ppid, 512));
    // The sub-command 0x19 is the same in both directions; F1 in byte 0 sends data to the drive
    // and F0 fetches it.
    const uint8_t readPpid[16] = {0xF0, 0x19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    uint8_t back[512] = {};
    ASSERT_EQ(1,
              SCSICommandReadByHandle(0, nullptr, nullptr, 0, 0, 0, handle_, back, 512, readPpid));
    EXPECT_EQ(0, memcmp(back, ppid, 512));
    uint8_t back2[512] = {};
    ASSERT_EQ(1, LegacyReadParameter(handle_, back2, 512));
    EXPECT_EQ(0x10, back2[32]);  // the super-block table's block
    EXPECT_EQ(kLegacyVendorTimeout, g_VendorTimeout.load());

    // A block the controller rejects (wrong sector count) fails the command.
    const uint8_t bad[16] = {0xF0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5};
    EXPECT_EQ(0, SCSICommandReadByHandle(0, nullptr, nullptr, 0, 0, 0, handle_, back, 512, bad));
}

TEST_F(LegacyControllerTest, DumpSucceedsWhenOnlyItsDataReadFails) {
    Load();
    const uint8_t dump[16] = {0xF0, 0x0D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    uint8_t data[512];
    // Commands of the one try: the saved sector, four guards and the command LBA, the block,
    // the data read (fails here), the read-back.
    sim::Fault f{sim::Fault::kCheckCondition, Drive(1)->CommandCount() + 8, 1, 0x28, 3, 0x11, 0};
    // The data read is the eighth command: one saved sector, four guards, the command LBA and the
    // block make seven before it. The position is counted from the commands already sent, so it
    // has to be set before the call.
    Drive(1)->AddFault(f);
    Drive(1)->ClearCommands();
    EXPECT_EQ(1, SCSICommandRead(&engine_, dump, data, 512));
    const auto cmds = Drive(1)->Commands();
    // Nine commands mean that the try was not repeated. The read-back after the failed data read
    // still went out, and the call returns 1.
    ASSERT_EQ(9u, cmds.size());
    // Indexes 6 to 8 are the block, the data read and the read-back. The long time-out covers just
    // these, while the entry reads before them keep the ordinary one.
    for (size_t i = 6; i < cmds.size(); ++i) EXPECT_EQ(30000u, cmds[i].timeoutSeconds);
    EXPECT_EQ(60u, cmds[0].timeoutSeconds);
}

TEST_F(LegacyControllerTest, OlderControllerSignatures) {
    struct Case {
        const char* sig;
        int legacy, newer;
    } cases[] = {{"TY6395A1", 1, 0}, {"TY6390B2", 1, 0}, {"TY7300", 1, 1}, {"TY6395B1", 0, 0}};
    // The two entry functions accept different sets: TY7300 passes both, TY6395A1 and TY6390B2
    // only the older one, and TY6395B1 neither.
    for (const auto& c : cases) {
        // Load replaces the handle, so the one from the previous pass is closed first.
        CloseDriveHandle(handle_);
        Load(std::string("SIGNATURE=") + c.sig + "\n");
        EXPECT_EQ(c.legacy, TY639Start(0, nullptr, nullptr, 0, 0, 0, handle_)) << c.sig;
        TransportStatus st{};
        EXPECT_EQ(c.newer, TYX_CMD_START(&st, handle_, TRANSPORT_SCSI)) << c.sig;
    }
    // Through a whole command, the older controller answers like any other.
    const uint8_t info[16] = {0xF0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    uint8_t reply[1024];
    CloseDriveHandle(handle_);
    Load("SIGNATURE=TY6390B2\n");
    EXPECT_EQ(1, SCSICommandRead(&engine_, info, reply, sizeof(reply)));
}

TEST_F(LegacyControllerTest, BoardPortAnsweringThreeBytes) {
    Load("FAULT1=short at=1 count=1 op=28 returned=3\n");
    uint8_t buf[1024];
    EXPECT_EQ(0, TYXReadSector(0, nullptr, nullptr, 0, 0, 0, handle_, 0x40, buf, 1024, 0x28));
    // Here 1024 bytes were asked for and 512 in the plain disk test, yet the trace is the same:
    // the 3 bytes that arrived decide, not the number missing.
    EXPECT_TRUE(DebugSaid("[TYXReadSector]: Read LBA = 0x40, 8Port issue fail\n"));
    // Vendor mode entry treats it as a failed round and starts again.
    Drive(1)->AddFault({sim::Fault::kShortTransfer, 0, 1, 0x28, 0, 0, 0, 0, 3});
    Drive(1)->ClearCommands();
    EXPECT_EQ(1, TY639Start(0, nullptr, nullptr, 0, 0, 0, handle_));
    // The short read costs one command and the fresh round five, so 1 + 5 = 6.
    EXPECT_EQ(6u, Drive(1)->Commands().size());
}

}  // namespace
