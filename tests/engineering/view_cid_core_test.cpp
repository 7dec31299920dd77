// The engineering window's logic without widgets: the flash address and the command blocks as
// tables, and the console buttons over the simulated bench through a view of plain texts.
#include "engineering/view_cid_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/drive_letters.h"
#include "device/drive_probe.h"
#include "device/drive_use.h"
#include "device/sector_io.h"
#include "device/switch_block.h"
#include "device/vendor_protocol.h"
#include "platform/profile.h"
#include "support/bench_fixture.h"
#include "support/vendor_calls.h"
#include "support/view_cid_text_view.h"

namespace {

struct AddrCase {
    const char* name;
    std::string page, chunk, retry, intlv, gp, block, option;
    std::vector<uint8_t> expect;  // FlashAddrArgs bytes 0..11
};

TEST(FlashAddrArgs, EditsGiveTheTwelveBytes) {
    const AddrCase cases[] = {
        {"block high first",
         "0",
         "0",
         "0",
         "0",
         "0",
         "1A2B",
         "0",
         {0x1A, 0x2B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"page split",
         "123",
         "0",
         "0",
         "0",
         "0",
         "0",
         "0",
         {0, 0, 0x23, 0, 0, 0x01, 0, 0, 0, 0, 0, 0}},
        {"fields in place",
         "5",
         "3",
         "7",
         "C0",
         "BEEF",
         "10",
         "9",
         {0x00, 0x10, 0x05, 0x03, 0x07, 0x00, 0xC0, 0xBE, 0xEF, 0x09, 0x00, 0x09}},
        {"not hex gives 0",
         "xyz",
         "",
         "g1",
         "0",
         "-",
         "zz",
         "q",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"wide values keep their low byte",
         "12345",
         "1FF",
         "3A0",
         "2C1",
         "ABCDE",
         "12345",
         "1AB",
         {0x23, 0x45, 0x45, 0xFF, 0xA0, 0x23, 0xC1, 0xBC, 0xDE, 0xAB, 0x00, 0xAB}},
    };
    for (const AddrCase& c : cases) {
        std::string texts[kAddrEditCount] = {"77", c.page,  c.chunk, c.retry, c.intlv,
                                             c.gp, c.block, "F0",    "0A",    c.option};
        const FlashAddrArgs a = BuildFlashAddrArgs(texts);
        EXPECT_EQ(std::vector<uint8_t>(a.bytes, a.bytes + 12), c.expect) << c.name;
    }
}

TEST(FlashAddrArgs, CommandBlocksOfTheConsole) {
    std::string texts[kAddrEditCount] = {"0", "123", "2", "3", "40", "5678", "1A2B", "0", "0", "9"};
    const FlashAddrArgs a = BuildFlashAddrArgs(texts);
    uint8_t cmd[512];
    struct Case {
        const char* name;
        int ic;
        std::vector<uint8_t> block;
    };
    // Read Flash with 8 data sectors: count 9; SoftMode 2 and StepSZ 7 only on 2423 and 2424.
    const Case reads[] = {
        {"4810",
         4810,
         {0xF0, 0x0A, 0x1A, 0x2B, 0x23, 0x02, 0x03, 0x01, 0x40, 0x56, 0x78, 9, 0, 9, 0, 0}},
        {"2423",
         2423,
         {0xF0, 0x0A, 0x1A, 0x2B, 0x23, 0x02, 0x03, 0x01, 0x40, 0x56, 0x78, 9, 0, 9, 2, 7}},
        {"2424",
         2424,
         {0xF0, 0x0A, 0x1A, 0x2B, 0x23, 0x02, 0x03, 0x01, 0x40, 0x56, 0x78, 9, 0, 9, 2, 7}},
        {"2425",
         2425,
         {0xF0, 0x0A, 0x1A, 0x2B, 0x23, 0x02, 0x03, 0x01, 0x40, 0x56, 0x78, 9, 0, 9, 0, 0}},
    };
    for (const Case& c : reads) {
        BuildReadFlashPageBlock(a, 8, c.ic, 2, 7, cmd);
        EXPECT_EQ(std::vector<uint8_t>(cmd, cmd + 16), c.block) << c.name;
        EXPECT_EQ(std::count(cmd + 16, cmd + 512, 0), 496) << c.name;
    }
    BuildEraseFlashBlock(a, cmd);
    EXPECT_EQ(std::vector<uint8_t>(cmd, cmd + 16),
              (std::vector<uint8_t>{0xF0, 0x0C, 0x1A, 0x2B, 0x23, 0x02, 0x03, 0x01, 0x40, 0x56,
                                    0x78, 0, 0, 9, 0, 0}));
    BuildWriteFlashPageBlock(a, 32, cmd);
    EXPECT_EQ(std::vector<uint8_t>(cmd, cmd + 16),
              (std::vector<uint8_t>{0xF1, 0x0B, 0x1A, 0x2B, 0x23, 0x02, 0x03, 0x01, 0x40, 0x56,
                                    0x78, 32, 0, 9, 0, 0}));
    // Write Mem: bytes 2..9 of the address, count 2 for its one sector, as the window sends it.
    BuildWriteMemBlock(a, cmd);
    EXPECT_EQ(std::vector<uint8_t>(cmd, cmd + 16),
              (std::vector<uint8_t>{0xF1, 0xFF, 0x1A, 0x2B, 0x23, 0x02, 0x03, 0x01, 0x40, 0x56, 0,
                                    2, 0, 9, 0, 0}));
}

TEST(FlashAddrArgs, ProgramSectorsFromTheReply) {
    struct Case {
        uint8_t b43, b45;
        int sectors;
    };
    const Case cases[] = {{0x00, 0x00, 8},   {0x01, 0x00, 8},   {0x02, 0x20, 32}, {0x04, 0x20, 64},
                          {0x0F, 0x60, 256}, {0x03, 0xE0, 128}, {0x18, 0x00, 64}};
    for (const Case& c : cases) {
        uint8_t reply[1024] = {};
        reply[43] = c.b43;
        reply[45] = c.b45;
        EXPECT_EQ(SectorsPerPageFromReply(reply), c.sectors) << int(c.b43) << " " << int(c.b45);
    }
    const int sizes[][2] = {{-1, 2}, {0, 2}, {1, 4}, {2, 8}, {3, 16}, {4, 32}, {5, 64}, {6, 2}};
    for (const auto& s : sizes) EXPECT_EQ(BufferSectorsOfIndex(s[0]), s[1]) << s[0];
}

TEST(FlashAddrArgs, DockingAsATable) {
    struct Case {
        int winX, dlgW;
        DockPlacement expect;
    };
    const Case cases[] = {
        {100, 300, {300, 50, 0, 50}}, {500, 300, {500, 50, 200, 50}}, {300, 300, {300, 50, 0, 50}}};
    for (const Case& c : cases) {
        const DockPlacement p = DockBeside(c.winX, 50, c.dlgW);
        EXPECT_EQ(p.windowX, c.expect.windowX) << c.winX;
        EXPECT_EQ(p.windowY, c.expect.windowY) << c.winX;
        EXPECT_EQ(p.dialogX, c.expect.dialogX) << c.winX;
        EXPECT_EQ(p.dialogY, c.expect.dialogY) << c.winX;
    }
    // Window left edge against the dialog's right edge (dialog at 0, 300 wide).
    const std::pair<int, bool> docked[] = {
        {300, true}, {320, true}, {321, false}, {281, true}, {280, false}};
    for (const auto& [winX, expect] : docked) EXPECT_EQ(IsDocked(winX, 0, 300), expect) << winX;
}

using mptest::TextView;

// Two drives on test-board ports 3 and 5.
constexpr const char* kBench =
    "[DRIVE1]\nATTACH=BOARD\nPORT=3\nLETTER=D\nSTAGE=ISP\n"
    "[DRIVE2]\nATTACH=BOARD\nPORT=5\nLETTER=E\nSTAGE=ISP\n";

class ViewCidCoreTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        Put("RAR_UD/Arg.set", "[ARG]\r\nPORTIDX=3\r\n");
        g_ControllerIcVersion = 0;
    }
    void TearDown() override {
        g_ControllerIcVersion = 0;
        BenchTest::TearDown();
    }
    void Scan(const std::string& bench) {
        LoadBench(bench);
        RebuildDriveLetterTables();
        for (int d = 0; d < kMaxDisks; ++d) ScanSingleUsbDevice(d, 0, 1, nullptr);
        for (int i = 1; i <= 2 && bench_->Drive(i); ++i) bench_->Drive(i)->ClearCommands();
    }
    void Open(TextView& v) {
        v.InitDialogCore();
        v.FirstPaint();
    }
};

