// The "Assembly Verification" page with real widgets over the simulated bench: the scan on the
// first mouse move, "Compare All" over eight drives, the read failures, the model list.
#include "tools/ui/assembly_verification_page.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "app/page_globals.h"
#include "controls/message_pump.h"
#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "platform/file_io.h"
#include "support/bench_fixture.h"
#include "support/ui/find_widget.h"
#include "support/ui/pump.h"
#include "support/ui/screenshots.h"

namespace {

using Page = CAssemblyVerificationPage;

// Must stay equal to the SERIAL of DRIVE1 in kBench: tests hand it back as port 1's bar code, and
// the serial check passes only when the two agree.
constexpr const char* kSerial1 = "TY24A000000000000001";

// Eight drives on SATA ports 1..8, each with one deviation from the model of kModel.
constexpr const char* kBench =
    "[DRIVE1]\nSTAGE=ISP\nSERIAL=TY24A000000000000001\nFIRMWARE=ABC\nMODEL=ASSEMBLY TEST\n"
    "CHANGE1=IDTABLE 216 01\nCHANGE2=IDTABLE 217 50\nCHANGE3=IDTABLE 222 EF\n"
    "[DRIVE2]\nSTAGE=ISP\nSERIAL=TY24A000000000000002\nFIRMWARE=ABC\n"
    "[DRIVE3]\nSTAGE=ISP\nSERIAL=TY24A000000000000003\nFIRMWARE=ABC\nCAPACITY=1000215216\n"
    "[DRIVE4]\nSTAGE=ISP\nSERIAL=TY24A000000000000004\nFIRMWARE=ABCD\n"
    "[DRIVE5]\nSTAGE=ISP\nSERIAL=TY24A000000000000005\nFIRMWARE=ABC\nBADBLOCKS=12\n"
    "RUNTIMEBAD=5\n"
    "[DRIVE6]\nSTAGE=ISP\nSERIAL=TY24A000000000000006\nFIRMWARE=ABC\nDDRPLL=0\n"
    "[DRIVE7]\nSTAGE=ISP\nSERIAL=TY24A000000000000007\nFIRMWARE=ABC\nCAPACITY=7294967296\n"
    "[DRIVE8]\nSTAGE=ROM\nSERIAL=TY24A000000000000008\n";

// The keys that kBench leaves out for a drive already fit this model. DRIVE1 sets no CAPACITY and
// no DDRPLL, yet it reports 500118192 sectors and 175 MHz. RUNTIME_BAD is an exclusive limit, so a
// drive with 5 marked blocks fails against 5.
constexpr const char* kModel =
    "[VERIFICATION]\r\nCAPACITY=500118192\r\nRUNTIME_BAD=5\r\nDDR_PLL_FREQUENCY_MHZ=175\r\n"
    "FW_VER=ABC\r\n";

// The page reads its mode and run flags from globals that outlive a test, so the fixture puts them
// in a known state on both sides of each test. Tests set the mode flags before MakePage, because
// the page's layout can depend on them.
class AssemblyVerificationPageTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        g_Scanning = 0;
        g_MpRunActive = 0;
        g_ENABLEQORTALVIK = 0;
        g_ENABLEQORMODE = 0;
        g_SystemDiskNumber = 255;
        g_ProgramDiskNumber = 255;
        std::memset(g_BarcodeSN, 0, sizeof(g_BarcodeSN));
    }
    void TearDown() override {
        g_Scanning = 0;
        g_MpRunActive = 0;
        g_ENABLEQORTALVIK = 0;
        g_ENABLEQORMODE = 0;
        // SetUp does not clear this one, so a test that stops before its rescan would otherwise
        // pass the pending request on to the next test.
        g_BarcodeRescanPending = 0;
        std::memset(g_BarcodeSN, 0, sizeof(g_BarcodeSN));
        BenchTest::TearDown();
    }

    // A page over the bench; barcodes are what its bar-code dialog hands back.
    std::unique_ptr<AssemblyVerificationPageWidget> MakePage(
        std::map<int, std::string> barcodes = {}) {
        // The callback stands in for the bar-code dialog. It holds its own copy of the map because
        // it runs on a later click, after MakePage has returned. The whole table is zeroed first,
        // so a port without an entry ends up with an empty serial. Port 1 goes to row 0.
        auto page = std::make_unique<AssemblyVerificationPageWidget>(nullptr, [barcodes] {
            std::memset(g_BarcodeSN, 0, sizeof(g_BarcodeSN));
            for (const auto& [port, serial] : barcodes)
                std::strncpy(g_BarcodeSN[port - 1], serial.c_str(), 63);
            // The result 1 reports the dialog as confirmed, and the page then takes over the
            // serials.
            return 1;
        });
        SideScanOps scanOps = DefaultSideScanOps();
        // The real function is copied out before the member is replaced. The wrapper counts the
        // call and then forwards to that copy, so scans_ grows by one per rebuild while the scan
        // itself works as usual. The wrapper holds the fixture's pointer, so the page must not
        // outlive the test.
        const auto rebuild = scanOps.device.rebuildDriveLetterTables;
        scanOps.device.rebuildDriveLetterTables = [this, rebuild] {
            ++scans_;
            rebuild();
        };
        page->SetDeviceOps(scanOps, DefaultAssemblyReadOps());
        page->resize(1000, 640);
        return page;
    }
    static void MoveMouse(QWidget* page) {
        QMouseEvent move(QEvent::MouseMove, QPointF(20, 20), QPointF(20, 20), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        // sendEvent delivers the move before it returns, so a scan started by it is over when the
        // caller checks the result. The page need not be shown, and the real cursor plays no part.
        QCoreApplication::sendEvent(page, &move);
    }
    static QString StateLine(QWidget& page, int port) {
        // State lines are numbered from 1800, so port 1 is idc1801 and port 8 is idc1808. The bare
        // idc1800 is the scan button.
        return mptest::Child<QLabel>(page, ("idc" + std::to_string(1800 + port)).c_str())->text();
    }
    static QPushButton* CompareButton(QWidget& page) {
        return mptest::Child<QPushButton>(page, "idc1797");
    }
    // Writes a model file into the QOR folder. The page's list is not told about it, so a test
    // that adds a model after building the page must have the list rebuilt.
    void PutModel(const std::string& name, const std::string& text) {
        Put("QOR/" + name + ".ini", text);
    }

    // Counts drive letter table rebuilds made through the operations installed by MakePage.
    // Installing other operations on the page stops the count.
    int scans_ = 0;
};

