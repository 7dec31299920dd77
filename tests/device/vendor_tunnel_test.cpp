#include "device/vendor_tunnel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/flash_info.h"
#include "device/sector_io.h"
#include "device/vendor_commands.h"
#include "device/vendor_protocol.h"
#include "support/bench_fixture.h"
#include "support/stage_images.h"
#include "support/vendor_calls.h"

namespace {

constexpr char kBench[] =
    "[DRIVE1]\nATTACH=DIRECT\nSTAGE=MPISP\nCAPACITY=1000215216\nFLASHID=2C C3 08 32 E6 00\n"
    "CHANNELS=4\nCES=4\nPLANES=2\nPAGEKB=16\nPAGESPERBLOCK=192\nCELL=TLC\nBADBLOCKS=12\n"
    "[DRIVE2]\nATTACH=DIRECT\nNEVERARMS=1\n"
    "[DRIVE3]\nATTACH=DIRECT\nSTORESASDATA=1\n"
    "[DRIVE4]\nATTACH=BOARD\nSTAGE=ROM\nCAPACITY=500118192\nFLASHID=98 3C 98 B3 76 F2\n"
    "CHANNELS=2\nCES=2\nPLANES=2\nPAGEKB=16\nPAGESPERBLOCK=256\nCELL=MLC\nRESETTRIES=2\n";

class VendorTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        LoadBench(kBench);
        for (int i = 1; i <= 4; ++i) {
            h_[i] = OpenDriveById(static_cast<uint8_t>(i));
            ASSERT_NE(h_[i], kInvalidDriveHandle);
        }
    }
    void TearDown() override {
        for (int i = 1; i <= 4; ++i) CloseDriveHandle(h_[i]);
        g_Fennix = 0;
        BenchTest::TearDown();
    }
    // The 512-byte command sector of the last block the drive received.
    std::vector<uint8_t> LastBlock(int drive) {
        const auto cmds = Drive(drive)->Commands();
        for (auto it = cmds.rbegin(); it != cmds.rend(); ++it) {
            const auto& c = *it;
            const bool sectorWrite = !c.ata && c.cdb.size() == 10 && c.cdb[0] == 0x2A &&
                                     c.cdb[5] == vendor::kCommandLba && c.data.size() == 512;
            const bool ataCommand = c.ata && c.cdb[0] == vendor::kAtaCommandFeatures;
            const bool satCommand = !c.ata && c.cdb.size() == 12 && c.cdb[0] == 0xA1 &&
                                    c.cdb[3] == vendor::kAtaCommandFeatures;
            if ((sectorWrite && (c.data[0] & 0xFE) == 0xF0) || ataCommand || satCommand)
                return c.data;
        }
        return {};
    }
    std::string LastLog(int drive) {
        const auto log = Drive(drive)->ControllerLog();
        return log.empty() ? "" : log.back();
    }
    DriveHandle h_[5] = {};
    TransportStatus st_{};
};

