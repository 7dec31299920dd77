// Workers reaching the UI thread: message boxes, page timers, queued and waiting calls.
#include "controls/ui_bridge_qt.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

#include "controls/color_list_ctrl.h"
#include "controls/hover_button.h"
#include "support/ui/pump.h"

namespace {

// Pumps UI events until done() or a generous guard against a hung test.
void PumpUntil(const std::function<bool()>& done) { mptest::PumpUntil(done, 20000); }

struct SeenBox {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
};

// Answers the next message box that opens by pressing the given button.
void AnswerNextBox(QMessageBox::StandardButton press, SeenBox* seen) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, press, seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->buttons = static_cast<int>(box->standardButtons());
        box->button(press)->click();
        poll->deleteLater();
    });
    poll->start(5);
}

}  // namespace

TEST(QtMessageSink, WorkerWaitsForTheBoxShownOnTheUiThread) {
    ScopedQtUiDispatcher dispatcher;
    QtMessageSink sink;
    struct Case {
        unsigned style;
        QMessageBox::StandardButton press;
        QMessageBox::Icon icon;
        int answer;
    } cases[] = {
        {mp::MB_OK | mp::MB_ICONSTOP, QMessageBox::Ok, QMessageBox::Critical, mp::IDOK},
        {mp::MB_OK | mp::MB_ICONWARNING, QMessageBox::Ok, QMessageBox::Warning, mp::IDOK},
        {mp::MB_YESNO | mp::MB_ICONQUESTION, QMessageBox::No, QMessageBox::Question, mp::IDNO},
        {mp::MB_OKCANCEL, QMessageBox::Cancel, QMessageBox::NoIcon, mp::IDCANCEL},
    };
    for (const auto& c : cases) {
        SeenBox seen;
        AnswerNextBox(c.press, &seen);
        std::atomic<int> answer{-1};
        std::thread worker([&] { answer = sink.ShowMessage("Merge bin Fail.", "ERROR", c.style); });
        PumpUntil([&] { return answer != -1; });
        worker.join();
        EXPECT_EQ(c.answer, answer.load());
        EXPECT_EQ("ERROR", seen.title);
        EXPECT_EQ("Merge bin Fail.", seen.text);
        EXPECT_EQ(c.icon, seen.icon);
    }
}

// While the station closes nobody answers a box: the boxes open then end with the answer nobody
// gave, and a box asked for after that answers at once without opening.
TEST(QtMessageSink, BoxesEndUnansweredWhileTheStationCloses) {
    ScopedQtUiDispatcher dispatcher;
    QtMessageSink sink;
    struct ClosingReset {
        ~ClosingReset() { mp::SetStationClosing(false); }
    } reset;
    std::atomic<int> answer{-1};
    // The box runs its own loop on the UI thread: the close comes from there, once it is open.
    bool closed = false;
    auto* closer = new QTimer;
    QObject::connect(closer, &QTimer::timeout, [&closed, closer] {
        if (!qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) return;
        closed = true;
        closer->stop();
        mp::SetStationClosing(true);
        QtMessageSink::CloseOpenWindows(nullptr);
    });
    closer->start(5);
    std::thread worker([&] {
        answer = sink.ShowMessage("Save?", "QUESTION", mp::MB_YESNO | mp::MB_ICONQUESTION);
    });
    PumpUntil([&] { return answer != -1; });
    const bool ended = answer != -1;
    // A box that stayed is answered here, so the worker can end.
    auto* rescue = new QTimer;
    QObject::connect(rescue, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->done(QMessageBox::Yes);
    });
    rescue->start(5);
    PumpUntil([&] { return answer != -1; });
    worker.join();
    delete rescue;
    delete closer;
    EXPECT_TRUE(closed);
    EXPECT_TRUE(ended) << "the open box waited for an answer while the station closed";
    EXPECT_EQ(mp::IDNO, answer.load());

    // Asked now: a box that opened would be ended from here, and the test says so.
    int opened = 0;
    auto* watch = new QTimer;
    QObject::connect(watch, &QTimer::timeout, [&opened] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++opened;
            box->done(QMessageBox::Yes);
        }
    });
    watch->start(5);
    for (unsigned style : {unsigned(mp::MB_OK), unsigned(mp::MB_YESNO), unsigned(mp::MB_OKCANCEL)})
        EXPECT_EQ(mp::UnansweredReply(style), sink.ShowMessage("Later", "ERROR", style));
    delete watch;
    EXPECT_EQ(0, opened) << "a box opened while the station closed";
}

