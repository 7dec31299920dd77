// The "Clear SMART Tool" tab with real widgets: the lock behind the password, the switches
// that show or hide controls, the check-box and radio interlocks, and a scan, Load Bin and Run
// over eight simulated drives.
#include "tools/ui/clear_smart_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "config/ui/password_dlg.h"
#include "controls/file_chooser.h"
#include "controls/ui_bridge_qt.h"
#include "device/device_tables.h"
#include "device/drive_use.h"
#include "device/switch_block.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "support/clear_smart_bench.h"
#include "support/side_page_bench.h"
#include "support/ui/find_widget.h"
#include "support/ui/pump.h"
#include "support/ui/screenshots.h"
#include "support/ui/text_fit.h"

namespace {

using mptest::Child;

// The controls "Edit Config"-style locking enables and disables.
const char* kOptionControls[] = {"idc2167", "idc1070", "idc1024", "idc1048", "idc1069",
                                 "idc2262", "idc2194", "idc2195", "idc2276", "idc2277"};

class ClearSmartPageUi : public mptest::SidePageBenchTest {
protected:
    void SetUp() override {
        SidePageBenchTest::SetUp();
        Switches(1);
    }
    void TearDown() override {
        Switches(0);
        g_ENABLEPATAPASSTHROUGHUDMA = 0;
        SidePageBenchTest::TearDown();
    }
    static void Switches(int on) {
        g_ShowSecurityLock = g_ShowDownloadMicrocode = g_ShowSetMID = on;
    }
    std::unique_ptr<ClearSmartToolPageWidget> MakePage() {
        auto page = std::make_unique<ClearSmartToolPageWidget>(nullptr, &chooser_);
        page->resize(1280, 760);
        page->show();
        return page;
    }
    template <class T = QWidget>
    static T* W(ClearSmartToolPageWidget& page, const char* name) {
        return Child<T>(page, name);
    }
    static bool Checked(ClearSmartToolPageWidget& page, const char* name) {
        return W<QAbstractButton>(page, name)->isChecked();
    }
    // Answers the next password prompt with code.
    void AnswerPassword(const std::string& code) {
        QTimer::singleShot(0, [code] {
            auto* dlg = qobject_cast<CPasswordDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(nullptr, dlg);
            QTest::keyClicks(dlg->findChild<QLineEdit*>("PasswordEdit"),
                             QString::fromStdString(code));
            dlg->findChild<QPushButton*>("PasswordOk")->click();
        });
    }
    static std::string Enabled(ClearSmartToolPageWidget& page) {
        std::string out;
        for (const char* name : kOptionControls) out += W(page, name)->isEnabled() ? '1' : '0';
        return out;
    }

    ScriptedFileChooser chooser_;
};

}  // namespace

TEST_F(ClearSmartPageUi, LockedAtStartAndOpenedOnlyByTheCode) {
    auto page = MakePage();
    EXPECT_EQ("0000000000", Enabled(*page));
    for (const char* always : {"idc2273", "idc1904", "idc1905", "idc2100"})
        EXPECT_TRUE(W(*page, always)->isEnabled()) << always;
    EXPECT_TRUE(Checked(*page, "idc2194"));
    EXPECT_TRUE(Checked(*page, "idc2167"));
    EXPECT_FALSE(Checked(*page, "idc2100"));
    EXPECT_FALSE(W(*page, "idc2264")->isEnabled());

    AnswerPassword("wrong");
    W<QPushButton>(*page, "idc2273")->click();
    EXPECT_EQ("0000000000", Enabled(*page));
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("Password error!", messages_.Entries()[0].text);

    AnswerPassword("3310");
    W<QPushButton>(*page, "idc2273")->click();
    // "Load Bin" follows the locking too; its microcode boxes decide it again when clicked.
    EXPECT_EQ("1111111111", Enabled(*page));
    W<QPushButton>(*page, "idc2277")->click();
    EXPECT_EQ("0000000000", Enabled(*page));
    EXPECT_EQ(1u, messages_.Entries().size());
}

TEST_F(ClearSmartPageUi, SwitchesShowTheirControls) {
    for (int on : {1, 0}) {
        SCOPED_TRACE(on);
        Switches(on);
        auto page = MakePage();
        for (const char* name : {"idc1024", "idc1048", "idc1069", "idc2261", "idc2262", "idc2263",
                                 "idc2264", "idc1070", "idc2275", "idc2276"})
            EXPECT_EQ(on == 1, W(*page, name)->isVisible()) << name;
        EXPECT_EQ(on == 1, Checked(*page, "idc1024"));
        EXPECT_EQ(on == 1, Checked(*page, "idc1070"));
        EXPECT_EQ(on == 1 ? "TY7300" : "", W<QLineEdit>(*page, "idc2276")->text().toStdString());
        EXPECT_EQ(16, W<QLineEdit>(*page, "idc2276")->maxLength());
        if (on) mptest::ExpectTextsFit(*page);
    }
}