TEST_F(AssemblyVerificationPageTest, FirstMouseMoveScansOnceAndQorModeRescansAfterBarCodes) {
    LoadBench(kBench);
    g_ENABLEQORMODE = 1;
    auto page = MakePage({{1, kSerial1}});
    EXPECT_FALSE(CompareButton(*page)->isEnabled());
    MoveMouse(page.get());
    // The second move must not scan again, hence the count of 1 after two moves.
    MoveMouse(page.get());
    EXPECT_EQ(1, scans_);
    for (int p = 1; p <= 8; ++p) {
        EXPECT_EQ("Ready!", StateLine(*page, p)) << p;
        EXPECT_EQ(Page::kStateReady, page->Holder().PortState(p)) << p;
    }
    EXPECT_TRUE(CompareButton(*page)->isEnabled());
    EXPECT_EQ("Scan Drive", mptest::Child<QPushButton>(*page, "idc1800")->text());

    // The bar-code dialog asks for a rescan; the next mouse move runs it once.
    g_BarcodeRescanPending = 1;
    // The click runs the callback given to MakePage, which leaves the pending flag alone. The flag
    // was therefore set by hand, and of the two moves that follow only the first finds it set: 1
    // scan becomes 2.
    QTest::mouseClick(mptest::Child<QPushButton>(*page, "idc1798"), Qt::LeftButton);
    EXPECT_STREQ(kSerial1, page->Holder().BarcodeSerial(1));
    MoveMouse(page.get());
    MoveMouse(page.get());
    EXPECT_EQ(2, scans_);
    EXPECT_EQ(0, g_BarcodeRescanPending);
}

