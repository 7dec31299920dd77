// The engineering window's long loops in the running station: the station is started on its own
// start-up path, the window opened through "Debug", and a long action started on a simulated
// drive. While it runs the station keeps handling events (a 1 ms timer ticks), and the
// operator's Exit, Escape or close box ends it within a step (counted in the commands the drive
// gets after the request, whatever a step lasts on a busy machine); the window then closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "app/switch_block.h"
#include "app/ui/main_frame_dlg.h"
#include "app/ui/mp_app.h"
#include "controls/file_chooser.h"
#include "device/device_tables.h"
#include "device/drive_letters.h"
#include "device/drive_probe.h"
#include "engineering/ui/view_cid_dlg.h"
#include "platform/file_io.h"
#include "support/bench_fixture.h"
#include "support/vendor_calls.h"

namespace {

constexpr const char* kBench = "[DRIVE1]\nATTACH=BOARD\nPORT=3\nLETTER=D\nSTAGE=ISP\n";
// The full dump's size: 4 x 512 x 4 x 64 records of 512 bytes.
constexpr long long kFullDumpBytes = 524288LL * 512;
// What "ends within a step" allows after the request: the vendor command of the step in hand.
constexpr size_t kStepCommands = 1;

// The vendor command blocks among the drive's last n commands; n itself when the drive's record
// no longer holds them all (far more than a step).
size_t VendorBlocksOfTheLast(const sim::SimDrive& drive, uint64_t n) {
    const std::vector<sim::CommandRecord> records = drive.Commands();
    if (n > records.size()) return static_cast<size_t>(n);
    size_t blocks = 0;
    for (size_t i = records.size() - static_cast<size_t>(n); i < records.size(); ++i) {
        const sim::CommandRecord& r = records[i];
        if (mptest::RecordLba(r) == vendor::kCommandLba && r.direction == mp::DataDirection::kOut &&
            r.length == 512)
            ++blocks;
    }
    return blocks;
}

enum class CloseBy { kExitButton, kEscape, kCloseBox };

struct LoopCase {
    const char* name;
    const char* button;
    CloseBy closeBy;
};

class ViewCidLongLoopTest : public mptest::BenchTest,
                            public ::testing::WithParamInterface<LoopCase> {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        CopySampleStation();
        ResetSwitchBlock();
        // The copy-and-compare test over every page of a whole range of blocks: far longer
        // than the test lets it run.
        Put("RAR_UD/Arg.set",
            "[ARG]\r\nPORTIDX=3\r\n[CopyCmpSetting]\r\nCCSCHEDULE=01\r\nSTARTBLOCK=10\r\n"
            "ENDBLOCK=3FF\r\nSTARTPAGE=0\r\nENDPAGE=3F\r\nTESTLOOP=1\r\n"
            "[CopyCmpPattern]\r\n0=0-255\r\n1=AA\r\n");
        LoadBench(kBench);
    }
    void TearDown() override {
        ResetSwitchBlock();
        BenchTest::TearDown();
    }
};

// Runs the station until its frame closes; act is called every 10 ms with the modal window.
void RunStation(const std::function<void(QWidget* modal)>& act) {
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) act(modal);
    });
    poll.start(10);
    // The test's own bound: whatever is still open after it is closed.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        ADD_FAILURE() << "the station was still running after 60 s";
        while (QWidget* m = QApplication::activeModalWidget()) m->close();
    });
    guard.start(60000);
    CMpApp station;
    station.InitInstance({});
    station.ExitInstance();
}