TEST_F(ViewCidCoreTest, ReadFlashSendsTheAddressAndShowsTheOffsetLine) {
    Scan(kBench);
    TextView v;
    Open(v);
    ASSERT_EQ(v.m_nPortIdx, 3);
    v.texts[IDC_EDIT_BLOCK] = "1A2B";
    v.texts[IDC_EDIT_PAGE] = "123";
    v.texts[IDC_EDIT_OPTION] = "5";
    v.texts[IDC_EDIT_OFFSET] = "2";
    v.combos[IDC_COMBO_SOFTMODE] = 3;
    v.combos[IDC_COMBO_STEPSZ] = 8;
    for (int ic : {4810, 2423}) {
        g_ControllerIcVersion = ic;
        Drive(1)->ClearCommands();
        v.OnButtonReadFlash();
        const auto calls = mptest::VendorCalls(*Drive(1));
        ASSERT_FALSE(calls.empty());
        const auto& read = calls.back();
        const std::vector<uint8_t> expect = {0xF0,
                                             0x0A,
                                             0x1A,
                                             0x2B,
                                             0x23,
                                             0,
                                             0,
                                             0x01,
                                             0,
                                             0,
                                             0,
                                             3,
                                             0,
                                             5,
                                             uint8_t(ic == 2423 ? 3 : 0),
                                             uint8_t(ic == 2423 ? 8 : 0)};
        EXPECT_EQ(read.block, expect) << ic;
        EXPECT_EQ(read.length, 1536u);
        EXPECT_EQ(read.timeoutSeconds, 30u);
        EXPECT_EQ(v.hex.size(), 1536u);
        EXPECT_EQ(v.hexFirst, 0x20);
    }
    // The address texts were kept.
    EXPECT_EQ(mp::ProfileString(Home() + "/RAR_UD/Arg.set", "ARGFlashRW", "ARG6"), "1A2B");
    EXPECT_EQ(Drive(1)->lockCalls, Drive(1)->unlockCalls);
}