// Every builder on every path: the controller accepts the block and its data phase.
TEST_F(VendorTest, EverySubCommandRoundTripsOnEveryPath) {
    uint8_t buf[65536];
    using Call = std::function<int(DriveHandle, uint8_t)>;
    const std::vector<std::pair<std::string, Call>> calls = {
        {"F0 04", [&](auto h, auto t) { return ReadParameter(&st_, h, buf, t); }},
        {"F0 06", [&](auto h, auto t) { return ReadEraseCount(&st_, h, buf, 1024, t); }},
        {"F0 0A",
         [&](auto h, auto t) {
             return ReadFlashPage(&st_, h, 7, 190, 0, 0, 1, 2, 3, 0, 0, 0, buf, 2048, t);
         }},
        {"F0 0C", [&](auto h, auto t) { return EraseFlashBlock(&st_, h, 12, t, 1); }},
        {"F0 0D", [&](auto h, auto t) { return SendClearSmart(&st_, h, 1, t); }},
        {"F0 12",
         [&](auto h, auto t) { return ReadISPBlock(&st_, h, 2, 0, 0, 0x11, buf, 1024, t); }},
        {"F0 19", [&](auto h, auto t) { return ReadPPID(&st_, h, buf, t); }},
        {"F1 19",
         [&](auto h, auto t) {
             std::memset(buf + 24, ' ', 488);  // the PPID's blanks
             return WritePPID(&st_, h, buf, t);
         }},
        {"F0 1E", [&](auto h, auto t) { return ReadBackupCapTimer(&st_, h, 1, buf, 512, t); }},
        {"F0 20", [&](auto h, auto t) { return ReadFlashID(&st_, h, buf, 1024, t); }},
        {"F1 27", [&](auto h, auto t) { return MoveCode(&st_, h, 0x80000000, buf, 65536, t); }},
        {"F0 2A", [&](auto h, auto t) { return ReadDeviceMemory(&st_, h, 0x20000, buf, 4096, t); }},
        {"F1 2B",
         [&](auto h, auto t) { return WriteDeviceMemory(&st_, h, 0x20000, 5, buf, 512, t); }},
        {"F1 37",
         [&](auto h, auto t) {
             sim::SealIdUpdate(buf);  // the controller checks the table's digest
             return WriteIDTable(&st_, h, buf, t);
         }},
        {"F0 3E", [&](auto h, auto t) { return ReadSmartData(&st_, h, buf, t); }},
        {"F0 3F", [&](auto h, auto t) { return ReadIDTable(&st_, h, buf, t); }},
        {"F0 61", [&](auto h, auto t) { return SendRunPretest(&st_, h, t); }},
        {"F1 63",
         [&](auto h, auto t) {
             buf[0] = 1;  // a key block
             return DownloadSignatureKey(&st_, h, buf, t);
         }},
        {"F0 64", [&](auto h, auto t) { return WriteEFuse(&st_, h, 0, 68, t); }},
        {"F0 6F", [&](auto h, auto t) { return WriteProductFlag(&st_, h, t); }},
        {"F0 70", [&](auto h, auto t) { return SendFindInfoBlock(&st_, h, t); }},
        {"F0 BC", [&](auto h, auto t) { return ReadRDTResult(&st_, h, buf, 4096, t); }},
        {"F0 BD", [&](auto h, auto t) { return ReadRDTEraseCount(&st_, h, buf, 4096, t); }},
        {"F0 BE", [&](auto h, auto t) { return ReadLTSInfo(&st_, h, buf, 512, t); }},
        {"F0 BF", [&](auto h, auto t) { return ReadRDTRetryInfo(&st_, h, buf, 512, 1, 2, 0, t); }},
        {"F0 C1", [&](auto h, auto t) { return ReadISPDownloadStatus(&st_, h, buf, t); }},
        {"F0 C2", [&](auto h, auto t) { return SendMicronIntelCheck(&st_, h, t); }},
        {"F0 C3", [&](auto h, auto t) { return SendIntelPartCheck(&st_, h, 0, t); }},
        {"F0 C4", [&](auto h, auto t) { return ReadIOSetting(&st_, h, buf, 512, t); }},
        {"F1 CC",
         [&](auto h, auto t) {
             std::memset(buf + 32, 0xFF, 480);  // a PSID and no MSID
             return WritePSIDMSID(&st_, h, buf, t);
         }},
        {"F0 CD", [&](auto h, auto t) { return ReadPSIDMSID(&st_, h, buf, t); }},
        {"F0 DE", [&](auto h, auto t) { return ReadDieMap(&st_, h, buf, 512, t); }},
        {"F0 DF", [&](auto h, auto t) { return ReadDieGrade(&st_, h, buf, 512, t); }},
        {"F0 F0", [&](auto h, auto t) { return ReadVendorF0(&st_, h, buf, t); }},
        {"F1 F1", [&](auto h, auto t) { return WriteVendorF1(&st_, h, buf, 1024, t); }},
        {"F0 2A", [&](auto h, auto t) { return ReadChipVersion(&st_, h, t) == 1; }},
        {"F0 66",
         [&](auto h, auto t) {  // a signed ISP start after its move
             MoveCode(&st_, h, 0x80020000, buf, 512, t);
             return ActiveSignedCode(&st_, h, 0x80020000, t);
         }},
    };
    struct Path {
        const char* name;
        int signedMode;
        uint8_t type;
    } paths[] = {{"scsi", 0, TRANSPORT_SCSI},
                 {"sat", 0, TRANSPORT_SAT},
                 {"ata", 0, TRANSPORT_ATA},
                 {"signed sat", 1, TRANSPORT_SAT},
                 {"signed ata", 1, TRANSPORT_ATA}};
    for (const auto& p : paths) {
        g_Fennix = p.signedMode;
        for (const auto& [name, call] : calls) {
            std::memset(buf, 0x5A, sizeof(buf));
            EXPECT_EQ(call(h_[1], p.type), 1) << p.name << " " << name << " " << LastLog(1);
            EXPECT_EQ(LastLog(1).substr(0, 5), name) << p.name;
        }
    }
}

// Two users of one drive on two handles: each thread gets its own replies, and the controller
// never sees a sequence start inside another one's data phase.
TEST_F(VendorTest, TwoThreadsSequencesOnOneDriveNeverInterleave) {
    const DriveHandle second = OpenDriveById(1);
    ASSERT_NE(second, kInvalidDriveHandle);
    for (int signedMode : {0, 1}) {
        g_Fennix = signedMode;
        uint8_t idTable[512], smart[512];
        TransportStatus s{};
        ASSERT_EQ(ReadIDTable(&s, h_[1], idTable, TRANSPORT_SAT), 1);
        ASSERT_EQ(ReadSmartData(&s, h_[1], smart, TRANSPORT_SAT), 1);
        ASSERT_NE(0, std::memcmp(idTable, smart, 512));
        std::atomic<int> wrong{0}, failed{0};
        auto reads = [&](DriveHandle h, bool ids) {
            TransportStatus st{};
            uint8_t buf[512];
            for (int i = 0; i < 150; ++i) {
                const int ok = ids ? ReadIDTable(&st, h, buf, TRANSPORT_SAT)
                                   : ReadSmartData(&st, h, buf, TRANSPORT_SAT);
                if (!ok)
                    ++failed;
                else if (std::memcmp(buf, ids ? idTable : smart, 512) != 0)
                    ++wrong;
            }
        };
        std::thread a(reads, h_[1], true), b(reads, second, false);
        a.join();
        b.join();
        EXPECT_EQ(wrong.load(), 0) << "signed " << signedMode << ": another thread's reply";
        EXPECT_EQ(failed.load(), 0) << "signed " << signedMode;
        for (const auto& line : Drive(1)->ControllerLog())
            EXPECT_EQ(line.find("rejected"), std::string::npos)
                << "signed " << signedMode << ": " << line;
    }
    CloseDriveHandle(second);
}

