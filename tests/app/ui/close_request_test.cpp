// A request to close ends the attended station whatever boxes it shows or still has to show:
// an auto-handler host's refused starts leave their boxes open (one on the screen, the next
// one waiting behind it) when the PLC's CLOSE_AP, a stop signal or the window's close comes. Nobody
// is left to click them, so the station must not wait for a click.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/message_echo.h"
#include "app/switch_block.h"
#include "app/ui/mp_app.h"
#include "controls/ui_bridge_qt.h"
#include "platform/profile.h"
#include "support/bench_fixture.h"
#include "support/link_peers.h"

namespace {

enum class Request { kSigterm, kSigint, kCloseAp, kWindowClose };

struct CloseCase {
    const char* name;
    Request request;
    int refusedStarts;  // the host's starts, each refused with a box
};

class CloseRequestTest : public mptest::BenchTest, public ::testing::WithParamInterface<CloseCase> {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        ResetSwitchBlock();
        CopySampleStation();
        LoadBench(SampleBench("bench16_256gb.ini"));
        const std::string setting = Home() + "/RAR_UD/Setting.set";
        mp::WriteProfileString(setting, "FUNCTION", "ENABLENETCONNECT", "1");
        mp::WriteProfileString(setting, "FUNCTION", "AUTOCONNECTNET", "1");
        const std::string layout = Home() + "/default.ini";
        mp::WriteProfileString(layout, "EXTRA", "ENABLECOMPORT", "1");
        mp::WriteProfileString(layout, "EXTRA", "COMPORTIDX", "0");
        mp::WriteProfileString(layout, "EXTRA", "COMDEVICE1", plc_.SlavePath());
        Put("TCPIP.def",
            "[TCPIP]\nHOST_IP_ADDR=127.0.0.1\nHOST_PORT=" + std::to_string(host_.Port()) + "\n");
        // Every start is refused by a check of the configuration, before any drive is touched.
        mp::WriteProfileString(Home() + "/Config/SSD256_25inch.ini", "TEST", "SNLEN", "-5");
    }
    void TearDown() override {
        ResetSwitchBlock();
        BenchTest::TearDown();
    }

    // Runs on the UI thread and waits for the answer.
    static void OnUi(const std::function<void()>& fn) {
        QMetaObject::invokeMethod(qApp, fn, Qt::BlockingQueuedConnection);
    }
    static bool BoxOpen() {
        bool open = false;
        OnUi([&] { open = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); });
        return open;
    }

    mptest::FakeHost host_;
    mptest::FakePlc plc_;
};

TEST_P(CloseRequestTest, EndsTheStationWhateverBoxesAreOpenOrQueued) {
    ASSERT_GT(host_.Port(), 0);
    ASSERT_TRUE(plc_.Ok());
    ScopedQtUiDispatcher dispatcher;  // boxes asked for by other threads show on the UI thread
    QtMessageSink boxes;
    std::mutex linesLock;
    std::vector<std::string> lines;
    EchoingMessageSink echo(&boxes, [&](const std::string& line) {
        std::lock_guard<std::mutex> hold(linesLock);
        lines.push_back(line);
    });
    mp::ScopedMessageSink install(&echo);
    // A signal that comes after the station has ended must not end the test program.
    struct sigaction ignore = {}, oldTerm = {}, oldInt = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ignore, &oldTerm);
    sigaction(SIGINT, &ignore, &oldInt);

    std::atomic<bool> ended{false}, forced{false};
    std::string failure;
    std::thread driver([&] {
        if (!host_.Accept(30000) ||
            host_.ReadUntil("TEST COMMAND").find("TEST COMMAND") == std::string::npos) {
            failure = "the station did not connect to the host";
        }
        for (int i = 0; failure.empty() && i < GetParam().refusedStarts; ++i) {
            host_.Send("@START_TEST 1111111111111111+");
            // The host hears of the first refusal before its box comes up; the second start
            // waits behind that box.
            if (i > 0) continue;
            const std::string reply = host_.ReadUntil("+", 30000);
            if (reply.find("@TEST_DONE") == std::string::npos)
                failure = "the host got no answer to its start: \"" + reply + "\"";
        }
        if (failure.empty() && GetParam().refusedStarts > 0) {
            QElapsedTimer waited;
            waited.start();
            while (!BoxOpen() && waited.elapsed() < 30000)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!BoxOpen()) failure = "the refused start showed no box";
        }
        switch (GetParam().request) {
            case Request::kSigterm:
                kill(getpid(), SIGTERM);
                break;
            case Request::kSigint:
                kill(getpid(), SIGINT);
                break;
            case Request::kCloseAp:
                plc_.Write("CLOSE_AP");
                break;
            case Request::kWindowClose:
                // The window's own close (its close box; Quit is locked while a host drives
                // the station).
                QMetaObject::invokeMethod(
                    qApp,
                    [] {
                        for (QWidget* w : QApplication::topLevelWidgets())
                            if (w->objectName() == "mainFrame") w->close();
                    },
                    Qt::QueuedConnection);
                break;
        }
        // A station that waits for a click is made to end after a bound, so the test can say so.
        QElapsedTimer waited;
        waited.start();
        while (!ended && waited.elapsed() < 20000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        while (!ended) {
            forced = true;
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    for (QWidget* w : QApplication::topLevelWidgets())
                        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                            box->done(QMessageBox::Ok);
                    QApplication::closeAllWindows();
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    CMpApp station;
    station.InitInstance({});
    ended = true;
    driver.join();
    sigaction(SIGTERM, &oldTerm, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);

    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    ASSERT_EQ("", failure) << all;
    EXPECT_FALSE(forced) << "the station waited for a click after the close request";
    EXPECT_FALSE(station.StartupFailed());
    EXPECT_EQ(0, station.ExitInstance());  // OpenMP off
    // Each refusal is still said, on standard error at least.
    std::lock_guard<std::mutex> hold(linesLock);
    size_t said = 0;
    for (const std::string& line : lines) said += line.find("SNLEN") != std::string::npos;
    EXPECT_LE(static_cast<size_t>(GetParam().refusedStarts > 0 ? 1 : 0), said);
}

INSTANTIATE_TEST_SUITE_P(
    Request, CloseRequestTest,
    ::testing::Values(CloseCase{"SigtermNoBox", Request::kSigterm, 0},
                      CloseCase{"SigtermOneBox", Request::kSigterm, 1},
                      CloseCase{"SigtermBoxAndOneQueued", Request::kSigterm, 2},
                      CloseCase{"SigintBoxAndOneQueued", Request::kSigint, 2},
                      CloseCase{"CloseApNoBox", Request::kCloseAp, 0},
                      CloseCase{"CloseApOneBox", Request::kCloseAp, 1},
                      CloseCase{"CloseApBoxAndOneQueued", Request::kCloseAp, 2},
                      CloseCase{"WindowCloseOneBox", Request::kWindowClose, 1},
                      CloseCase{"WindowCloseBoxAndOneQueued", Request::kWindowClose, 2}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

}  // namespace