TEST(QtTimerService, TimersStartAndStopFromWorkersAndTickOnTheUiThread) {
    std::atomic<int> ticks{0};
    bool onUiThread = true;
    QtTimerService timers([&](int id) {
        EXPECT_EQ(7, id);
        onUiThread &= QThread::currentThread() == qApp->thread();
        ++ticks;
    });
    std::thread([&] { timers.SetTimer(7, 2); }).join();
    EXPECT_TRUE(timers.IsTimerRunning(7));
    PumpUntil([&] { return ticks >= 3; });
    EXPECT_GE(ticks.load(), 3);
    EXPECT_TRUE(onUiThread);

    // Once KillTimer has returned on the worker, no tick reaches the handler, even one the
    // UI thread had already queued.
    std::thread([&] { timers.KillTimer(7); }).join();
    EXPECT_FALSE(timers.IsTimerRunning(7));
    const int atKill = ticks;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30) QApplication::processEvents();
    EXPECT_EQ(atKill, ticks.load());
}

// A kill and a set of the same period in one turn (a run's Start restarting its time-out) make a
// new countdown: the first tick after it comes a whole period later, not when the old countdown
// would have ended.
TEST(QtTimerService, KillThenSetWithTheSamePeriodInOneTurnRestartsTheCountdown) {
    constexpr qint64 kPeriodMs = 300;
    QElapsedTimer clock;
    std::atomic<qint64> restartedAt{-1}, firstTickAfter{-1};
    QtTimerService timers([&](int) {
        if (restartedAt >= 0 && firstTickAfter < 0) firstTickAfter = clock.elapsed();
    });
    clock.start();
    timers.SetTimer(9, kPeriodMs);
    PumpUntil([&] { return clock.elapsed() >= kPeriodMs / 2; });
    timers.KillTimer(9);
    timers.SetTimer(9, kPeriodMs);
    restartedAt = clock.elapsed();
    PumpUntil([&] { return firstTickAfter >= 0; });
    ASSERT_GE(firstTickAfter.load(), 0) << "no tick after the restart";
    // Coarse timers may fire a little early; the old countdown would end half a period in.
    EXPECT_GE(firstTickAfter - restartedAt, kPeriodMs * 9 / 10);
    timers.KillTimer(9);
}

TEST(QtUiDispatcher, WaitingUiThreadServesWorkersThatWaitForIt) {
    ScopedQtUiDispatcher dispatcher;
    std::atomic<bool> done{false};
    int ranOnUi = 0;
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i) {
            mp::InvokeOnUi([&] { ranOnUi += QThread::currentThread() == qApp->thread(); });
        }
        done = true;
    });
    // The UI thread waits for the worker while the worker waits for the UI thread.
    dispatcher.Get().WaitPumping([&] { return done.load(); });
    worker.join();
    EXPECT_EQ(20, ranOnUi);
}

TEST(PortListBridge, WorkersReachCellsAndPortButtons) {
    CColorListCtrl list(10);
    list.resize(620, 200);
    QStringList titles, cells;
    for (int i = 0; i < 10; ++i) titles << QString::number(i), cells << QString();
    QVector<uint8_t> percents(10, 10);
    list.InitColumns(&titles, &percents);
    list.InsertRow(&cells, 0);
    list.CreateRowProgress(0);
    CHoverButton button;
    QPixmap a(40, 30), b(50, 35);
    a.fill(Qt::gray);
    b.fill(Qt::darkGray);
    button.LoadBitmaps(&a);
    PortListBridge bridge(&list, {&button}, {&a, &b});
    mp::PortListSink& sink = bridge;
    std::thread([&] {
        EXPECT_EQ(1, sink.SetCellText(0, 2, "Ready"));
        EXPECT_EQ(0, sink.SetCellText(1, 2, "no row"));
        EXPECT_EQ(1, sink.SetCellTextColor(BLUE, 0, 2));
        EXPECT_EQ(0, sink.SetCellBkColor(RED, 0, 10));
        sink.SetRowProgress(0, 70);
        sink.SetButtonCaption(1, "Pass", mp::Rgb(0, 0, 255));
        sink.SetButtonCaption(2, "no button", 0);
        sink.SetButtonBitmap(1, 1);
        EXPECT_EQ("Ready", sink.GetCellText(0, 2));
    }).join();
    PumpUntil([&] { return button.Caption().text == "Pass" && button.size() == QSize(50, 35); });
    list.FlushPending();
    EXPECT_EQ(QStringLiteral("Ready"), list.item(0, 2)->text());
    EXPECT_EQ(QColor(0, 0, 255), list.GetCellTextColor(0, 2));
    EXPECT_EQ(QStringLiteral("Pass"), button.Caption().text);
    EXPECT_EQ(mp::Rgb(0, 0, 255), button.Caption().color);
    EXPECT_EQ(QSize(50, 35), button.size());
}