TEST_F(VendorTest, BlockLayouts) {
    uint8_t buf[1024] = {};
    ReadFlashPage(&st_, h_[1], 0x1234, 0x0102, 5, 6, 0x11, 9, 9, 13, 14, 15, buf, 1024, 0);
    auto b = LastBlock(1);
    ASSERT_EQ(b.size(), 512u);
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 16),
              (std::vector<uint8_t>{0xF0, 0x0A, 0x12, 0x34, 0x02, 5, 6, 0x01, 0x11, 0, 0x09, 2, 0,
                                    13, 14, 15}));
    ReadDeviceMemory(&st_, h_[1], 0x12345678, buf, 512, 0);
    b = LastBlock(1);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 2, b.begin() + 6),
              (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78}));
    MoveCode(&st_, h_[1], 0x12345678, buf, 512, 0);
    b = LastBlock(1);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 6, b.begin() + 10),
              (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
    WriteEFuse(&st_, h_[1], 0, 255, 0);
    EXPECT_EQ(LastBlock(1)[4], 0xFF);
    SendIntelPartCheck(&st_, h_[1], 0, 0);
    EXPECT_EQ(LastBlock(1)[2], 1);
    SendIntelPartCheck(&st_, h_[1], 5, 0);
    EXPECT_EQ(LastBlock(1)[2], 0);
    // The sector path sends the block and zeros only.
    EXPECT_EQ(LastBlock(1)[16], 0);
}