TEST_F(AssemblyVerificationPageTest, CompareAllChecksEveryDriveInOrder) {
    LoadBench(kBench);
    PutModel("SSD256", kModel);
    std::map<int, std::string> barcodes;  // every port's serial but port 2's
    for (int p : {1, 3, 4, 5, 6, 7, 8}) barcodes[p] = "TY24A00000000000000" + std::to_string(p);
    auto page = MakePage(barcodes);
    page->show();
    MoveMouse(page.get());
    // The page keeps its own copy of the serials. Without this click the compare would see no bar
    // codes and stop at the serial check.
    QTest::mouseClick(mptest::Child<QPushButton>(*page, "idc1798"), Qt::LeftButton);
    ASSERT_EQ("SSD256", mptest::Child<QComboBox>(*page, "idc1799")->currentText());
    QTest::mouseClick(CompareButton(*page), Qt::LeftButton);

    // The state is the number of checks passed before the first failure: serial, capacity,
    // firmware, run-time bad blocks, DDR PLL. Port 4 passes serial and capacity and fails on
    // firmware, which gives 2, and 5 means all passed. A drive refused before the checks also has
    // 0, so only the text tells it from a serial mismatch.
    struct Expect {
        int port;
        int state;
        const char* text;
    } expects[] = {
        {1, 5, "All Item Pass!"},
        {2, 0, "SN Compare fail !"},  // no bar code for the port
        {3, 1, "Capacity Compare fail !"},
        {4, 2, "FW Ver. Compare fail !"},
        {5, 3, "Runtime Bad Blk too much !"},  // 5 marked, the limit is below 5
        {6, 4, "DDR PLL Frequency fail !"},
        {7, 1, "Capacity Compare fail !"},  // 40 bits never match the 32-bit key
        {8, 0, "It is not ISP mode!!"},
    };
    for (const Expect& e : expects) {
        EXPECT_EQ(e.state, page->Holder().PortState(e.port)) << e.port;
        EXPECT_EQ(e.text, StateLine(*page, e.port)) << e.port;
    }
    // The name is shown with the padding of its 40-character identify field: 13 characters of text
    // and 27 spaces.
    const std::string model = "ASSEMBLY TEST" + std::string(27, ' ');
    // The firmware field is padded to 8 characters in the same way. The WWN comes from the ID
    // table bytes changed in DRIVE1, printed as 16-bit words with the high byte first: byte 217 =
    // 50 and byte 216 = 01 give 5001, and byte 222 = EF under a zero byte 223 gives 00EF.
    EXPECT_EQ(
        "SN : TY24A000000000000001\r\nCap : 500118192\r\nFW Version : ABC     \r\n"
        "WWN : 5001 0000 0000 00EF\r\nModel Name : " +
            model +
            "\r\n=======================\r\nMarked Bad Blk : 0\r\nOriginal Bad BLk : 0\r\n"
            "DDR PLL Freq : 175 MHz\r\n",
        page->Holder().Detail(1));
    // The text box holds plain \n line ends and has no break after the last line, so the expected
    // text is converted and loses its final character.
    EXPECT_EQ(QString::fromStdString(page->Holder().Detail(1)).replace("\r\n", "\n").chopped(1),
              mptest::Child<QPlainTextEdit>(*page, "idc1361")->toPlainText());
    // The two counts have separate sources: RUNTIMEBAD=5 is the marked count that the limit
    // judges, and BADBLOCKS=12 is only shown. The detail is filled in although the port failed.
    EXPECT_NE(std::string::npos,
              page->Holder().Detail(5).find("Marked Bad Blk : 5\r\nOriginal Bad BLk : 12\r\n"));
    EXPECT_NE(std::string::npos, page->Holder().Detail(6).find("DDR PLL Freq : 0 MHz\r\n"));
    // 2^32 + 3000000000 sectors: the low 32 bits, printed signed.
    EXPECT_NE(std::string::npos, page->Holder().Detail(7).find("Cap : -1294967296\r\n"));
    // The drive in the ROM stage is turned away before any detail is put together.
    EXPECT_EQ("", page->Holder().Detail(8));

    // Colours of the state lines: green for all passed, red otherwise.
    const QImage shot = page->grab().toImage();
    EXPECT_TRUE(mptest::HasColor(shot, QColor(0, 200, 0)));
    EXPECT_TRUE(mptest::HasColor(shot, QColor(200, 0, 0)));
    mptest::SaveScreenshot(*page, "assembly_verification_compare_all");
    // Each port's detail shows all of its lines.
    for (int p = 1; p <= 8; ++p) {
        auto* box =
            mptest::Child<QPlainTextEdit>(*page, ("idc" + std::to_string(1360 + p)).c_str());
        if (box->toPlainText().isEmpty()) continue;
        // cursorRect is relative to the viewport. The last line ending inside it and the first
        // line starting at 0 or below together prove that the text fits without scrolling.
        const QRect last = box->cursorRect(QTextCursor(box->document()->lastBlock()));
        EXPECT_LE(last.bottom(), box->viewport()->height()) << "port " << p;
        EXPECT_GE(box->cursorRect(QTextCursor(box->document()->firstBlock())).top(), 0) << p;
    }
    for (QWidget* w : page->findChildren<QWidget*>()) {
        QString text;
        if (auto* b = qobject_cast<QPushButton*>(w)) text = b->text();
        if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
        if (text.isEmpty() || !w->isVisible()) continue;
        // Compares the text's width in the widget's own font with the widget's width, so a caption
        // or state text that would be cut off fails here. Hidden widgets are left out above.
        EXPECT_LE(w->fontMetrics().horizontalAdvance(text), w->width()) << text.toStdString();
    }

    // "Clear Screen" empties the texts and leaves the states.
    QTest::mouseClick(mptest::Child<QPushButton>(*page, "idc1809"), Qt::LeftButton);
    EXPECT_EQ("", StateLine(*page, 1));
    EXPECT_TRUE(mptest::Child<QPlainTextEdit>(*page, "idc1361")->toPlainText().isEmpty());
    EXPECT_EQ(5, page->Holder().PortState(1));
}

