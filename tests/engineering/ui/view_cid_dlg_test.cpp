// The engineering window with real widgets over the simulated bench: the settings file at the
// first paint, page sizes, the port search and its failures, the flash console, docking of the
// Duplicate Data dialog, one device operation at a time and the "Debug" entry.
#include "engineering/ui/view_cid_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/app_startup.h"
#include "app/switch_block.h"
#include "app/ui/main_frame_dlg.h"
#include "device/device_tables.h"
#include "device/drive_letters.h"
#include "device/drive_probe.h"
#include "device/switch_block.h"
#include "engineering/ui/duplicate_data_dlg.h"
#include "engineering/ui/hex_edit.h"
#include "platform/profile.h"
#include "support/bench_fixture.h"
#include "support/ui/find_widget.h"
#include "support/ui/pump.h"
#include "support/ui/screenshots.h"
#include "support/ui/text_fit.h"
#include "support/vendor_calls.h"

namespace {

// Drives on test-board ports 3 and 5; port 5's has 8 KiB pages in one plane.
constexpr const char* kBench =
    "[DRIVE1]\nATTACH=BOARD\nPORT=3\nLETTER=D\nSTAGE=ISP\nFLASHID=2C C3 08 32 E6 00\n"
    "[DRIVE2]\nATTACH=BOARD\nPORT=5\nLETTER=E\nSTAGE=ISP\nPAGEKB=8\nPLANES=1\n";

// Records messages and lets a test act while one is up (the operation is still running then).
class ActingSink : public mp::RecordingMessageSink {
public:
    std::function<void()> onMessage;
    int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override {
        const int answer = RecordingMessageSink::ShowMessage(text, caption, style);
        if (onMessage) {
            auto act = std::move(onMessage);
            act();
        }
        return answer;
    }
};

// Makes the next drive open fail once the inquiry has reached vendor mode.
// Another program takes the drive exclusively once the window's flash-ID query has answered:
// the window's own lock is refused.
class LockRefusedAfterInquiry : public mp::DebugSink {
public:
    std::shared_ptr<sim::SimDrive> drive;
    void Write(const std::string& text) override {
        if (drive && text == "TYX device") drive->MutableConfig().exclusive = true;
    }
};

class ViewCidDlgTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        g_ControllerIcVersion = 0;
        Scan();
    }
    void TearDown() override {
        g_ControllerIcVersion = 0;
        g_Fennix = 0;
        BenchTest::TearDown();
    }
    void Scan() {
        LoadBench(kBench);
        RebuildDriveLetterTables();
        for (int d = 0; d < kMaxDisks; ++d) ScanSingleUsbDevice(d, 0, 1, nullptr);
        ASSERT_EQ(HubConnect[3], 1);
        ASSERT_EQ(HubConnect[5], 1);
    }
    // A window shown and past its first paint.
    std::unique_ptr<CViewCIDDlg> Open() {
        auto w = std::make_unique<CViewCIDDlg>();
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        EXPECT_TRUE(mptest::PumpUntil([&] { return w->m_bFirstPaint == 0; }, 5000))
            << "no first paint";
        return w;
    }
    template <class T = QLineEdit>
    static T* Ctl(CViewCIDDlg& w, const char* name) {
        return mptest::Child<T>(w, name);
    }
    static void Click(CViewCIDDlg& w, const char* name) {
        QPushButton* b = Ctl<QPushButton>(w, name);
        ASSERT_NE(nullptr, b);
        b->click();
    }
    static void Type(CViewCIDDlg& w, const char* name, const char* text) {
        QLineEdit* e = Ctl(w, name);
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    std::string ArgSet(const char* section, const char* key) {
        return mp::ProfileString(Home() + "/RAR_UD/Arg.set", section, key, "<none>");
    }
    static int RightEdge(CViewCIDDlg& w, const char* name) {
        return Ctl<QPushButton>(w, name)->geometry().right() + 1;
    }
    std::vector<std::string> Texts() {
        std::vector<std::string> out;
        for (const auto& e : messages_.Entries()) out.push_back(e.text);
        return out;
    }
};