// The controller checks the layout of what it keeps and answers with what it took; it refuses
// the rest and says why in its log.
TEST_F(VendorTest, ControllerChecksTheSectorsAndAddressesItIsSent) {
    const DriveHandle h = h_[1];
    uint8_t sector[512], back[512];
    const auto fill = [](uint8_t* p, const char* text, uint8_t rest) {
        std::memset(p, rest, 512);
        std::memcpy(p, text, std::strlen(text));
    };

    // PPID: 24 bytes, then blanks.
    const struct {
        const char* text;
        uint8_t rest;
        bool taken;
    } ppids[] = {{"PPID-0123456789-ABCDEFGH", ' ', true},
                 {"PPID-0123456789-ABCDEFGH", 0, false},
                 {"PPID-0123456789-ABCDEFGH-TOO-LONG", ' ', false}};
    for (const auto& c : ppids) {
        SCOPED_TRACE(c.text + std::string(" rest ") + std::to_string(c.rest));
        fill(sector, c.text, c.rest);
        EXPECT_EQ(WritePPID(&st_, h, sector, 0), c.taken ? 1 : 0);
        if (!c.taken) {
            EXPECT_EQ(LastLog(1), "rejected: PPID sector layout");
        }
    }
    ASSERT_EQ(ReadPPID(&st_, h, back, 0), 1);
    fill(sector, ppids[0].text, ' ');
    EXPECT_EQ(0, std::memcmp(back, sector, 512));

    // PSID/MSID: 32 PSID bytes as they are, the MSID's characters, FFh behind them.
    const auto psidSector = [&](const char* msid, size_t msidBytes) {
        std::memset(sector, 0xFF, 512);
        std::memcpy(sector, "PSID-0123456789\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 32);
        std::memcpy(sector + 32, msid, msidBytes);
    };
    const struct {
        const char* msid;
        size_t bytes;
        bool taken;
        const char* what;
    } psids[] = {
        {"MSID-TEXT", 9, true, "well formed"},
        {"", 0, true, "no MSID"},
        {"0123456789ABCDEF0123456789ABCDEF", 32, true, "32-character MSID"},
        {"MSID-TEXT", 10, false, "MSID with its terminator"},
        {"0123456789ABCDEF0123456789ABCDEFG", 33, false, "33-character MSID"},
    };
    for (const auto& c : psids) {
        SCOPED_TRACE(c.what);
        psidSector(c.msid, c.bytes);
        EXPECT_EQ(WritePSIDMSID(&st_, h, sector, 0), c.taken ? 1 : 0);
        if (!c.taken) {
            EXPECT_EQ(LastLog(1), "rejected: PSID/MSID sector layout");
        }
    }
    ASSERT_EQ(ReadPSIDMSID(&st_, h, back, 0), 1);
    psidSector(psids[2].msid, 32);
    EXPECT_EQ(0, std::memcmp(back, sector, 512));

    // Device memory: writes land in the 512 KiB data RAM and read back at their address. The
    // controller reads the address high byte first and writes the bytes that 6-7 count (less
    // one); WriteDeviceMemory puts the address low byte first, so it is given swapped here.
    const auto swapped = [](uint32_t a) { return __builtin_bswap32(a); };
    for (int i = 0; i < 512; ++i) sector[i] = static_cast<uint8_t>(i * 7 + 1);
    ASSERT_EQ(WriteDeviceMemory(&st_, h, swapped(0x20000), 511, sector, 512, 0), 1) << LastLog(1);
    ASSERT_EQ(ReadDeviceMemory(&st_, h, 0x20000, back, 512, 0), 1);
    EXPECT_EQ(0, std::memcmp(back, sector, 512)) << "device memory did not read back";
    ASSERT_EQ(ReadDeviceMemory(&st_, h, 0x20100, back, 512, 0), 1);
    EXPECT_EQ(0, std::memcmp(back, sector + 256, 256));
    // A length field of 3 writes four bytes of the sector.
    uint8_t ones[512];
    std::memset(ones, 0xEE, sizeof ones);
    ASSERT_EQ(WriteDeviceMemory(&st_, h, swapped(0x20000), 3, ones, 512, 0), 1);
    ASSERT_EQ(ReadDeviceMemory(&st_, h, 0x20000, back, 512, 0), 1);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 5),
              (std::vector<uint8_t>{0xEE, 0xEE, 0xEE, 0xEE, sector[4]}));
    EXPECT_EQ(WriteDeviceMemory(&st_, h, swapped(0x7FE00), 511, sector, 512, 0), 1);
    for (uint32_t address : {0x7FF00u, 0x80000u, 0x20100000u, 0x40000000u}) {
        EXPECT_EQ(WriteDeviceMemory(&st_, h, swapped(address), 511, sector, 512, 0), 0) << address;
        EXPECT_EQ(LastLog(1), "rejected: device memory write outside the data RAM") << address;
    }

    // The vendor area: F0 F0 reads back what F1 F1 wrote.
    uint8_t area[1024];
    for (int i = 0; i < 1024; ++i) area[i] = static_cast<uint8_t>(i * 5 + 3);
    ASSERT_EQ(WriteVendorF1(&st_, h, area, 1024, 0), 1);
    ASSERT_EQ(ReadVendorF0(&st_, h, back, 0), 1);
    EXPECT_EQ(0, std::memcmp(back, area, 512));

    // A flash page answers a pattern of its block, page and position; one outside the array
    // (4 channels, 4 CEs, 2 planes, 192 pages of 16 KiB) is refused.
    std::vector<uint8_t> page(2 * 16384 + 1024);
    ASSERT_EQ(ReadFlashPage(&st_, h, 0x0107, 0x00BF, 0, 0, 0x51, 3, 2, 0, 0, 0, page.data(),
                            16384 + 512, 0),
              1)
        << LastLog(1);
    // Channel 3 and CE 2 in byte 10 (13h), plane 1 from the read mode: position 53h.
    for (uint32_t i = 0; i < 16384 + 512; ++i)
        ASSERT_EQ(page[i], sim::FlashPageByte(0x0107, 0xBF, 0x53, i)) << i;
    const struct {
        uint16_t block, page;
        uint8_t mode, channel, ce;
        uint32_t length;
        const char* what;
    } outside[] = {
        {7, 192, 0x11, 0, 0, 512, "page 192"},
        {7, 0, 0x91, 0, 0, 512, "plane 2"},
        {7, 0, 0x11, 4, 0, 512, "channel 4"},
        {7, 0, 0x11, 0, 4, 512, "CE 4"},
        {7, 0, 0x11, 0, 0, 2 * 16384 + 1024, "more than the page of both planes and its spare"},
    };
    for (const auto& c : outside) {
        EXPECT_EQ(ReadFlashPage(&st_, h, c.block, c.page, 0, 0, c.mode, c.channel, c.ce, 0, 0, 0,
                                page.data(), c.length, 0),
                  0)
            << c.what;
        EXPECT_EQ(LastLog(1), "rejected: flash page outside the flash array") << c.what;
    }

    // A sub-command the controller does not know is refused, whatever its data phase.
    uint8_t unknown[512] = {0xF0, 0x99};
    unknown[11] = 1;
    EXPECT_EQ(TYX_VDR_CMD(&st_, h, unknown, 16, back, 512, 30, kDirDataIn, 0), 0);
    EXPECT_EQ(LastLog(1), "rejected: unknown command");
}

TEST_F(VendorTest, SignedPathSendsTheWholeCommandSectorAndFollowsTheClass) {
    g_Fennix = 1;
    uint8_t header[1024];
    for (int i = 0; i < 1024; ++i) header[i] = static_cast<uint8_t>(i * 3 + 1);
    uint8_t data[512] = {};
    MoveCode(&st_, h_[1], 0x80020000, data, 512, TRANSPORT_ATA);
    ASSERT_EQ(ActivePretest(&st_, h_[1], 0x80020000, header, TRANSPORT_ATA), 1);
    const auto b = LastBlock(1);
    ASSERT_EQ(b.size(), 512u);
    EXPECT_EQ(b[16], header[0]);
    EXPECT_EQ(b[255], header[239]);
    EXPECT_EQ(b[432], header[240]);
    EXPECT_EQ(b[256], header[512]);
    EXPECT_EQ(b[408], header[664]);
    EXPECT_EQ(b[409], 0);

    // F1h goes out as a data-out phase even when the caller asks for data in.
    uint8_t sector[512] = {0xF1, 0x19};
    std::memset(data, ' ', sizeof data);  // a blank PPID
    Drive(1)->ClearCommands();
    ASSERT_EQ(TYX_VDR_CMD(&st_, h_[1], sector, 16, data, 512, 30, kDirDataIn, TRANSPORT_ATA), 1);
    const auto cmds = Drive(1)->Commands();
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[1].direction, mp::DataDirection::kOut);
    EXPECT_EQ(cmds[1].cdb[0], 0x19);  // FEATURES = sub-command
}