TEST_F(ClearSmartPageUi, InterlocksAndTheOptionsTheWorkersRead) {
    auto page = MakePage();
    page->EnableOptions(1);
    auto click = [&](const char* name) { W<QAbstractButton>(*page, name)->click(); };

    click("idc1048");  // Download MicroCode
    EXPECT_TRUE(W(*page, "idc2262")->isEnabled());
    EXPECT_TRUE(W(*page, "idc2264")->isEnabled());
    click("idc1069");  // Only Download MicroCode: the other box and the lock go off
    EXPECT_FALSE(Checked(*page, "idc1048"));
    EXPECT_FALSE(Checked(*page, "idc1024"));
    EXPECT_TRUE(W(*page, "idc2262")->isEnabled());
    ClearSmartOptions o = page->Holder().Options().Get();
    EXPECT_EQ(0, o.downloadMicroCode);
    EXPECT_EQ(1, o.onlyDownloadMicroCode);
    EXPECT_EQ(0, o.securityLock);
    click("idc1069");
    EXPECT_FALSE(W(*page, "idc2262")->isEnabled());
    EXPECT_FALSE(W(*page, "idc2264")->isEnabled());
    click("idc1048");
    click("idc1069");
    click("idc1048");  // checking Download unchecks Only
    EXPECT_FALSE(Checked(*page, "idc1069"));

    click("idc2195");
    EXPECT_FALSE(Checked(*page, "idc2194"));
    EXPECT_EQ(0, page->Holder().Options().Get().clearSmartAndQuickErase);
    click("idc2194");
    EXPECT_FALSE(Checked(*page, "idc2195"));

    click("idc2167");
    W<QLineEdit>(*page, "idc2276")->setText("MID-1");
    o = page->Holder().Options().Get();
    EXPECT_EQ(0, o.doNotReset);
    EXPECT_EQ("MID-1", o.mid);

    click("idc2100");
    EXPECT_EQ(1, g_ENABLEPATAPASSTHROUGHUDMA);
    click("idc2100");
    EXPECT_EQ(0, g_ENABLEPATAPASSTHROUGHUDMA);
}

TEST_F(ClearSmartPageUi, ScanLoadBinAndRun) {
    LoadBench(mptest::ClearSmartBenchText());
    auto page = MakePage();
    W<QPushButton>(*page, "idc1905")->click();
    for (int port = 1; port <= 8; ++port) {
        auto* status = W<QLabel>(*page, ("idc" + std::to_string(1905 + port)).c_str());
        EXPECT_EQ("Ready!", status->text().toStdString()) << port;
        EXPECT_EQ(QColor(0, 0, 200), status->palette().color(QPalette::WindowText));
        EXPECT_TRUE(W<QPlainTextEdit>(*page, ("idc" + std::to_string(1913 + port)).c_str())
                        ->toPlainText()
                        .contains("Security Lock: Not Locked"));
    }

    page->EnableOptions(1);
    W<QAbstractButton>(*page, "idc1048")->click();
    std::string image(kMicrocodeSize, '\x11');
    std::memcpy(&image[kIspVersionOffset], "ISP1206B", 8);
    chooser_.Choose(Put("bin/isp.bin", image));
    W<QPushButton>(*page, "idc2262")->click();
    ASSERT_EQ(1u, chooser_.Requests().size());
    EXPECT_EQ("bin Files (*.bin)|*.bin|All Files(*.*)|*.*||",
              chooser_.Requests()[0].request.filter);
    EXPECT_EQ(Home(), chooser_.Requests()[0].request.folder);
    EXPECT_EQ(" ISP Ver: ISP1206B", W<QLabel>(*page, "idc2263")->text().toStdString());
    EXPECT_EQ(Home() + "/bin/isp.bin", W<QLineEdit>(*page, "idc2264")->text().toStdString());

    W<QPushButton>(*page, "idc1904")->click();
    auto* run = W<QPushButton>(*page, "idc1904");
    const bool ended = mptest::PumpUntil(
        [&] { return page->Holder().LiveWorkers() == 0 && run->isEnabled(); }, 20000);
    ASSERT_TRUE(ended) << "the Run did not end";
    for (int port = 1; port <= 8; ++port) {
        auto* status = W<QLabel>(*page, ("idc" + std::to_string(1905 + port)).c_str());
        EXPECT_EQ("Clear SMART Done!", status->text().toStdString()) << port;
        EXPECT_EQ(QColor(0, 200, 0), status->palette().color(QPalette::WindowText));
        EXPECT_TRUE(W<QPlainTextEdit>(*page, ("idc" + std::to_string(1913 + port)).c_str())
                        ->toPlainText()
                        .contains("Security Lock: Locked"));
    }
    EXPECT_TRUE(W(*page, "idc1905")->isEnabled());
    mptest::ExpectTextsFit(*page);
    mptest::SaveScreenshot(*page, "clear_smart_after_run");
    EXPECT_TRUE(messages_.Entries().empty());
}