TEST_F(ViewCidDlgTest, FileWithoutUiSettingComesUpCompactWithOneKilobytePages) {
    Put("RAR_UD/Arg.set", "[ARG]\r\nPORTIDX=3\r\n");
    auto w = Open();
    EXPECT_EQ(QStringLiteral("View CID"), w->windowTitle());
    EXPECT_EQ(w->width(), RightEdge(*w, "buttonReadFlashID") + 30);
    EXPECT_EQ(ArgSet("UISETTING", "EXTENDWINDOW"), "0");
    EXPECT_EQ(Ctl<QComboBox>(*w, "comboBuffer")->currentText(), QStringLiteral("1K"));
    const char* copyCmp[] = {"editStartBlock", "editEndBlock", "editStartPage", "editEndPage",
                             "editTestLoop"};
    const char* expect[] = {"0", "0", "0", "0", "1"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Ctl(*w, copyCmp[i])->text().toStdString(), expect[i]);
    EXPECT_EQ(Ctl(*w, "editPort")->text(), QStringLiteral("3"));
    // Set-up: limits, lists, what is shown, hidden and disabled.
    EXPECT_EQ(Ctl(*w, "editRetry")->maxLength(), 2);
    EXPECT_EQ(Ctl<QComboBox>(*w, "comboSoftMode")->count(), 4);
    EXPECT_EQ(Ctl<QComboBox>(*w, "comboStepSZ")->count(), 9);
    for (const char* shown : {"comboSoftMode", "comboStepSZ", "labelSoftMode", "buttonChunkECC"})
        EXPECT_TRUE(Ctl<QWidget>(*w, shown)->isVisible()) << shown;
    for (const char* hidden : {"buttonWriteMem", "buttonFormatNTFS", "buttonExtend", "radio1K",
                               "editOffset2", "buttonDLDramSet", "buttonDLPretest", "treeSteps"})
        EXPECT_FALSE(Ctl<QWidget>(*w, hidden)->isVisible()) << hidden;
    for (const char* disabled : {"buttonPretest", "buttonEraseCnt", "buttonSaveEC",
                                 "buttonChangeSmartData", "buttonChunkECC", "buttonCmpTLC"})
        EXPECT_FALSE(Ctl<QWidget>(*w, disabled)->isEnabled()) << disabled;
    Ctl<QCheckBox>(*w, "checkTLC")->click();
    EXPECT_TRUE(Ctl<QWidget>(*w, "buttonCmpTLC")->isEnabled());

    Click(*w, "buttonReadFlash");
    EXPECT_EQ(w->HexView()->GetLength(), 1536);
    EXPECT_TRUE(Texts().empty());
    mptest::ExpectTextsFit(*w);
    // Each byte number of the command block stands over its own box.
    for (int i = 0; i < 16; ++i) {
        const std::string n = std::to_string(i);
        QLabel* caption = Ctl<QLabel>(*w, ("labelCdbColumn" + n).c_str());
        EXPECT_EQ(QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0')).toUpper(), caption->text());
        mptest::ExpectCentredOver(caption, Ctl(*w, ("editCdb" + n).c_str()), Qt::Horizontal);
    }
    mptest::ExpectNothingCoversTexts(*w);
    mptest::ExpectButtonTextsClearFrames(*w, 3);
    // Its lines fit the hex view: no bar to scroll sideways.
    EXPECT_FALSE(w->HexView()->horizontalScrollBar()->isVisible());
    mptest::ExpectNoSidewaysScroll(*w->HexView());
    mptest::SaveScreenshot(*w, "view_cid_compact");
    // Enter runs "Read Flash ID" and the window stays.
    QTest::keyClick(Ctl<QPushButton>(*w, "buttonReadFlashID"), Qt::Key_Return);
    EXPECT_EQ(w->HexView()->GetLength(), 1024);
    EXPECT_TRUE(w->isVisible());
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(ViewCidDlgTest, PageSizeAndLayoutComeBackInTheNextWindow) {
    Put("RAR_UD/Arg.set", "[UISETTING]\r\nEXTENDWINDOW=1\r\n[ARG]\r\nPORTIDX=3\r\n");
    {
        auto w = Open();
        EXPECT_EQ(w->width(), RightEdge(*w, "buttonPattern") + 30);
        auto* combo = Ctl<QComboBox>(*w, "comboBuffer");
        combo->setCurrentIndex(5);
        emit combo->activated(5);
        EXPECT_EQ(w->m_nBufferSectors, 64);
        Click(*w, "buttonReadFlash");
        EXPECT_EQ(w->HexView()->GetLength(), 33280);
        mptest::ExpectTextsFit(*w);
        mptest::ExpectNothingCoversTexts(*w);
        mptest::ExpectButtonTextsClearFrames(*w, 3);
        mptest::SaveScreenshot(*w, "view_cid_extended");
        // The hidden radios set the size the same way.
        w->OnButtonBuffer8K();
        EXPECT_EQ(w->m_nBufferSectors, 16);
        EXPECT_TRUE(Ctl<QRadioButton>(*w, "radio8K")->isChecked());
        combo->setCurrentIndex(5);
        emit combo->activated(5);
    }
    EXPECT_EQ(ArgSet("UISETTING", "BUFFER1K2K"), "5");
    EXPECT_EQ(ArgSet("UISETTING", "EXTENDWINDOW"), "1");
    auto w = Open();
    EXPECT_EQ(Ctl<QComboBox>(*w, "comboBuffer")->currentText(), QStringLiteral("32K"));
    EXPECT_EQ(w->m_nBufferSectors, 64);
    EXPECT_EQ(w->width(), RightEdge(*w, "buttonPattern") + 30);
    EXPECT_EQ(Ctl<QPushButton>(*w, "buttonExtend")->text(), QStringLiteral("<<"));
    // The hidden toggle turns the layout and the stored key.
    const QPoint at = w->pos();
    w->OnButtonExtend();
    EXPECT_EQ(w->width(), RightEdge(*w, "buttonReadFlashID") + 30);
    EXPECT_EQ(w->pos(), at);
    EXPECT_EQ(Ctl<QPushButton>(*w, "buttonExtend")->text(), QStringLiteral(">>"));
    EXPECT_EQ(ArgSet("UISETTING", "EXTENDWINDOW"), "0");
}

TEST_F(ViewCidDlgTest, OffsetOpensThePageAtItsLine) {
    Put("RAR_UD/Arg.set", "[ARG]\r\nPORTIDX=3\r\nOFFSET=2\r\n");
    auto w = Open();
    EXPECT_EQ(Ctl(*w, "editOffset")->text(), QStringLiteral("2"));
    Click(*w, "buttonReadFlash");
    EXPECT_EQ(w->HexView()->Model().m_nFirstByte, 0x20);
    EXPECT_EQ(w->HexView()->Model().m_nCaretByte, 0x20);
}

// Which port the buttons use: the stored one, a search when there is none or no drive is
// registered there, and no search when the chosen drive does not answer.
TEST_F(ViewCidDlgTest, PortSearchAndOpenFailures) {
    struct Case {
        const char* name;
        const char* stored;  // PORTIDX
        const char* typed;   // then typed into the port edit (nullptr: nothing)
        bool inquiryFails, openFails;
        const char* portAfter;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"port 17 searches", "17", nullptr, false, false, "3", {}},
        {"no drive at 7 searches", "0", "7", false, false, "3", {}},
        {"text without digits searches", "5", "abc", false, false, "3", {}},
        {"port 5 used", "0", "5", false, false, "5", {}},
        {"no answer at 5, no search", "5", nullptr, true, false, "5", {"Test fail, device exist?"}},
        {"answer but the lock refused", "5", nullptr, false, true, "5", {"Can't get disk handle"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scan();
        messages_.Clear();
        Put("RAR_UD/Arg.set", std::string("[ARG]\r\nPORTIDX=") + c.stored + "\r\n");
        auto w = Open();
        if (std::string(c.stored) == "17") {
            EXPECT_TRUE(Ctl(*w, "editPort")->text().isEmpty());
        }
        if (c.typed) Type(*w, "editPort", c.typed);
        if (c.inquiryFails) Drive(2)->FailOpens(1);
        LockRefusedAfterInquiry hook;
        mp::ScopedDebugSink scoped(&hook);
        if (c.openFails) hook.drive = Drive(2);
        Drive(1)->ClearCommands();
        Click(*w, "buttonReadFlashID");
        EXPECT_EQ(Ctl(*w, "editPort")->text().toStdString(), c.portAfter);
        EXPECT_EQ(Texts(), c.messages);
        if (!c.messages.empty()) {
            EXPECT_EQ(messages_.Entries()[0].caption,
                      c.inquiryFails ? std::string("WARNING") : std::string("ERROR"));
            EXPECT_TRUE(Drive(1)->Commands().empty()) << "no search on port 3";
        }
        EXPECT_EQ(Drive(1)->lockCalls, Drive(1)->unlockCalls);
        // A refused lock is asked once more after the dismount and holds nothing.
        if (!c.openFails) {
            EXPECT_EQ(Drive(2)->lockCalls, Drive(2)->unlockCalls);
        }
        Drive(2)->MutableConfig().exclusive = false;
    }
}

TEST_F(ViewCidDlgTest, WrittenPageReadsBackAndFormatNtfsLeavesTheDriveUsable) {
    Put("RAR_UD/Arg.set", "[ARG]\r\nPORTIDX=5\r\n");
    auto w = Open();
    Type(*w, "editBlock", "40");
    Type(*w, "editPage", "2");
    std::vector<uint8_t> page(8192);
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i % 251);
    w->HexView()->SetData(page.data(), static_cast<int>(page.size()), 0);
    Click(*w, "buttonWriteFlash");
    EXPECT_EQ(Texts(), std::vector<std::string>{"Write Flash OK"});
    w->HexView()->SetData(nullptr, 0, 0);
    Click(*w, "buttonReadFlash");
    std::vector<uint8_t> shown(1536);
    ASSERT_EQ(w->HexView()->GetData(shown.data(), 1536), 1536);
    EXPECT_TRUE(std::equal(shown.begin(), shown.begin() + 1024, page.begin()));
    mptest::SaveScreenshot(*w, "view_cid_page_read");

    // "Format NTFS" (hidden) opens the drive and closes it again.
    w->OnButtonFormatNTFS();
    EXPECT_EQ(w->m_nResult, 1);
    EXPECT_EQ(Drive(2)->lockCalls, Drive(2)->unlockCalls);
    Click(*w, "buttonReadFlashID");
    std::vector<uint8_t> id(1024);
    ASSERT_EQ(w->HexView()->GetData(id.data(), 1024), 1024);
    EXPECT_EQ(id[4], 2) << "the flash information of the running ISP";
    EXPECT_EQ(Texts(), std::vector<std::string>{"Write Flash OK"});
}

// What one window writes the next one reads, whichever way the file name is spelt on disk.
TEST_F(ViewCidDlgTest, EditsComeBackInTheNextWindow) {
    Put("RAR_UD/arg.set", "[UISETTING]\r\nBUFFER1K2K=3\r\n[ARG]\r\nPORTIDX=3\r\n");
    {
        auto w = Open();
        EXPECT_EQ(Ctl<QComboBox>(*w, "comboBuffer")->currentText(), QStringLiteral("8K"));
        Type(*w, "editBlock", "1A2B");
        Type(*w, "editOption", "7");
        Type(*w, "editCdb2", "3E");
        Type(*w, "editLBA", "1000");
        Type(*w, "editEndBlock", "FF");
        Type(*w, "editPort", "5");
        Click(*w, "buttonReadFlash");  // keeps the address edits
        w->close();
    }
    EXPECT_EQ(mp::ProfileString(Home() + "/RAR_UD/Arg.set", "ARG", "PORTIDX"), "5");
    auto w = Open();
    EXPECT_EQ(Ctl(*w, "editBlock")->text(), QStringLiteral("1A2B"));
    EXPECT_EQ(Ctl(*w, "editOption")->text(), QStringLiteral("7"));
    EXPECT_EQ(Ctl(*w, "editLBA")->text(), QStringLiteral("1000"));
    EXPECT_EQ(Ctl(*w, "editEndBlock")->text(), QStringLiteral("FF"));
    EXPECT_EQ(Ctl(*w, "editPort")->text(), QStringLiteral("5"));
    EXPECT_EQ(w->m_nPortIdx, 5);
    // The CDB edits are saved by the commands that read them, not by typing.
    EXPECT_EQ(Ctl(*w, "editCdb2")->text(), QStringLiteral("0"));
}

TEST_F(ViewCidDlgTest, DuplicateDataDocksAndFollows) {
    Put("RAR_UD/Arg.set", "[ARG]\r\nPORTIDX=3\r\n");
    auto w = Open();
    w->move(100, 40);
    ASSERT_TRUE(mptest::PumpUntil([&] { return w->frameGeometry().x() == 100; }, 2000));
    // An empty view: the dialog comes up and loads nothing.
    Click(*w, "buttonDuplicate");
    CDuplicateDataDlg* dlg = w->DuplicateDlg();
    ASSERT_NE(nullptr, dlg);
    const int width = dlg->frameGeometry().width();
    ASSERT_GT(width, 100);
    uint8_t none[1];
    EXPECT_EQ(dlg->HexView()->GetData(none, 1), 0);
    EXPECT_EQ(w->frameGeometry().x(), width);
    EXPECT_EQ(dlg->frameGeometry().x(), 0);
    EXPECT_EQ(dlg->frameGeometry().y(), w->frameGeometry().y());

    Click(*w, "buttonReadFlash");
    Click(*w, "buttonDuplicate");
    EXPECT_EQ(dlg->HexView()->GetLength(), 1536);
    mptest::SaveScreenshot(*dlg, "view_cid_duplicate_docked");

    w->move(width + 15, 60);  // the dialog follows
    EXPECT_TRUE(mptest::PumpUntil([&] { return dlg->frameGeometry().x() == 15; }, 2000));
    EXPECT_EQ(dlg->frameGeometry().y(), 60);
    dlg->move(-40, 60);  // pulled away: the window's left edge is 55 pixels off
    QApplication::processEvents();
    const QPoint pulled = dlg->frameGeometry().topLeft();
    w->move(width + 25, 80);
    QTest::qWait(20);
    EXPECT_EQ(dlg->frameGeometry().topLeft(), pulled);
}

// While an operation runs (here: its message box is up), another device button is refused and
// the window closes only after the operation has ended.
TEST_F(ViewCidDlgTest, OneDeviceOperationAtATime) {
    Put("RAR_UD/Arg.set", "[ARG]\r\nPORTIDX=5\r\n");
    ActingSink sink;
    mp::ScopedMessageSink scoped(&sink);
    auto w = Open();
    std::vector<uint8_t> page(4096, 0x11);
    w->HexView()->SetData(page.data(), 4096, 0);
    Drive(2)->ClearCommands();
    sink.onMessage = [&] {
        EXPECT_TRUE(w->DeviceOpRunning());
        Click(*w, "buttonReadFlash");
        Click(*w, "buttonExit");
        EXPECT_TRUE(w->isVisible()) << "closed under a running operation";
    };
    Click(*w, "buttonWriteFlash");
    const auto entries = sink.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "Write Flash OK");
    EXPECT_EQ(entries[1].text, "Another device operation is still running.");
    for (const auto& call : mptest::VendorCalls(*Drive(2)))
        EXPECT_NE(call.block[1], 0x0A) << "the refused read reached the drive";
    EXPECT_TRUE(mptest::PumpUntil([&] { return !w->isVisible(); }, 2000))
        << "the held-back close never came";
    EXPECT_EQ(Drive(2)->lockCalls, Drive(2)->unlockCalls);
}

TEST_F(ViewCidDlgTest, SignedModeShowsItsDownloads) {
    g_Fennix = 1;
    Put("RAR_UD/Arg.set", "[ARG]\r\nPORTIDX=3\r\n");
    auto w = Open();
    EXPECT_TRUE(Ctl<QWidget>(*w, "buttonDLDramSet")->isVisible());
    EXPECT_TRUE(Ctl<QWidget>(*w, "buttonDLPretest")->isVisible());
    mptest::SaveScreenshot(*w, "view_cid_signed");
    // Both buttons run their downloads: without the delivered pieces each stops at its piece,
    // before the drive is opened (the pretest's header is built first, from an empty station).
    Drive(1)->ClearCommands();
    const std::string pieces = Home() + "/Firmware/4810/OriginalFW/";
    Click(*w, "buttonDLDramSet");
    EXPECT_EQ(Texts(), std::vector<std::string>{"Cannot Open " + pieces + "DRAMSET7300.bin"});
    Click(*w, "buttonDLPretest");
    EXPECT_EQ(Texts().back(), "Cannot Open " + pieces + "PTEST4810.bin");
    EXPECT_TRUE(Drive(1)->Commands().empty());
}

// "Debug" on the production page: the engineering code opens the window, another opens nothing.
TEST_F(ViewCidDlgTest, DebugButtonNeedsTheEngineeringCode) {
    CopySampleStation();
    ResetSwitchBlock();
    for (const auto& [code, opens] : {std::pair{"7052", true}, std::pair{"3310", false}}) {
        CMainFrameDlg frame;
        ASSERT_TRUE(frame.OnInitDialog());
        frame.show();
        bool windowSeen = false;
        int typed = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            if (auto* view = qobject_cast<CViewCIDDlg*>(modal)) {
                windowSeen = true;
                view->reject();
            } else {
                auto* edit = modal->findChild<QLineEdit*>("PasswordEdit");
                if (!edit || typed) return;
                typed = 1;
                QTest::keyClicks(edit, code);
                modal->findChild<QPushButton*>("PasswordOk")->click();
            }
        });
        poll.start(10);
        QPushButton* debug = frame.findChild<QPushButton*>("buttonDebug");
        ASSERT_NE(nullptr, debug);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (QWidget* m = QApplication::activeModalWidget()) m->close();
        });
        guard.start(10000);
        debug->click();
        poll.stop();
        EXPECT_EQ(typed, 1) << code;
        EXPECT_EQ(windowSeen, opens) << code;
        frame.WaitVolumeCheck();
    }
    ResetSwitchBlock();
}

}  // namespace
