// The drive scan's rules over a scripted device layer: ports, cells, captions, result codes.
#include "app/drive_scan.h"

#include <gtest/gtest.h>

#include <map>

#include "app/page_globals.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "config/config_globals.h"
#include "device/device_tables.h"
#include "device/port_map.h"
#include "platform/profile.h"
#include "support/scripted_scan.h"
#include "support/station_fixture.h"

namespace {

// The page as the scan leaves it: status per port, cells per logical column, buttons.
class RecordingScanPage : public ScanPage {
public:
    // The defaults double as "not written" marks. Colour -1 with empty text shows that the scan
    // never delivered a status for the port, which the hidden-column test relies on.
    struct Port {
        std::string status;
        int colour = -1;
        std::string caption;
        mp::ColorRef captionColour = 0;
        int captionHeight = 0;
        int bitmap = 0;
        std::map<int, std::string> cells;
    };
    void FocusPortList() override {}
    void ShowSpendLabel(const std::string&) override {}
    void EnableRunControls(int enable, int) override { enableCalls.push_back(enable); }
    void SetScanButtonText(const std::string& text) override { scanTexts.push_back(text); }
    // Entry 0 is copied too, but ports count from 1 and its box stays unticked.
    void ReadPortCheckBoxes(int enable[17]) override {
        for (int p = 0; p <= 16; ++p) enable[p] = checked[p];
    }
    // The status half and the button half are independent, so a call can change one and leave the
    // other as it was. Setting a status also drops the port's cells, even when the status column
    // is hidden. Cell texts must therefore arrive after the status, and none survive from an
    // earlier scan.
    void UpdatePortView(int port, int setStatus, int colour, const std::string& text, int setButton,
                        const std::string& caption, mp::ColorRef captionColour, int height,
                        int bitmap) override {
        Port& p = ports[port];
        if (setStatus) {
            p.cells.clear();
            // A display index of 0 or below counts as not shown, so the text and colour are
            // dropped as a real list without that column would drop them.
            if (g_ListColumnIndex[COL_STATUS] > 0) {
                p.status = text;
                p.colour = colour;
            }
        }
        if (setButton) {
            p.caption = caption;
            p.captionColour = captionColour;
            p.captionHeight = height;
            // Any other bitmap value leaves the port's current bitmap in place.
            if (bitmap == kBitmapDevice || bitmap == kBitmapNoDevice) p.bitmap = bitmap;
        }
    }
    void LoadButtonBitmap(int port, int bitmap) override { ports[port].bitmap = bitmap; }
    // Cells are keyed by logical column, not by display position, so a test can look up
    // COL_CAPACITY however the columns are shifted.
    void SetPortCell(int port, int logical, const std::string& text) override {
        if (g_ListColumnIndex[logical] > 0) ports[port].cells[logical] = text;
    }