TEST_F(VendorTest, ZeroLengthDataInIsAReadWhoseResultIsTheCommands) {
    uint8_t sector[512] = {0xF0, 0x66};
    sector[6] = 0x00;
    Drive(1)->ClearCommands();
    // F0 66 with nothing moved to its address: the controller refuses the data phase.
    EXPECT_EQ(TYX_VDR_CMD(&st_, h_[1], sector, 16, nullptr, 0, 30, kDirDataIn, 0), 0);
    bool zeroRead = false;
    for (const auto& c : Drive(1)->Commands())
        if (c.cdb[0] == 0x28 && c.cdb[5] == vendor::kCommandLba && c.length == 0) zeroRead = true;
    EXPECT_TRUE(zeroRead);
    uint8_t buf[512];
    MoveCode(&st_, h_[1], 0x80020000, buf, 512, 0);
    sector[8] = 0x02;
    sector[9] = 0x80;
    EXPECT_EQ(TYX_VDR_CMD(&st_, h_[1], sector, 16, nullptr, 0, 30, kDirDataIn, 0), 1);
}

TEST_F(VendorTest, ResetCommandPausesAndSkipsTheLbaZeroRead) {
    uint64_t t0 = clock_.TickMs();
    ASSERT_EQ(ForceRomCode(&st_, h_[1], 0), 1);
    EXPECT_EQ(clock_.TickMs() - t0, 1001u);
    EXPECT_EQ(Drive(1)->Stage(), 0);

    // A failed block write: other commands read LBA 0 afterwards, 2Ch does not (it still
    // waits its second).
    for (uint8_t sub : {uint8_t(0x2C), uint8_t(0x04)}) {
        sim::Fault f;
        f.kind = sim::Fault::kCheckCondition;
        f.opcode = 0x2A;
        f.senseKey = 4;
        Drive(1)->AddFault(f);
        Drive(1)->ClearCommands();
        uint8_t sector[512] = {0xF0, sub, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        uint8_t buf[512];
        t0 = clock_.TickMs();
        EXPECT_EQ(TYX_VDR_CMD(&st_, h_[1], sector, 16, buf, 512, 30, kDirDataIn, 0), 0);
        bool lba0 = false;
        for (const auto& c : Drive(1)->Commands())
            if (c.cdb[0] == 0x28 && c.cdb[5] == 0 && c.cdb[4] == 0) lba0 = true;
        EXPECT_EQ(lba0, sub != 0x2C) << int(sub);
        EXPECT_EQ(clock_.TickMs() - t0, sub == 0x2C ? 1000u : 0u);
    }
}

TEST_F(VendorTest, BlockStoredAsDataIsUndone) {
    uint8_t original[512];
    for (int i = 0; i < 512; ++i) original[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(WriteLBA(&st_, h_[3], vendor::kCommandLba, 0, original, 512, 30, 0), 1);
    uint8_t buf[1024];
    EXPECT_EQ(ReadFlashID(&st_, h_[3], buf, 1024, 0), 0);
    uint8_t now[512];
    ASSERT_EQ(ReadLBA(&st_, h_[3], vendor::kCommandLba, 0, now, 512, 30, 0), 1);
    EXPECT_EQ(std::memcmp(now, original, 512), 0);

    // When the sector already holds the block there is nothing to restore.
    uint8_t block[512] = {0xF0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
    ASSERT_EQ(WriteLBA(&st_, h_[3], vendor::kCommandLba, 0, block, 512, 30, 0), 1);
    Drive(3)->ClearCommands();
    EXPECT_EQ(ReadFlashID(&st_, h_[3], buf, 1024, 0), 1);
    int writes = 0;
    for (const auto& c : Drive(3)->Commands()) writes += c.cdb[0] == 0x2A;
    EXPECT_EQ(writes, 1);  // the block write only, no write-back
}

// A data-out command to a drive that stores command blocks as data: its data phase lands on
// the sectors from the command LBA on. Every one of them is put back and the command fails.
TEST_F(VendorTest, DataOutStoredAsDataIsUndoneOverItsWholeSpan) {
    for (const uint32_t sectors : {1u, 128u}) {
        SCOPED_TRACE(sectors);
        std::vector<uint8_t> original(128 * 512), data(sectors * 512);
        for (size_t i = 0; i < original.size(); ++i)
            original[i] = static_cast<uint8_t>(i / 512 + i);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xA5 ^ i);
        ASSERT_EQ(WriteLBA(&st_, h_[3], vendor::kCommandLba, 0, original.data(), 65536, 30, 0), 1);
        uint8_t block[512] = {0xF1, 0x0B};
        block[11] = static_cast<uint8_t>(sectors);
        EXPECT_EQ(TYX_VDR_CMD(&st_, h_[3], block, 16, data.data(), sectors * 512, 30, kDirDataOut,
                              TRANSPORT_SCSI),
                  0);
        std::vector<uint8_t> now(65536);
        ASSERT_EQ(ReadLBA(&st_, h_[3], vendor::kCommandLba, 0, now.data(), 65536, 30, 0), 1);
        EXPECT_EQ(now, original);
    }
}

// Whether a data-out command counts as stored as plain data, when the command sector already
// held what the data's first sector holds (a zero-filled piece on a blank drive) and the save
// read of that sector came back corrupted once: a drive that takes the command is not failed and
// nothing is written back; a drive that stores it as data still has every sector put back.
TEST_F(VendorTest, ACorruptedSaveReadDecidesNothing) {
    const struct {
        const char* name;
        int drive;
        int result;
    } rows[] = {{"a drive that takes the command", 1, 1}, {"a drive that stores it as data", 3, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> original(2 * 512, 0), data(2 * 512, 0);
        for (size_t i = 512; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i);
        for (size_t i = 512; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xA5 ^ i);
        ASSERT_EQ(
            WriteLBA(&st_, h_[row.drive], vendor::kCommandLba, 0, original.data(), 1024, 30, 0), 1);
        Drive(row.drive)->ClearCommands();
        sim::Fault corrupt;
        corrupt.kind = sim::Fault::kBadData;
        corrupt.opcode = 0x28;
        Drive(row.drive)->AddFault(corrupt);
        uint8_t block[512] = {0xF1, 0x0B};
        block[11] = 2;
        EXPECT_EQ(TYX_VDR_CMD(&st_, h_[row.drive], block, 16, data.data(), 1024, 30, kDirDataOut,
                              TRANSPORT_SCSI),
                  row.result);
        std::vector<uint8_t> now(1024);
        ASSERT_EQ(ReadLBA(&st_, h_[row.drive], vendor::kCommandLba, 0, now.data(), 1024, 30, 0), 1);
        if (row.drive == 3) {
            EXPECT_EQ(now, original);
        }
        int commandSectorWrites = 0;
        for (const auto& c : Drive(row.drive)->Commands())
            commandSectorWrites +=
                !c.ata && c.cdb[0] == 0x2A && mptest::RecordLba(c) == vendor::kCommandLba;
        if (row.drive == 1) {
            EXPECT_EQ(commandSectorWrites, 2) << "block and data only";
        }
    }
}

// The save read of a data-out command is read again until two reads agree, at most twice more:
// any two agreeing reads decide, whichever they are, and a failed read again counts as a failed
// save read (the command goes on without a restore, or ends on a time-out).
TEST_F(VendorTest, AnyTwoAgreeingSaveReadsDecide) {
    // A fault on the n-th read of the command sector (0 is the save read itself).
    const auto onRead = [](sim::Fault::Kind kind, int n, uint8_t xorWith = 0x5A) {
        sim::Fault f;
        f.kind = kind;
        f.opcode = 0x28;
        f.skip = n;
        f.xorWith = xorWith;
        return f;
    };
    const struct {
        const char* name;
        int drive;
        std::vector<sim::Fault> faults;
        int result;
        int saveReads;  // reads of the command sector before the guard reads (or before giving up)
        uint32_t lastError = 0;
    } rows[] = {
        {"good, corrupted, good", 1, {onRead(sim::Fault::kBadData, 1)}, 1, 3},
        // The sectors put back are the agreeing reads', not the corrupted one.
        {"good, corrupted, good on a drive that stores it as data",
         3,
         {onRead(sim::Fault::kBadData, 1)},
         0,
         3},
        {"good, failed", 1, {onRead(sim::Fault::kCheckCondition, 1)}, 1, 2},
        {"good, timed out", 1, {onRead(sim::Fault::kTimeout, 1)}, 0, 2, kErrorTimeout},
        {"good, corrupted, corrupted another way",
         1,
         {onRead(sim::Fault::kBadData, 1), onRead(sim::Fault::kBadData, 1, 0x33)},
         0,
         3},
    };
    uint8_t flashBlock = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> original(2 * 512), data(2 * 512);
        for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<uint8_t>(i * 7);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xA5 ^ i);
        ASSERT_EQ(
            WriteLBA(&st_, h_[row.drive], vendor::kCommandLba, 0, original.data(), 1024, 30, 0), 1);
        Drive(row.drive)->ClearCommands();
        for (const sim::Fault& f : row.faults) Drive(row.drive)->AddFault(f);
        uint8_t block[512] = {0xF1, 0x0B};
        block[3] = ++flashBlock;  // a page of its own: a programmed page is not programmed again
        block[11] = 2;
        st_ = {};
        EXPECT_EQ(TYX_VDR_CMD(&st_, h_[row.drive], block, 16, data.data(), 1024, 30, kDirDataOut,
                              TRANSPORT_SCSI),
                  row.result);
        int saveReads = 0, blockWrites = 0, commandSectorWrites = 0;
        bool armed = false;
        for (const auto& c : Drive(row.drive)->Commands()) {
            const uint64_t lba = mptest::RecordLba(c);
            armed = armed || (c.cdb[0] == 0x28 && lba == vendor::kGuardLba[0]);
            saveReads += !armed && c.cdb[0] == 0x28 && lba == vendor::kCommandLba;
            commandSectorWrites += c.cdb[0] == 0x2A && lba == vendor::kCommandLba;
            blockWrites += c.cdb[0] == 0x2A && lba == vendor::kCommandLba && c.data.size() == 512 &&
                           c.data[0] == 0xF1;
        }
        EXPECT_EQ(saveReads, row.saveReads);
        if (row.lastError) {
            EXPECT_EQ(st_.lastError, row.lastError);
        }
        if (row.result == 0 && row.drive == 1) {
            EXPECT_EQ(blockWrites, 0) << "a drive whose save is not known gets no command";
        }
        if (row.drive == 1 && row.result == 1) {
            EXPECT_EQ(commandSectorWrites, 2) << "block and data only";
        }
        if (row.drive == 3) {
            std::vector<uint8_t> now(1024);
            ASSERT_EQ(ReadLBA(&st_, h_[3], vendor::kCommandLba, 0, now.data(), 1024, 30, 0), 1);
            EXPECT_EQ(now, original);
            EXPECT_EQ(blockWrites, 1);
        }
    }
}

TEST_F(VendorTest, NeverArmingGivesClassOneAfterTenRounds) {
    uint8_t buf[1024];
    EXPECT_EQ(ReadFlashID(&st_, h_[2], buf, 1024, 0), 0);
    EXPECT_EQ(+st_.errorClass, ERRCLASS_BROKEN);
    int mismatches = 0;
    const auto lines = debug_.Lines();
    for (const auto& l : lines)
        if (l.find("success but content is mismatch !") != std::string::npos) ++mismatches;
    EXPECT_EQ(mismatches, 10);
    EXPECT_EQ(lines.front(),
              "(1) TYX_CMD_START(0) success but content is mismatch ! 0 0 0 0 0 0\n");
    EXPECT_EQ(lines.back(), "TYX_CMD_START() Broken !\n");
    EXPECT_EQ(g_ControllerGeneration, -1);
}

TEST_F(VendorTest, ArmingStopsAtOnceOnTimeoutOrDeviceGone) {
    struct {
        sim::Fault::Kind kind;
        int32_t cls;
        uint32_t err;
    } cases[] = {{sim::Fault::kTimeout, ERRCLASS_TIMEOUT, 121},
                 {sim::Fault::kGone, ERRCLASS_NO_DEVICE, 55}};
    for (const auto& c : cases) {
        sim::Fault f;
        f.kind = c.kind;
        f.atCommand = Drive(2)->CommandCount() + 2;  // the second guard read
        Drive(2)->AddFault(f);
        const uint64_t before = Drive(2)->CommandCount();
        EXPECT_EQ(TYX_CMD_START(&st_, h_[2], 0), 0);
        EXPECT_EQ(+st_.errorClass, c.cls);
        EXPECT_EQ(+st_.lastError, c.err);
        EXPECT_EQ(Drive(2)->CommandCount() - before, 2u);
    }
}

TEST_F(VendorTest, RomDriveAnswersFlashInfoFromTheBenchFile) {
    FlashInfoReply r;
    ASSERT_EQ(ReadFlashID(&st_, h_[4], r.bytes, 1024, 0), 1);
    EXPECT_EQ(g_ControllerGeneration, 2424);
    EXPECT_EQ(r.FirmwareMode(), FW_MODE_ROM);
    EXPECT_EQ(r.SectorsPerPage(), 0);
    EXPECT_EQ(r.CapacitySectors(), 500118192u);
    const uint8_t id[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0xF2};
    EXPECT_EQ(std::memcmp(r.DriveFlashId(), id, 6), 0);
    EXPECT_EQ(std::memcmp(r.FirstKnownFlashId(), id, 6), 0);
    EXPECT_EQ(r.ChannelCount(), 2);
    EXPECT_EQ(r.CeCount(), 2);
    EXPECT_EQ(CountFlashIdEntries(r.bytes), 4);
    EXPECT_EQ(r.CellType(), 'M');
    EXPECT_EQ(r.PageSectors(), 32);
    EXPECT_EQ(r.PagesPerBlock(), 256);
    EXPECT_EQ(r.PlaneCount(), 2);
    EXPECT_EQ(r.SectorsPerMultiPlanePage(), 64);
    EXPECT_EQ(r.SystemBlock(0), -1);
}

TEST_F(VendorTest, FirmwareStagesMoveInOrderAndSurviveARestart) {
    // A Shim of 69632 bytes goes in two moves.
    const auto images = mptest::MakeStageImages(65536 + 4096);
    const uint8_t* shim = images.shim.data() + images.ShimCodeOffset();
    // Moves an image in 64 KiB commands, the last padded to whole sectors.
    auto move = [&](uint32_t address, const std::vector<uint8_t>& img) {
        std::vector<uint8_t> padded(img);
        padded.resize((padded.size() + 511) / 512 * 512);
        for (size_t at = 0; at < padded.size(); at += 65536) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(65536, padded.size() - at));
            ASSERT_EQ(MoveCode(&st_, h_[4], address + static_cast<uint32_t>(at), padded.data() + at,
                               n, TRANSPORT_SAT),
                      1);
        }
    };
    FlashInfoReply r;
    auto mode = [&] {
        EXPECT_EQ(ReadFlashID(&st_, h_[4], r.bytes, 1024, TRANSPORT_SAT), 1);
        return r.FirmwareMode();
    };
    // Out of order: the MP package cannot start from ROM code.
    move(0x40040000, images.mp);
    EXPECT_EQ(ActiveCode(&st_, h_[4], 0x40040000, TRANSPORT_SAT), 0);
    // Shim, then the MP package, then the ISP, then a reset into it.
    ASSERT_EQ(MoveCode(&st_, h_[4], mptest::kStageShimAddress, shim, 65536, TRANSPORT_SAT), 1);
    ASSERT_EQ(
        MoveCode(&st_, h_[4], mptest::kStageShimAddress + 65536, shim + 65536, 4096, TRANSPORT_SAT),
        1);
    ASSERT_EQ(ActiveShimCode(&st_, h_[4], mptest::kStageShimAddress, TRANSPORT_SAT), 1);
    EXPECT_EQ(mode(), FW_MODE_SHIM);
    EXPECT_EQ(r.SectorsPerPage(), 64);  // two planes of 16 KiB pages
    move(0x40040000, images.mp);
    ASSERT_EQ(ActiveCode(&st_, h_[4], 0x40040000, TRANSPORT_SAT), 1);
    EXPECT_EQ(mode(), FW_MODE_MPISP);
    ASSERT_EQ(SendRunPretest(&st_, h_[4], TRANSPORT_SAT), 1);
    uint8_t status[512];
    ASSERT_EQ(ReadISPDownloadStatus(&st_, h_[4], status, TRANSPORT_SAT), 1);
    EXPECT_EQ(status[0], 0);
    move(0x80000000, images.isp);
    ASSERT_EQ(ActiveCode(&st_, h_[4], 0x80000000, TRANSPORT_SAT), 1);
    ASSERT_EQ(ReadISPDownloadStatus(&st_, h_[4], status, TRANSPORT_SAT), 1);
    EXPECT_EQ(status[0], 3);
    ASSERT_EQ(ResetCPU(&st_, h_[4], TRANSPORT_SAT), 1);
    // The drive is away for its reset: TEST UNIT READY fails twice, then it is back.
    EXPECT_EQ(TestUnitReady(&st_, h_[4]), 0);
    EXPECT_EQ(TestUnitReady(&st_, h_[4]), 0);
    EXPECT_EQ(TestUnitReady(&st_, h_[4]), 1);
    EXPECT_EQ(mode(), FW_MODE_ISP);
    EXPECT_EQ(std::memcmp(r.ControllerModel(), vendor::kSignatureOwn, 6), 0);
    EXPECT_EQ(r.SystemBlock(2), 4);

    // The programmed drive is found programmed by the next run.
    CloseDriveHandle(h_[4]);
    h_[4] = kInvalidDriveHandle;
    ReloadBench();
    EXPECT_EQ(Drive(4)->Stage(), FW_MODE_ISP);
}