TEST_P(ViewCidLongLoopTest, StationStaysAliveAndTheOperatorStopsTheLoop) {
    const LoopCase c = GetParam();
    ScriptedFileChooser chooser;
    const std::string dumpFile = Home() + "/full.bin";
    chooser.Choose(dumpFile);

    enum Stage { kFrame, kPassword, kView, kRunning, kStopAsked, kViewClosed, kDone };
    Stage stage = kFrame;
    int ticksWhileRunning = 0;
    uint64_t commandsAtStop = 0;
    size_t commandsAfterStop = 0;
    bool ranToItsEnd = false;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    bool inLoop = false;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (!inLoop || stage != kRunning) return;
        ++ticksWhileRunning;
        if (ticksWhileRunning < 20) return;
        // The operator asks the window to close while the loop runs.
        auto* view = qobject_cast<CViewCIDDlg*>(QApplication::activeModalWidget());
        if (!view) return;
        stage = kStopAsked;
        commandsAtStop = Drive(1)->CommandCount();
        switch (c.closeBy) {
            case CloseBy::kExitButton:
                view->findChild<QPushButton*>("buttonExit")->click();
                break;
            case CloseBy::kEscape:
                QTest::keyClick(view, Qt::Key_Escape);
                break;
            case CloseBy::kCloseBox:
                view->close();
                break;
        }
    });

    RunStation([&](QWidget* modal) {
        if (stage == kFrame && qobject_cast<CMainFrameDlg*>(modal)) {
            stage = kPassword;
            // The click opens the password box modally: let this poll return first.
            QTimer::singleShot(0, modal,
                               [modal] { modal->findChild<QPushButton*>("buttonDebug")->click(); });
        } else if (stage == kPassword) {
            if (auto* edit = modal->findChild<QLineEdit*>("PasswordEdit")) {
                stage = kView;
                QTest::keyClicks(edit, "7052");
                modal->findChild<QPushButton*>("PasswordOk")->click();
            }
        } else if (stage == kView) {
            auto* view = qobject_cast<CViewCIDDlg*>(modal);
            if (!view || view->m_bFirstPaint) return;
            view->SetFileChooser(&chooser);
            // The drive on board port 3, found as the window's users find it.
            RebuildDriveLetterTables();
            for (int d = 0; d < kMaxDisks; ++d) ScanSingleUsbDevice(d, 0, 1, nullptr);
            ASSERT_EQ(1, HubConnect[3]);
            stage = kRunning;
            tick.start(1);
            QTimer::singleShot(0, view, [&, view] {
                inLoop = true;
                view->findChild<QPushButton*>(c.button)->click();
                // The click returns when the loop has ended.
                inLoop = false;
                if (stage == kStopAsked)
                    commandsAfterStop =
                        VendorBlocksOfTheLast(*Drive(1), Drive(1)->CommandCount() - commandsAtStop);
                if (stage == kRunning) {
                    // It ran to its end without taking the close: the test closes it now.
                    ranToItsEnd = true;
                    view->reject();
                }
            });
        } else if ((stage == kRunning || stage == kStopAsked) &&
                   qobject_cast<CMainFrameDlg*>(modal)) {
            stage = kViewClosed;
            tick.stop();
            modal->close();
        }
    });

    for (const auto& m : messages_.Entries()) ADD_FAILURE() << c.name << ": " << m.text;
    EXPECT_GT(ticksWhileRunning, 0) << c.name << ": no event was handled during the loop";
    EXPECT_FALSE(ranToItsEnd) << c.name << ": the loop never saw the close request";
    EXPECT_LE(commandsAfterStop, kStepCommands)
        << c.name << ": the loop went on after the close request";
    EXPECT_EQ(kViewClosed, stage) << c.name << ": the window did not close after the loop";
    if (std::string(c.button) == "buttonDumpFullDisk") {
        EXPECT_LT(mp::FileSize(dumpFile), kFullDumpBytes) << c.name;
    }
    EXPECT_EQ(Drive(1)->lockCalls, Drive(1)->unlockCalls) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Loops, ViewCidLongLoopTest,
    ::testing::Values(LoopCase{"dump, Exit", "buttonDumpFullDisk", CloseBy::kExitButton},
                      LoopCase{"dump, Escape", "buttonDumpFullDisk", CloseBy::kEscape},
                      LoopCase{"copy and compare, close box", "buttonCopyCmp", CloseBy::kCloseBox}),
    [](const ::testing::TestParamInfo<LoopCase>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

}  // namespace