    int checked[17] = {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // Indexing creates an entry, so after a clear() the size tells how many ports the scan wrote,
    // provided no test line has indexed another port first.
    std::map<int, Port> ports;
    std::vector<int> enableCalls;
    std::vector<std::string> scanTexts;
};

class DriveScanTest : public mptest::StationTest {
protected:
    // The scan reads process-wide globals, so each test starts by putting back the ones an earlier
    // test may have changed.
    void SetUp() override {
        StationTest::SetUp();
        ResetSwitchBlock();
        for (int i = 0; i < 10; ++i) g_ListColumnIndex[i] = i;
        g_NumOfButton = 16;
        g_MpRunActive = 0;
        g_Scanning = 0;
        g_TcpConnected = 0;
        for (int& r : g_TcpRequestedPort) r = 0;
        for (int& v : g_BypassVolume) v = 0;
        for (int d = 0; d < kMaxDisks; ++d) {
            g_DiskLetter[d] = static_cast<uint8_t>(d);
            // With disk number -1 in each record, no disk is tied to a drive letter until a test
            // fills a record itself.
            g_DiskLetterList[d] = DiskLetterRecord();
            g_DiskLetterList[d].diskNumber = -1;
        }
        // System and program disk are both 0, so outside fixed-port mode disk 0 is passed over and
        // tests place their drives from disk 1 up.
        g_SystemDiskNumber = 0;
        g_ProgramDiskNumber = 0;
        ClearPortDeviceTables();
    }
    void TearDown() override {
        ResetSwitchBlock();
        g_TcpConnected = 0;
        StationTest::TearDown();
    }
    // Page and state persist between calls within one test. A test that scans twice must clear
    // page_.ports if it wants to see only what the second scan wrote.
    void Scan() { RunDriveScan(&page_, &state_, script_.Ops()); }
    // An ISP-mode drive on a disk with a serial and a bad-block count.
    mptest::ScriptedDrive& IspDrive(int disk, const std::string& serial, int bad = 0) {
        auto& d = script_.Add(disk, 0);
        // The 2 makes this an ISP-mode reply, where the ROM drives pass 0. 500118192 sectors /
        // 2048 = 244198.3, shown as 244198 MB.
        mptest::FillReply(&d, 2, 500118192);
        mptest::FillSerial(&d, serial);
        // The bad-block count is stored low byte first: 0x0123 puts 0x23 in byte 54 and 0x01 in
        // byte 55, and the page shows 291.
        d.parameter[54] = static_cast<uint8_t>(bad);
        d.parameter[55] = static_cast<uint8_t>(bad >> 8);
        return d;
    }