TEST_F(AssemblyVerificationPageTest, ModelsPinTheirOwnRules) {
    LoadBench(kBench);
    // Ports 1 and 6 get their correct serials so that both pass the serial check and the model's
    // values decide the result.
    auto page = MakePage({{1, kSerial1}, {6, "TY24A000000000000006"}});
    MoveMouse(page.get());
    QTest::mouseClick(mptest::Child<QPushButton>(*page, "idc1798"), Qt::LeftButton);
    // The page has no run of its own: a scan or production run elsewhere does not stop it.
    g_Scanning = 1;
    g_MpRunActive = 1;
    // 90 MHz looks up as code 0. Port 1 reports the code for 175 MHz and fails with state 4, while
    // port 6 reports 0 and passes with 5. Without a RUNTIME_BAD key even port 1's count of 0 is
    // not below the limit, so both ports stop at state 3.
    struct Case {
        const char* model;
        int port1, port6;
    } cases[] = {
        // 90 MHz is not in the table: only a drive reporting code 0 passes.
        {"[VERIFICATION]\r\nCAPACITY=500118192\r\nRUNTIME_BAD=5\r\nDDR_PLL_FREQUENCY_MHZ=90\r\n"
         "FW_VER=ABC\r\n",
         4, 5},
        // No RUNTIME_BAD: no drive passes the run-time bad-block check.
        {"[VERIFICATION]\r\nCAPACITY=500118192\r\nFW_VER=ABC\r\n", 3, 3},
        // A missing model file reads defaults and fails the capacity check.
        {nullptr, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model ? c.model : "no model file");
        // Removes the previous row's model, so that the last row really runs without a file.
        mp::RemoveFile(Home() + "/QOR/M.ini");
        if (c.model) PutModel("M", c.model);
        page->RebuildModelList();
        page->Holder().CompareAll(c.model ? "M" : "", DefaultAssemblyReadOps());
        EXPECT_EQ(c.port1, page->Holder().PortState(1));
        EXPECT_EQ(c.port6, page->Holder().PortState(6));
    }
}

TEST_F(AssemblyVerificationPageTest, TalvikReportsEachPortsFirmwareKindAndSkipsTheSerial) {
    LoadBench(
        "[DRIVE1]\nSTAGE=ISP\nFIRMWARE=ABC\n"
        "[DRIVE2]\nSTAGE=ISP2\nFIRMWARE=ABC\nISPVARIANT=4\n");
    PutModel("SSD256", kModel);
    // Set before the page is built, since the bar-code button is already hidden when the
    // constructor is done.
    g_ENABLEQORTALVIK = 1;
    auto page = MakePage();
    // isHidden is used because the page is not shown yet: isVisible would be false for every child
    // at this point, hidden or not.
    EXPECT_TRUE(mptest::Child<QPushButton>(*page, "idc1798")->isHidden());
    page->show();
    MoveMouse(page.get());
    QTest::mouseClick(CompareButton(*page), Qt::LeftButton);
    // No bar code was supplied, so passing all items shows that this mode leaves out the serial
    // check.
    EXPECT_EQ("All Item Pass!", StateLine(*page, 1));
    // A find result of 0 means the detail starts with this text, so the firmware kind comes ahead
    // of the serial line.
    EXPECT_EQ(0u, page->Holder().Detail(1).find("It is Normal F.W.\r\nSN : "));
    EXPECT_EQ(0u, page->Holder().Detail(2).find("It is NOT Normal F.W.\r\nSN : "));
}

