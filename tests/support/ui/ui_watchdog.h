// A watchdog over the UI thread of the Qt test programs. The application records when the UI
// thread enters and leaves each event it handles; a watchdog thread fails the running test when
// the UI thread has stayed inside one event, handling no other, for longer than the limit (a
// handler that blocks the window: a loop that does not pump, a wait on a thread that waits for
// the UI), and prints the UI thread's stack to standard error. Test code that runs outside an
// event (a test body calling a handler directly) is not watched, nor is an event loop waiting
// for events.
//
// The limit is 5 s (30 s in sanitizer builds); MPTEST_UI_WATCHDOG_SECONDS sets another, 0 turns
// the watchdog off.
#pragma once

#include <execinfo.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace mptest {

class WatchedApplication : public QApplication {
public:
    WatchedApplication(int& argc, char** argv) : QApplication(argc, argv) {
        uiThread_ = pthread_self();
        s_self = this;
        const int seconds = LimitSeconds();
        if (seconds <= 0) return;
        limit_ = std::chrono::seconds(seconds);
        // The first backtrace loads the unwinder; the signal handler must not be the first.
        void* frames[4];
        backtrace(frames, 4);
        struct sigaction action = {};
        action.sa_handler = PrintUiStack;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR2, &action, nullptr);
        // A UI thread that waits in the event loop for events to come is idle, not blocked
        // (a modal dialog waiting for its answer).
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { waiting_ = true; });
        connect(dispatcher, &QAbstractEventDispatcher::awake, [this] {
            waiting_ = false;
            Touch();
        });
        watcher_ = std::thread([this] { Watch(); });
    }
    ~WatchedApplication() override {
        {
            std::lock_guard<std::mutex> g(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (watcher_.joinable()) watcher_.join();
        s_self = nullptr;
    }

    bool notify(QObject* receiver, QEvent* event) override {
        if (!pthread_equal(pthread_self(), uiThread_)) return QApplication::notify(receiver, event);
        Touch();
        ++depth_;
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        Touch();
        return handled;
    }

private:
    using Clock = std::chrono::steady_clock;

    static int LimitSeconds() {
        if (const char* text = std::getenv("MPTEST_UI_WATCHDOG_SECONDS")) return std::atoi(text);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        return 30;
#else
        return 5;
#endif
    }

    void Touch() { lastActivity_.store(Clock::now().time_since_epoch().count()); }

    void Watch() {
        long long reportedAt = -1;
        std::unique_lock<std::mutex> g(lock_);
        while (!wake_.wait_for(g, std::chrono::milliseconds(200), [this] { return stopping_; })) {
            const long long last = lastActivity_.load();
            const auto idle = Clock::now().time_since_epoch() - Clock::duration(last);
            if (depth_.load() == 0 || waiting_.load() || idle < limit_ || reportedAt == last)
                continue;
            reportedAt = last;
            const ::testing::TestInfo* test =
                ::testing::UnitTest::GetInstance()->current_test_info();
            const std::string name =
                test ? std::string(test->test_suite_name()) + "." + test->name() : "(no test)";
            std::fprintf(stderr,
                         "\nUI thread blocked inside one event for over %lld s in %s; "
                         "its stack:\n",
                         static_cast<long long>(
                             std::chrono::duration_cast<std::chrono::seconds>(limit_).count()),
                         name.c_str());
            stackPrinted_ = false;
            pthread_kill(uiThread_, SIGUSR2);
            for (int i = 0; i < 50 && !stackPrinted_.load(); ++i)
                wake_.wait_for(g, std::chrono::milliseconds(20));
            ADD_FAILURE() << "UI thread blocked inside one event for over "
                          << std::chrono::duration_cast<std::chrono::seconds>(limit_).count()
                          << " s (stack on standard error)";
        }
    }

    static void PrintUiStack(int) {
        void* frames[64];
        const int n = backtrace(frames, 64);
        backtrace_symbols_fd(frames, n, STDERR_FILENO);
        if (s_self) s_self->stackPrinted_ = true;
    }

    static inline WatchedApplication* s_self = nullptr;
    pthread_t uiThread_;
    Clock::duration limit_{};
    std::atomic<int> depth_{0};
    std::atomic<bool> waiting_{false};
    std::atomic<long long> lastActivity_{0};
    std::atomic<bool> stackPrinted_{false};
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread watcher_;
};

}  // namespace mptest