TEST(ControllerGeneration, SignatureCheckBySourceOfTheReply) {
    uint8_t reply[1024] = {};
    struct Case {
        int mode;
        int offset;
        const char* text;
        int expect;
    } cases[] = {
        {2, 679, "TY4810", 2424}, {4, 679, "TY4810", 2424}, {2, 679, "TY7300", -1},
        {2, 46, "TY4810", -1},    {0, 46, "TY7300", 2424},  {1, 46, "TY4810", 2424},
        {3, 46, "TYXXXX", -1},
    };
    for (const auto& c : cases) {
        std::memset(reply, 0, sizeof(reply));
        std::memcpy(reply + c.offset, c.text, 6);
        g_ControllerGeneration = -1;
        SetControllerGeneration(c.mode, reply);
        EXPECT_EQ(g_ControllerGeneration, c.expect) << c.mode << " " << c.text;
    }
    g_ControllerGeneration = -1;
}

TEST(FlashInfo, CapacityAndFlashIdRules) {
    FlashInfoReply r{};
    r.bytes[20] = 0x12;
    r.bytes[23] = 0x34;
    r.bytes[24] = 0x01;
    EXPECT_EQ(r.CapacitySectors(), 0x12000034u);  // ROM code: bytes 20-23 only
    EXPECT_EQ(r.CapacitySectors(true), 0x112000034u);
    r.bytes[4] = FW_MODE_ISP_ALT;
    EXPECT_EQ(r.CapacitySectors(), 0x112000034u);
    // FFh and unknown makers are skipped.
    std::memset(r.bytes + 48, 0xFF, 8);
    r.bytes[56] = 0x11;
    const uint8_t id[6] = {0xAD, 0xDE, 0x14, 0xA7, 0x42, 0x4A};
    std::memcpy(r.bytes + 64, id, 6);
    EXPECT_EQ(r.FirstKnownFlashId(), r.bytes + 64);
    EXPECT_EQ(CountFlashIdEntries(r.bytes), 3);
}

}  // namespace