TEST_F(AssemblyVerificationPageTest, EachReadFailureIsReportedAndTheOtherPortsGoOn) {
    LoadBench(kBench);
    PutModel("SSD256", kModel);
    // The bar-code button is not clicked in this test, so the page holds no serials. The read
    // errors still show up instead of a serial mismatch, because a port's reads all come before
    // its first comparison.
    auto page = MakePage({{1, kSerial1}});
    page->show();
    MoveMouse(page.get());
    // Port p's drive fails the read of the row; port 6 cannot be opened, port 7 was lost.
    struct Fault {
        int port;
        uint8_t sub;
        // Two reads share sub-command 0x0A and differ only in byte 4 of the block: 1 for the info
        // page, 0 for the RDT info.
        int byte4;  // -1: any
        const char* text;
    } faults[] = {
        {1, 0x20, -1, "Read Flash ID Fail !!"}, {2, 0x0A, 1, "Read InfoPage Fail !!"},
        {3, 0x3F, -1, "Read ID Table Fail !!"}, {4, 0x04, -1, "Read Parameter Page Fail !!"},
        {5, 0x0A, 0, "Read RDT Info Fail !!"},
    };
    // vendorRead receives only a handle, so the open wrapper notes which port each handle belongs
    // to. A handle value used again after a close is overwritten with the newer port.
    std::map<DriveHandle, int> portOf;
    AssemblyReadOps ops = DefaultAssemblyReadOps();
    const AssemblyReadOps real = ops;
    ops.openPortDrive = [&](int port, DriveHandle* h, int lock) {
        if (port == 6) return 0;
        const int ok = real.openPortDrive(port, h, lock);
        portOf[*h] = port;
        return ok;
    };
    ops.vendorRead = [&](DriveHandle h, const uint8_t* block, void* buffer, uint32_t length) {
        for (const Fault& f : faults)
            if (portOf[h] == f.port && block[1] == f.sub && (f.byte4 < 0 || block[4] == f.byte4))
                return 0;
        return real.vendorRead(h, block, buffer, length);
    };
    // Cleared after the scan had found the drive, so the compare must look at the connection again
    // for each port and cannot rely on the scan's result.
    HubConnect[7] = 0;
    page->Holder().CompareAll("SSD256", ops);
    for (const Fault& f : faults) {
        EXPECT_EQ(f.text, page->Holder().StateText(f.port)) << f.port;
        // A failed read leaves neither partial detail text nor a state above 0, even when earlier
        // reads of the same port succeeded.
        EXPECT_EQ("", page->Holder().Detail(f.port)) << f.port;
        EXPECT_EQ(0, page->Holder().PortState(f.port)) << f.port;
    }
    EXPECT_EQ("Open Drive Port6 Fail !!", page->Holder().StateText(6));
    EXPECT_EQ("Drive7 not connected!!", page->Holder().StateText(7));
    EXPECT_EQ("It is not ISP mode!!", page->Holder().StateText(8));
}

// "Compare All" over slow drives (each open takes 30 ms of real time) with the station's pump:
// the page handles events between ports (a 1 ms timer ticks), its buttons are off meanwhile,
// and a close of its window ends the compare after the port in hand; the window closes then.
TEST_F(AssemblyVerificationPageTest, CompareAllKeepsThePageAliveAndStopsWhenItsWindowCloses) {
    LoadBench(kBench);
    PutModel("SSD256", kModel);
    auto page = MakePage();
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    MoveMouse(page.get());
    ASSERT_TRUE(CompareButton(*page)->isEnabled());
    AssemblyReadOps ops = DefaultAssemblyReadOps();
    const AssemblyReadOps real = ops;
    int opened = 0;
    ops.openPortDrive = [&](int port, DriveHandle* h, int lock) {
        ++opened;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return real.openPortDrive(port, h, lock);
    };
    // Installed after the scan, so the slow open and its counter see only the opens made by the
    // compare.
    page->SetDeviceOps(DefaultSideScanOps(), ops);

    SetMessagePump(mpui::PumpUiEvents);
    // running limits the timer's checks to the time inside the click, as the timer can also fire
    // before and after it. buttonsOff starts true and is only ever narrowed, so one tick with a
    // usable button is enough to fail the test.
    bool running = false, buttonsOff = true, closeAsked = false;
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (!running) return;
        ++ticks;
        buttonsOff = buttonsOff && !CompareButton(*page)->isEnabled() &&
                     !mptest::Child<QPushButton>(*page, "idc1800")->isEnabled();
        // Ticks are handled between ports, so the close request arrives once the second drive has
        // been opened. One more open is tolerated, which gives the limit of 3 below.
        if (opened >= 2 && !closeAsked) {
            closeAsked = true;
            page->close();
            // The page must refuse to close here, because CompareAll is still on the call stack
            // and goes on using the page when the pump returns.
            EXPECT_TRUE(page->isVisible()) << "closed under the running compare";
        }
    });
    tick.start(1);
    running = true;
    // The click returns only when the compare has ended, so running covers the whole of it.
    QTest::mouseClick(CompareButton(*page), Qt::LeftButton);
    running = false;
    // The pump is global and would otherwise stay installed for the tests that follow.
    SetMessagePump(nullptr);

    // Without a tick the button check below would pass without having looked at anything.
    EXPECT_GT(ticks, 0) << "no event was handled during Compare All";
    EXPECT_TRUE(buttonsOff) << "a button of the page stayed usable during Compare All";
    EXPECT_TRUE(closeAsked);
    EXPECT_LE(opened, 3) << "the compare went on after the close request";
    // The delayed close needs further event handling after the click, so the test pumps events
    // until the window is gone.
    EXPECT_TRUE(mptest::PumpUntil([&] { return !page->isVisible(); }, 2000))
        << "the page's window did not close after the compare";
    EXPECT_TRUE(CompareButton(*page)->isEnabled());
}

