#include "results/ui/result_action.h"

#include "controls/ui_bridge_qt.h"
#include "platform/ui_bridge.h"

ResultActionRunner::ResultActionRunner(QWidget* controls)
    : QObject(controls), controls_(controls) {}

ResultActionRunner::~ResultActionRunner() {
    // The page is going: what the worker posts must no longer touch it. A worker may be
    // waiting for a message box, so the UI is served until it has ended.
    closing_ = true;
    if (worker_.joinable()) {
        QtUiDispatcher pump;
        pump.WaitPumping([this] { return workDone_.load(); });
    }
    Join();
}

void ResultActionRunner::Join() {
    if (worker_.joinable()) worker_.join();
}

void ResultActionRunner::Post(std::function<void()> fn) {
    if (mp::GetUiDispatcher()) {
        mp::PostToUi(std::move(fn));
        return;
    }
    fallback_->Post(std::move(fn));
}

void ResultActionRunner::Invoke(std::function<void()> fn) {
    if (mp::GetUiDispatcher()) {
        mp::InvokeOnUi(std::move(fn));
        return;
    }
    fallback_->Invoke(std::move(fn));
}

bool ResultActionRunner::Start(std::function<void()> work, std::function<void()> done) {
    if (busy_) return false;
    Join();  // the previous worker has posted its end; reap it
    busy_ = true;
    if (controls_) controls_->setEnabled(false);
    if (!mp::GetUiDispatcher() && !fallback_) fallback_ = std::make_unique<QtUiDispatcher>();
    workDone_ = false;
    QPointer<ResultActionRunner> self(this);
    worker_ = std::thread([this, self, work = std::move(work), done = std::move(done)]() mutable {
        work();
        // Everything below runs on the UI thread, and only while the page still exists.
        Post([self, done = std::move(done)] {
            if (!self || self->closing_) return;
            self->busy_ = false;
            if (self->controls_) self->controls_->setEnabled(true);
            if (done) done();
            emit self->Finished();
        });
        workDone_ = true;
    });
    return true;
}