namespace {

// Destroys the page on this (the UI) thread; a close that has not ended within the bound
// fails the test and ends the program, since a blocked UI thread cannot be freed.
void CloseWithin(std::unique_ptr<ClearSmartToolPageWidget>* page, int seconds) {
    std::atomic<bool> closed{false};
    std::thread watchdog([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!closed && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (closed) return;
        std::fprintf(stderr, "FAILED: closing the Clear SMART page did not end within %d s\n",
                     seconds);
        std::fflush(nullptr);
        std::_Exit(1);
    });
    page->reset();
    closed = true;
    watchdog.join();
}

// A clock whose pauses of 100 ms and more wait until the test opens it: the workers of a Run
// are held between two steps.
class GateClock : public mp::FastClock {
public:
    void SleepMs(uint32_t ms) override {
        if (ms >= 100) {
            std::unique_lock<std::mutex> hold(lock_);
            ++waiting_;
            opened_.wait(hold, [this] { return open_; });
            --waiting_;
        }
        FastClock::SleepMs(ms);
    }
    int Waiting() {
        std::lock_guard<std::mutex> hold(lock_);
        return waiting_;
    }
    void Open() {
        std::lock_guard<std::mutex> hold(lock_);
        open_ = true;
        opened_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable opened_;
    int waiting_ = 0;
    bool open_ = false;
};

// Waits in real time (without handling events) until done() holds or seconds have passed.
bool WaitWithoutEvents(const std::function<bool()>& done, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

}  // namespace

// Closing the station during a Run whose log cannot be written: a worker waits for the UI
// thread to show its box while the UI thread is closing the page. The close ends at once; the
// box that was already asked for is shown meanwhile.
TEST_F(ClearSmartPageUi, ClosingDuringARunWithAnUnwritableLogEnds) {
    LoadBench(mptest::ClearSmartBenchText());
    ScopedQtUiDispatcher dispatcher;
    QtMessageSink boxes;
    mp::SetMessageSink(&boxes);
    std::atomic<int> shown{0};
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++shown;
            box->accept();
        }
    });
    answer.start(5);
    auto page = MakePage();
    W<QPushButton>(*page, "idc1905")->click();
    const std::string log = page->Holder().LogPath();
    ASSERT_TRUE(mp::RemoveFile(log));
    ASSERT_TRUE(mp::MakeFolder(log));
    W<QPushButton>(*page, "idc1904")->click();
    // Every worker but the one waiting for its box ends.
    EXPECT_TRUE(WaitWithoutEvents([&] { return page->Holder().LiveWorkers() == 1; }, 20));
    CloseWithin(&page, 10);
    mp::SetMessageSink(&messages_);
    EXPECT_EQ(1, shown.load());
}

// Closing the page while the workers pause before their controller reset: they stop there
// (no reset, no further step) and each port's log line says so.
TEST_F(ClearSmartPageUi, ClosingDuringARunStopsTheWorkersAtTheirNextStep) {
    LoadBench(mptest::ClearSmartBenchText());
    auto page = MakePage();
    W<QPushButton>(*page, "idc1905")->click();
    page->Holder().Options().Update([](ClearSmartOptions& o) { o.doNotReset = 0; });
    const std::string log = page->Holder().LogPath();
    // Another user holds drive 3: the Run is refused and nothing starts.
    {
        DriveActionHold other;
        ASSERT_TRUE(other.TryHoldPort(3, "ID Table"));
        W<QPushButton>(*page, "idc1904")->click();
        EXPECT_EQ(0, page->Holder().LiveWorkers());
        ASSERT_EQ(1u, messages_.Entries().size());
        EXPECT_EQ("Device is busy", messages_.Entries()[0].text);
    }
    GateClock gate;
    mp::SetClock(&gate);
    W<QPushButton>(*page, "idc1904")->click();
    const bool held = WaitWithoutEvents([&] { return gate.Waiting() == 8; }, 20);
    // The Run owns its eight ports.
    for (int port = 1; port <= 8; ++port) EXPECT_TRUE(PortHeldByRun(port)) << port;
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.Open();
    });
    CloseWithin(&page, 10);
    opener.join();
    mp::SetClock(&clock_);
    ASSERT_TRUE(held) << "the workers did not reach their pause";
    EXPECT_FALSE(PortHeldByRun(1));

    const std::string text = Read(log.substr(Home().size() + 1));
    int lines = 0;
    for (size_t at = text.find("\r\n") + 2; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        ASSERT_NE(std::string::npos, end);
        std::string line = text.substr(at, end - at);
        at = end + 2;
        while (!line.empty() && line.back() == '\r') line.pop_back();
        SCOPED_TRACE(line);
        ++lines;
        // Clear SMART passed; the reset and everything after it never ran; the drive failed.
        EXPECT_EQ("  Pass        ----", line.substr(76, 18));
        EXPECT_EQ("Fail", line.substr(line.size() - 4));
    }
    EXPECT_EQ(8, lines);
}