TEST_F(AssemblyVerificationPageTest, ModelListShowsEachFolderMessageOnceAndKeepsTheSelection) {
    auto page = MakePage();
    auto* combo = mptest::Child<QComboBox>(*page, "idc1799");
    const std::string missing = "MPStation: Fail to find any Assembly Verification INI folder";
    const std::string empty = "MPStation: Find no any Assembly Verification INI Files";
    auto messages = [&] {
        std::vector<std::string> out;
        for (const auto& e : messages_.Entries()) out.push_back(e.caption + ": " + e.text);
        return out;
    };
    page->show();
    page->repaint();
    page->RebuildModelList();
    // The messages are not cleared during this test, so each comparison covers everything shown so
    // far and would reveal a repeat.
    EXPECT_EQ(std::vector<std::string>{missing}, messages());
    EXPECT_EQ(0, combo->count());

    ASSERT_TRUE(mp::MakeFolders(Home() + "/QOR"));
    page->RebuildModelList();
    page->RebuildModelList();
    EXPECT_EQ((std::vector<std::string>{missing, empty}), messages());

    PutModel("Alpha", kModel);
    PutModel("Beta.v2", kModel);
    // A file without the .ini ending must not appear in the list.
    Put("QOR/notes.txt", "");
    page->RebuildModelList();
    ASSERT_EQ(2, combo->count());
    EXPECT_EQ("Alpha", combo->itemText(0));
    // The name is cut at its first dot, so Beta.v2.ini is listed as Beta.
    EXPECT_EQ("Beta", combo->itemText(1));
    combo->setCurrentIndex(1);
    page->repaint();
    // Opening the list reads the folder again. The selection has to survive that by its text.
    combo->showPopup();
    combo->hidePopup();
    EXPECT_EQ("Beta", combo->currentText());
    EXPECT_EQ(2u, messages().size());

    // The selected file went away: the first entry is taken.
    mp::RemoveFile(Home() + "/QOR/Beta.v2.ini");
    combo->showPopup();
    combo->hidePopup();
    EXPECT_EQ("Alpha", combo->currentText());
}

TEST(AssemblyVerificationDdrPll, TableLooksUpBothWays) {
    struct Case {
        int mhz;
        uint8_t code;
    } cases[] = {{35, 0x9A}, {50, 0x08}, {80, 0x0E}, {100, 0x12}, {175, 0x21}, {200, 0x26}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.code, Page::DdrPllMhzToCode(c.mhz)) << c.mhz;
        EXPECT_EQ(c.mhz, Page::DdrPllCodeToMhz(c.code)) << c.mhz;
    }
    // 0 doubles as the answer for a frequency that is not in the table, so callers cannot tell it
    // from a real code 0.
    for (int mhz : {0, 90, 102, 205}) EXPECT_EQ(0, Page::DdrPllMhzToCode(mhz)) << mhz;
    // The unknown codes include a gap inside the table, 0x11 just before 0x12 for 100 MHz, and
    // 0x27, the first value after 0x26 for 200 MHz.
    for (int code : {0x00, 0x11, 0x27, 0xFF}) EXPECT_EQ(0, Page::DdrPllCodeToMhz(code)) << code;
}

}  // namespace