TEST_F(ViewCidCoreTest, WriteFlashGeometryAndPadding) {
    struct Case {
        const char* name;
        const char* keys;  // of drive 2, on port 5
        int sentBytes;     // 0: refused
    };
    // A reply with byte 43 = 0Fh and 45 = 60h, and a drive of 8 KiB pages in 2 planes, whose
    // reply has 02h and 20h.
    const Case cases[] = {
        {"64 x 4 planes refused", "CHANGE1=FLASHINFO 43 0F\nCHANGE2=FLASHINFO 45 60\n", 0},
        {"16 x 2 planes", "PAGEKB=8\nPLANES=2\n", 16384}};
    for (const Case& c : cases) {
        Scan(std::string(kBench) + c.keys);
        TextView v;
        Open(v);
        v.Type(IDC_EDIT_PORT, "5");
        messages_.Clear();
        v.hex.assign(100, 0xAB);  // a short hex view
        v.OnButtonWriteFlash();
        const auto calls = mptest::VendorCalls(*Drive(2));
        if (!c.sentBytes) {
            ASSERT_EQ(messages_.Entries().size(), 1u) << c.name;
            EXPECT_EQ(messages_.Entries()[0].text, "It exceeds 256 sectorperpage");
            EXPECT_EQ(calls.back().block[1], 0x20) << "nothing after the geometry";
        } else {
            const auto& w = calls.back();
            EXPECT_EQ(w.block[0], 0xF1);
            EXPECT_EQ(w.block[1], 0x0B);
            EXPECT_EQ(w.block[11], 32);
            EXPECT_EQ(w.length, uint32_t(c.sentBytes));
            EXPECT_EQ(w.timeoutSeconds, 3000u);
            std::vector<uint8_t> expect(1024, 0);
            std::fill(expect.begin(), expect.begin() + 100, 0xAB);
            EXPECT_EQ(w.data, expect);
            ASSERT_EQ(messages_.Entries().size(), 1u);
            EXPECT_EQ(messages_.Entries()[0].text, "Write Flash OK");
        }
        EXPECT_EQ(Drive(2)->lockCalls, Drive(2)->unlockCalls) << c.name;
    }
}