    RecordingScanPage page_;
    ScanPageState state_;
    mptest::ScriptedScan script_;
};

// Ports are handed out in disk order without gaps: disks 1, 3 and 4 become ports 1, 2 and 3, and
// the missing disk 2 costs no port.
TEST_F(DriveScanTest, UsableDrivesGetPortsInDiskOrderAndShowWhatTheyHold) {
    IspDrive(1, "SN0001", 0x0123);
    auto& rom = script_.Add(3, 0);
    // The 5 sits just above the low 32 bits. If the ROM path took it in, the cell would show far
    // more than 2097152 / 2048 = 1024 MB.
    mptest::FillReply(&rom, 0, 2097152ull | (5ull << 32), {0xEC, 0xD7, 0x94, 0x7A, 0x54, 0xC3});
    auto& big = IspDrive(4, "SN0004");
    // Replaces the reply IspDrive filled in. 2^32 sectors give 2097152 MB and the rest adds 1025,
    // so 2098177 MB appears only if the bits above 32 are counted.
    mptest::FillReply(&big, 2, (1ull << 32) + 2048 * 1025ull, {0xAD, 0x3A, 0x14, 0x03, 0x08, 0x50});
    // With both reads failing, the scripted serial SN0004 must not show up: the serial cell falls
    // back to a dash and the bad-block count to 0.
    big.idTableOk = false;
    big.parameterOk = false;
    Scan();

    const auto& p1 = page_.ports[1];
    EXPECT_EQ("Ready", p1.status);
    EXPECT_EQ(BLUE, p1.colour);
    EXPECT_EQ("244198 MB", p1.cells.at(COL_CAPACITY));
    EXPECT_EQ("291", p1.cells.at(COL_BADBLOCK));
    // The serial keeps its trailing padding both in the cell and in g_PortSerial, so trimming it
    // in either place breaks these comparisons.
    EXPECT_EQ("SN0001              ", p1.cells.at(COL_SERIAL));
    EXPECT_STREQ("SN0001              ", g_PortSerial[1]);
    EXPECT_EQ("TOSHIBA", p1.cells.at(COL_FLASH));
    EXPECT_EQ("244198 M", p1.caption);
    EXPECT_EQ(kCaptionYellow, p1.captionColour);
    EXPECT_EQ(13, p1.captionHeight);
    EXPECT_EQ(kBitmapDevice, p1.bitmap);

    // ROM code: 32-bit capacity (byte 24 ignored), 1024 MB form, no reads, no serial cell.
    const auto& p2 = page_.ports[2];
    EXPECT_EQ("Ready", p2.status);
    EXPECT_EQ("1024 MB(romcode)", p2.cells.at(COL_CAPACITY));
    EXPECT_EQ("0", p2.cells.at(COL_BADBLOCK));
    EXPECT_EQ(0u, p2.cells.count(COL_SERIAL));
    EXPECT_EQ("SAMSUNG", p2.cells.at(COL_FLASH));

    // ISP: byte 24 counts; failed parameter and ID-table reads do not fail the port.
    const auto& p3 = page_.ports[3];
    EXPECT_EQ("Ready", p3.status);
    EXPECT_EQ("2098177 MB", p3.cells.at(COL_CAPACITY));
    EXPECT_EQ("0", p3.cells.at(COL_BADBLOCK));
    EXPECT_EQ(" - ", p3.cells.at(COL_SERIAL));
    EXPECT_EQ("HYNIX", p3.cells.at(COL_FLASH));
    EXPECT_EQ(1, HubConnect[3].load());

    // Empty ports: no text, "N" on the empty-socket bitmap.
    EXPECT_EQ("", page_.ports[4].status);
    EXPECT_EQ(RED, page_.ports[4].colour);
    EXPECT_EQ("N", page_.ports[4].caption);
    EXPECT_EQ(kBitmapNoDevice, page_.ports[4].bitmap);

    // The reference flash ID is the last valid drive's; the last reply is kept.
    const uint8_t hynix[6] = {0xAD, 0x3A, 0x14, 0x03, 0x08, 0x50};
    EXPECT_EQ(0, memcmp(hynix, g_RefFlashId, 6));
    // Byte 48 of the kept reply holds the first flash ID byte, here 0xAD from disk 4, the last
    // drive found.
    EXPECT_EQ(0xAD, g_LastScanReply[48]);
    // Bit 0 stands for port 1, so ports 1 to 3 give 0x0007.
    EXPECT_EQ(0x0007, state_.presentMask);
    EXPECT_EQ(1, g_ScanDone.load());
    EXPECT_EQ(0, g_Scanning.load());
    // The order matters: controls go off before probing and come back on afterwards, and the
    // button text follows the same pattern.
    EXPECT_EQ((std::vector<int>{0, 1}), page_.enableCalls);
    EXPECT_EQ((std::vector<std::string>{"Scanning..", "Scan Drive"}), page_.scanTexts);
    // The system disk (0) is never probed.
    EXPECT_EQ(1, script_.probedDisks.front());
}

// A drive that fails still takes up its port, so the error shows on port 1, but the port is left
// out of both HubConnect and the present mask.
TEST_F(DriveScanTest, ProbeFailuresDropThePortWithTheirCode) {
    struct Case {
        const char* name;
        void (*setup)(mptest::ScriptedDrive&);
        const char* status;
        int colour;
        uint16_t code;
    } cases[] = {
        {"open", [](mptest::ScriptedDrive& d) { d.openOk = false; }, "Card Fail !", BLACK, 0xFF50},
        {"flash", [](mptest::ScriptedDrive& d) { d.flashOk = false; }, "Read FlashID Fail!!", RED,
         0xFF51},
        {"empty_id",
         [](mptest::ScriptedDrive& d) {
             // The first byte alone looks like a real maker code, yet the ID counts as empty, so a
             // check for a zero first byte would not be enough.
             mptest::FillReply(&d, 2, 1000000, {0x98, 0xFF, 0, 0});
         },
         "WARNING! FlashID Empty!", RED, 0xFF52},
    };
    for (const auto& c : cases) {
        // Without this the drive of the previous case would still be scripted, and the previous
        // status could pass for a new one.
        script_.drives.clear();
        page_.ports.clear();
        // Each setup runs on a drive that is already complete, so a case breaks just one thing and
        // its code can be traced to that step.
        c.setup(IspDrive(2, "X"));
        Scan();
        const auto& p = page_.ports[1];
        EXPECT_EQ(c.status, p.status) << c.name;
        EXPECT_EQ(c.colour, p.colour) << c.name;
        // X is the failure mark, not the scripted serial: when the open fails no serial can have
        // been read, and a serial that was read would carry padding.
        EXPECT_EQ("X", p.caption) << c.name;
        EXPECT_EQ(kCaptionRed, p.captionColour) << c.name;
        EXPECT_EQ(50, p.captionHeight) << c.name;
        EXPECT_EQ(c.code, g_PortResultCode[1].load()) << c.name;
        EXPECT_EQ(0, HubConnect[1].load()) << c.name;
        EXPECT_EQ(0, state_.presentMask) << c.name;
    }
}

// Ports 1 and 3 give the same reply without an ID. Port 1 fails because it comes before the good
// ID of port 2, and port 3 passes because it comes after, which leaves bits 1 and 2 in the mask:
// 0x0006.
TEST_F(DriveScanTest, LaterDriveWithoutFlashIdPassesOnceAnEarlierOneSetTheReference) {
    auto& noId = IspDrive(1, "A");
    mptest::FillReply(&noId, 2, 1000000, {0x00});
    IspDrive(2, "B");
    auto& noId2 = IspDrive(3, "C");
    mptest::FillReply(&noId2, 2, 1000000, {0x00});
    Scan();
    EXPECT_EQ("WARNING! FlashID Empty!", page_.ports[1].status);
    EXPECT_EQ("Ready", page_.ports[2].status);
    EXPECT_EQ("Ready", page_.ports[3].status);
    EXPECT_EQ(0x0006, state_.presentMask);
}

TEST_F(DriveScanTest, UntickedPortAndUnusableDeviceShowNoCard) {
    IspDrive(1, "A");
    auto& bad = IspDrive(2, "B");
    bad.usable = false;
    page_.checked[1] = 0;
    Scan();
    for (int p : {1, 2}) {
        EXPECT_EQ("No Card !", page_.ports[p].status) << p;
        EXPECT_EQ("N", page_.ports[p].caption) << p;
        // A refused port keeps the device bitmap beside its "N", while a port with no disk at all
        // gets kBitmapNoDevice.
        EXPECT_EQ(kBitmapDevice, page_.ports[p].bitmap) << p;
        EXPECT_EQ(0, HubConnect[p].load()) << p;
    }
}

// Ports 1 to 4 cover the four combinations of requested and occupied: both, occupied only,
// requested only, and neither.
TEST_F(DriveScanTest, AutoHandlerRequestDecidesPortsAndCodes) {
    g_TcpConnected = 1;
    IspDrive(1, "A");  // port 1, requested
    IspDrive(2, "B");  // port 2, not requested
    g_TcpRequestedPort[1] = 1;
    g_TcpRequestedPort[3] = 1;  // requested, empty
    Scan();
    EXPECT_EQ("Ready", page_.ports[1].status);
    EXPECT_EQ(0xFF00, g_PortResultCode[1].load());
    EXPECT_EQ("AutoHandler Skip !", page_.ports[2].status);
    // A skipped port carries the same code as a good one; HubConnect at 0 is what tells them
    // apart.
    EXPECT_EQ(0xFF00, g_PortResultCode[2].load());
    EXPECT_EQ(0, HubConnect[2].load());
    EXPECT_EQ("Can't find device !", page_.ports[3].status);
    EXPECT_EQ(0xFFFF, g_PortResultCode[3].load());
    EXPECT_EQ("", page_.ports[4].status);
    // An empty port gets 0xFFFF only when the handler asked for it. This one was not requested, so
    // its code stays 0.
    EXPECT_EQ(0, g_PortResultCode[4].load());
    // The host drives the controls: the scan leaves them alone.
    EXPECT_TRUE(page_.enableCalls.empty());
}

TEST_F(DriveScanTest, RomDriveSwitchesTheSnChangerOffUntilTheNextRead) {
    Put("RAR_UD/Setting.set", "[SNINDICATOR]\nENSNINDICATOR=1\nENPSIDChange=1\n");
    // Brings both options to 1 before the scan; otherwise the zeros expected below would prove
    // nothing.
    ReadSnChangerOptions();
    auto& rom = script_.Add(1, 0);
    // Mode 0 in the reply marks the ROM drive and triggers the switch-off, which changes the
    // globals but not Setting.set.
    mptest::FillReply(&rom, 0, 1000000);
    Scan();
    EXPECT_EQ(0, g_ENSNINDICATOR);
    EXPECT_EQ(0, g_ENPSIDChange);
    script_.drives.clear();
    IspDrive(1, "A");
    Scan();  // re-read at the scan, and an ISP drive leaves them on
    EXPECT_EQ(1, g_ENSNINDICATOR);
    EXPECT_EQ(1, g_ENPSIDChange);
}

TEST_F(DriveScanTest, HiddenStatusColumnKeepsOtherCellsAndCaptions) {
    // Status column removed: later logical columns move down by one.
    g_ListColumnIndex[COL_STATUS] = -1;
    for (int c = COL_CAPACITY; c <= COL_WRITEPROTECT; ++c) g_ListColumnIndex[c] = c - 1;
    IspDrive(1, "A");
    Scan();
    // These are the defaults of Port: the ready drive was scanned, but its status had no column to
    // go to.
    EXPECT_EQ("", page_.ports[1].status);
    EXPECT_EQ(-1, page_.ports[1].colour);
    EXPECT_EQ("244198 MB", page_.ports[1].cells.at(COL_CAPACITY));
    // The caption travels in the button half of UpdatePortView, so it does not depend on which
    // columns are shown.
    EXPECT_EQ("244198 M", page_.ports[1].caption);
}

TEST_F(DriveScanTest, SecondScanOrScanDuringRunIsRefused) {
    IspDrive(1, "A");
    // Stands in for a scan already under way. The refusal must come before the first probe and
    // before the run controls are touched.
    g_Scanning = 1;
    Scan();
    EXPECT_TRUE(script_.probedDisks.empty());
    EXPECT_TRUE(page_.enableCalls.empty());
    g_Scanning = 0;
    g_MpRunActive = 1;
    Scan();
    EXPECT_TRUE(script_.probedDisks.empty());
    // A refusal must not leave the flag set, or later scans would be refused as well.
    EXPECT_EQ(0, g_Scanning.load());
    g_MpRunActive = 0;
}

TEST_F(DriveScanTest, ProgramDiskAndBypassedVolumesAreSkipped) {
    g_ProgramDiskNumber = 2;
    g_SETTINGBYPASSVOLUMES = 1;
    // Record 0 describes disk 3, so the match goes by diskNumber and not by the record's position.
    // Letter G is index 6 in g_BypassVolume.
    g_DiskLetterList[0].diskNumber = 3;
    g_DiskLetterList[0].letters[0] = 'G';
    g_BypassVolume['G' - 'A'] = 1;
    IspDrive(1, "A");
    IspDrive(2, "B");
    IspDrive(3, "C");
    IspDrive(4, "D");
    Scan();
    // Disks 0, 2 and 3 are missing as system, program and bypassed disk. Probing runs on to disk
    // 23 although the last scripted drive is on disk 4.
    EXPECT_EQ(std::vector<int>(
                  {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}),
              script_.probedDisks);
    // Disks 1 and 4 move up to ports 1 and 2, hence bits 0 and 1.
    EXPECT_EQ(0x0003, state_.presentMask);
}

TEST_F(DriveScanTest, FixedPortModeLearnsRefusesBoardsAndStopsOnAFailedSearch) {
    g_ENABLESORTUSB = 1;
    state_.portInfoRootPath = "C";
    const std::string map = FixUsbPortSetPath("C");
    IspDrive(5, "A");
    // A one-shot request: the scan hands it to the search as its argument and clears it, even when
    // the search fails, as the last part shows.
    state_.learnFixedPorts = 1;
    g_FixedSlotKey[0] = 0;
    g_FixedSlotKey[5] = 1042;
    Scan();
    EXPECT_EQ(std::vector<int>{1}, script_.searchLearnArgs);
    EXPECT_EQ(0, state_.learnFixedPorts.load());
    EXPECT_EQ(1042, mp::ProfileInt(map, "INITIAL", "PORTINDEX5", 0));
    // Slot 0 has key 0 and gets no entry in the map, so the lookup returns its default; slot 5 was
    // stored as 1042.
    EXPECT_EQ("", mp::ProfileString(map, "INITIAL", "PORTINDEX0", ""));
    EXPECT_EQ(0, script_.probedDisks.front());  // fixed slots: no disk is skipped
    EXPECT_EQ("Ready", page_.ports[1].status);

    // A test board in fixed-port mode is refused with a warning.
    script_.drives.front().attachKind = ATTACH_TESTER_BOARD;
    Scan();
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("[Fix Usb Port] function only support 'Not TYX Tester' device.",
              messages_.Entries()[0].text);
    EXPECT_EQ("WARNNING", messages_.Entries()[0].caption);
    // The refusal goes beyond the message: the port that was ready is emptied and the device count
    // returns to 0.
    EXPECT_EQ("", page_.ports[1].status);
    EXPECT_EQ(0, g_FoundDeviceCount);

    // A failed search empties every port and leaves the scan not done.
    script_.searchResult = 0;
    // Cleared so that the size check below counts only the ports written by the failed scan.
    page_.ports.clear();
    state_.learnFixedPorts = 1;
    Scan();
    EXPECT_EQ(0, g_ScanDone.load());
    EXPECT_EQ(0, g_Scanning.load());
    EXPECT_EQ(0, state_.learnFixedPorts.load());
    EXPECT_EQ(16u, page_.ports.size());
    EXPECT_EQ("", page_.ports[16].caption);  // buttons untouched
    // The button text is restored on this early exit too; otherwise the page would keep showing a
    // scan in progress.
    EXPECT_EQ("Scan Drive", page_.scanTexts.back());
}

TEST_F(DriveScanTest, LedFixtureGetsThePresentMask) {
    g_ENABLESORTUSB = 1;
    g_ENABLELEDFIXTURE = 1;
    g_DiskLetter[9] = 'L';
    script_.ledLetter = 'L';
    // Fixed-port mode skips no disk, so disks 0 to 9 fill ten ports.
    for (int d = 0; d < 10; ++d) IspDrive(d, "S");
    Scan();
    ASSERT_EQ(1u, script_.ledCommands.size());
    // The bytes 0x03 and 0xFF are the present mask with its high byte first: ten ports set the low
    // ten bits, 0x03FF.
    EXPECT_EQ((std::vector<uint8_t>{0xF0, 0x50, 0x01, 0x03, 0xFF, 0x00}), script_.ledCommands[0]);
    EXPECT_EQ("\\\\.\\L:", state_.ledPath);
    // All 16 bits are set, so this is not the complement of the present mask, which would be
    // 0xFC00.
    EXPECT_EQ(0xFFFF, state_.failMask);
}

TEST(DriveScanText, FlashMakersAndCapacityForms) {
    EXPECT_STREQ("MICRON", FlashMakerName(0xB5));
    EXPECT_STREQ("YMTC", FlashMakerName(0x9B));
    // An unknown maker byte yields a null pointer, so a caller must test the result before
    // building a string from it.
    EXPECT_EQ(nullptr, FlashMakerName(0xC8));
    // The size alone picks this form, since the function gets only a sector count: 2097152 / 2048
    // is exactly 1024, while 1025 MB takes the plain form.
    EXPECT_EQ("1024 MB(romcode)", CapacityCellText(2097152));
    EXPECT_EQ("1025 MB", CapacityCellText(2099200));
    // The division drops the remainder, so one sector short of a megabyte shows as 0.
    EXPECT_EQ("0 MB", CapacityCellText(2047));
}

}  // namespace
