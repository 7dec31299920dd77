// The station's message pump: events handled on the UI thread, at most once per budget,
// never from another thread and never from inside its own pass.
#include "controls/message_pump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <thread>

#include "device/drive_handle.h"

namespace {

// Posts a call to the UI thread's queue and tells whether it has run.
class Posted {
public:
    Posted() {
        QTimer::singleShot(0, QCoreApplication::instance(), [this] { ran = true; });
    }
    bool ran = false;
};

// Waits (handling nothing) until the pump's budget has passed since its last pass.
void WaitOutBudget() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() <= mpui::kPumpBudgetMs) std::this_thread::yield();
}

class MessagePumpTest : public ::testing::Test {
protected:
    void SetUp() override { SetMessagePump(mpui::PumpUiEvents); }
    void TearDown() override {
        SetMessagePump(nullptr);
        QCoreApplication::processEvents();
    }
};

TEST_F(MessagePumpTest, HandlesEventsOncePerBudgetOnTheUiThreadOnly) {
    WaitOutBudget();
    Posted first;
    PumpMessages();
    EXPECT_TRUE(first.ran) << "a pump after the budget handles the waiting events";

    // Called again at once (the next command of a loop): the budget has not passed.
    Posted second;
    PumpMessages();
    EXPECT_FALSE(second.ran) << "the pump ran an event-loop pass within its budget";

    // From a worker thread: nothing, however long ago the last pass was.
    WaitOutBudget();
    std::thread worker([] { PumpMessages(); });
    worker.join();
    EXPECT_FALSE(second.ran) << "a worker's pump handled the UI thread's events";
    PumpMessages();
    EXPECT_TRUE(second.ran);
}

TEST_F(MessagePumpTest, PumpInsideAPumpedEventDoesNothing) {
    WaitOutBudget();
    bool innerRan = false, outerRan = false;
    QTimer::singleShot(0, QCoreApplication::instance(), [&] {
        outerRan = true;
        WaitOutBudget();
        // A handler that pumps again (a pumped click starting another loop).
        QTimer::singleShot(0, QCoreApplication::instance(), [&] { innerRan = true; });
        PumpMessages();
        EXPECT_FALSE(innerRan) << "a nested pump handled events";
    });
    PumpMessages();
    EXPECT_TRUE(outerRan);
    WaitOutBudget();
    PumpMessages();
    EXPECT_TRUE(innerRan);
}

}  // namespace