// The console on the flash array: a programmed page reads back (also after the bench is
// reloaded), a second program of it fails, an erase brings the old answer back, and Write Mem
// reaches the drive with its one sector.
TEST_F(ViewCidCoreTest, PageProgramReadBackEraseAndMemoryWrite) {
    Scan(std::string(kBench) + "PAGEKB=8\nPLANES=1\n");
    TextView v;
    Open(v);
    v.Type(IDC_EDIT_PORT, "5");
    v.texts[IDC_EDIT_BLOCK] = "20";
    v.texts[IDC_EDIT_PAGE] = "3";
    std::vector<uint8_t> page(8192);
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 7 + 1);
    v.hex = page;
    v.OnButtonWriteFlash();
    ASSERT_EQ(messages_.Entries().size(), 1u);
    EXPECT_EQ(messages_.Entries()[0].text, "Write Flash OK");
    // The view shows the first page-read's worth of what was sent.
    EXPECT_EQ(v.hex, std::vector<uint8_t>(page.begin(), page.begin() + 1536));

    ReloadBench();
    v.hex.clear();
    v.texts[IDC_EDIT_CHUNK] = "1";  // the second kilobyte, then the spare sector
    v.OnButtonReadFlash();
    ASSERT_EQ(v.hex.size(), 1536u);
    EXPECT_TRUE(std::equal(v.hex.begin(), v.hex.begin() + 1024, page.begin() + 1024));
    // The spare sector is the one the controller wrote with the page: it names block and page.
    EXPECT_EQ(std::vector<uint8_t>(v.hex.begin() + 1026, v.hex.begin() + 1030),
              (std::vector<uint8_t>{0x00, 0x20, 0x00, 0x03}));
    // "Die-Base" reads the same page as a system-block page, from its start.
    v.checks[IDC_CHECK_DIE_BASE] = true;
    v.OnButtonReadFlash();
    EXPECT_EQ(v.hex, std::vector<uint8_t>(page.begin(), page.begin() + 1536));
    EXPECT_EQ(mptest::VendorCalls(*Drive(2)).back().block[1], 0x12);
    v.checks[IDC_CHECK_DIE_BASE] = false;

    messages_.Clear();
    v.hex = page;
    v.OnButtonWriteFlash();
    ASSERT_EQ(messages_.Entries().size(), 1u);
    EXPECT_EQ(messages_.Entries()[0].text, "Write Flash Fail");

    messages_.Clear();
    v.OnButtonEraseFlash();
    EXPECT_TRUE(messages_.Entries().empty());
    EXPECT_EQ(v.hex, std::vector<uint8_t>(512, 0));
    v.OnButtonReadFlash();
    EXPECT_NE(std::vector<uint8_t>(v.hex.begin(), v.hex.begin() + 1024),
              std::vector<uint8_t>(page.begin() + 1024, page.begin() + 2048));

    Drive(2)->ClearCommands();
    v.hex.assign(600, 0x5A);
    v.OnButtonWriteMem();
    const auto calls = mptest::VendorCalls(*Drive(2));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().block[1], 0xFF);
    EXPECT_EQ(calls.back().length, 512u);
    EXPECT_EQ(calls.back().timeoutSeconds, 3000u);
    EXPECT_EQ(v.hex, std::vector<uint8_t>(512, 0x5A));
    EXPECT_EQ(v.m_nResult, 1);
    EXPECT_EQ(Drive(2)->lockCalls, Drive(2)->unlockCalls);
}

// A refused erase says so.
TEST_F(ViewCidCoreTest, EraseFailIsReported) {
    Scan(std::string(kBench) + "REJECT=0C\n");
    TextView v;
    Open(v);
    v.Type(IDC_EDIT_PORT, "5");
    v.OnButtonEraseFlash();
    ASSERT_EQ(messages_.Entries().size(), 1u);
    EXPECT_EQ(messages_.Entries()[0].text, "Erase Fail");
    EXPECT_EQ(messages_.Entries()[0].caption, "");
    EXPECT_EQ(v.hex.size(), 512u);
}

// The window's open sends nothing to a drive it may not use: a run or another action holds it
// (asked before any command), another program has it open exclusively (the lock is refused
// before the flash-ID query writes), or it did not answer the query. Each says its own reason,
// also when no port is chosen and the search finds every drive held.
TEST_F(ViewCidCoreTest, OpenSendsNothingToADriveItMayNotUse) {
    using Reason = ViewCidCore::OpenReason;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* message;
        size_t vendorCalls;  // command blocks that reached the drive
        bool anyCommand;     // whether any command at all reached it
        Reason reason;
        int port = 3;  // 0: no port chosen, the open searches
    };
    DriveRunHold run;
    DriveActionHold action;
    auto diskOfD = [] {
        DriveHandle h = GetHandleID('D');
        const std::string disk = DiskIdentityOf(h);
        CloseDriveHandle(h);
        return disk;
    };
    const auto holdEveryPort = [&] {
        std::vector<int> ports;
        for (int p = 1; p <= 16; ++p) ports.push_back(p);
        ASSERT_TRUE(run.TryHold(ports, "a production run"));
    };
    const Case cases[] = {
        {"held by a run", [&] { ASSERT_TRUE(run.TryHold({3}, "a production run")); },
         kDeviceBusyText, 0, false, Reason::kHeldByRunOrPage},
        {"every port held by a run, no port chosen", holdEveryPort, kDeviceBusyText, 0, false,
         Reason::kHeldByRunOrPage, 0},
        {"disk held by a page action",
         [&] { ASSERT_TRUE(action.TryHold(0, diskOfD(), "Device Detail")); }, kDeviceBusyText, 0,
         false, Reason::kHeldByRunOrPage},
        {"lock refused", [&] { Drive(1)->MutableConfig().exclusive = true; },
         "Can't get disk handle", 0, true, Reason::kHeldByOtherProgram},
        {"query not answered",
         [&] {
             sim::Fault f;
             f.kind = sim::Fault::kCheckCondition;
             f.senseKey = 3;
             f.sub = 0x20;
             f.count = 100;
             Drive(1)->AddFault(f);
         },
         "Test fail, device exist?", 1, true, Reason::kNoAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scan(kBench);
        TextView v;
        Open(v);
        ASSERT_EQ(v.m_nPortIdx, 3);
        v.m_nPortIdx = c.port;
        c.arrange();
        messages_.Clear();
        EXPECT_EQ(v.OpenDevice(), 0);
        EXPECT_EQ(v.LastOpenReason(), c.reason);
        EXPECT_EQ(v.m_hDevice, kInvalidDriveHandle);
        EXPECT_EQ(messages_.Entries().size(), 1u);
        if (!messages_.Entries().empty()) {
            EXPECT_EQ(messages_.Entries()[0].text, c.message);
        }
        EXPECT_EQ(mptest::VendorCalls(*Drive(1)).size(), c.vendorCalls);
        EXPECT_EQ(!Drive(1)->Commands().empty(), c.anyCommand);
        if (!c.vendorCalls) {
            for (const auto& r : Drive(1)->Commands())
                EXPECT_NE(r.direction, mp::DataDirection::kOut) << int(r.cdb[0]);
        }
        v.CloseDevice();
        run.Release();
        action.Release();
    }
}

// The open's flash-ID query is a vendor command like every other: the sector its block goes to
// is saved first, and a drive that showed the signature but stored the block as plain data gets
// that sector back and has not answered. A drive that takes it opens and keeps its sector.
TEST_F(ViewCidCoreTest, FlashIdQueryPutsBackASectorTheDriveStoredAsData) {
    for (const bool storesAsData : {false, true}) {
        SCOPED_TRACE(storesAsData ? "stores the block as data" : "takes the block");
        Scan(kBench);
        uint8_t original[1024];
        for (int i = 0; i < 1024; ++i) original[i] = static_cast<uint8_t>(i * 13 + 1);
        DriveHandle h = GetHandleID('D');
        TransportStatus st{};
        ASSERT_EQ(WriteLBA(&st, h, vendor::kCommandLba, 0, original, 1024, 30, 0), 1);
        Drive(1)->MutableConfig().storesAsData = storesAsData;
        TextView v;
        Open(v);
        messages_.Clear();
        EXPECT_EQ(v.OpenDevice(), storesAsData ? 0 : 1);
        if (storesAsData) {
            EXPECT_EQ(v.LastOpenReason(), ViewCidCore::OpenReason::kNoAnswer);
            ASSERT_EQ(messages_.Entries().size(), 1u);
            EXPECT_EQ(messages_.Entries()[0].text, "Test fail, device exist?");
        }
        v.CloseDevice();
        uint8_t now[1024];
        ASSERT_EQ(ReadLBA(&st, h, vendor::kCommandLba, 0, now, 1024, 30, 0), 1);
        EXPECT_EQ(0, std::memcmp(now, original, sizeof now));
        CloseDriveHandle(h);
    }
}

}  // namespace
