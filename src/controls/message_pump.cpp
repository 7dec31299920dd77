#include "controls/message_pump.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QThread>
#include <QWidget>
#include <chrono>

namespace mpui {

namespace {

using Clock = std::chrono::steady_clock;

// UI thread only: both are touched after the thread check.
bool g_pumping = false;
Clock::time_point g_lastPass{};

// Whether the calling thread is the application's: asked of Qt once per thread and
// application, since loops call the pump after every command.
bool OnUiThread(QCoreApplication* app) {
    thread_local QCoreApplication* askedFor = nullptr;
    thread_local bool onUi = false;
    if (askedFor != app) {
        askedFor = app;
        onUi = QThread::currentThread() == app->thread();
    }
    return onUi;
}

}  // namespace

void PumpUiEvents() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !OnUiThread(app) || g_pumping) return;
    // Real time, not the station's clock: the budget is about what the operator sees.
    const Clock::time_point now = Clock::now();
    if (now - g_lastPass < std::chrono::milliseconds(kPumpBudgetMs)) return;
    g_pumping = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    g_pumping = false;
    g_lastPass = Clock::now();
}

LongActionScope::LongActionScope(QWidget* page, std::vector<QWidget*> buttons,
                                 std::function<void()> stop)
    : window_(page ? page->window() : nullptr), stop_(std::move(stop)) {
    for (QWidget* b : buttons) {
        if (!b) continue;
        buttons_.emplace_back(b, b->isEnabled());
        b->setEnabled(false);
    }
    // The application's filter sees an Escape before the dialog's own key handling does.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

LongActionScope::~LongActionScope() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    for (auto& [button, enabled] : buttons_)
        if (button) button->setEnabled(enabled);
    if (closeRequested_ && window_)
        QMetaObject::invokeMethod(window_.data(), "close", Qt::QueuedConnection);
}

bool LongActionScope::eventFilter(QObject* watched, QEvent* event) {
    if (!window_) return false;
    bool asksToClose = false;
    if (event->type() == QEvent::Close) {
        asksToClose = watched == window_.data();
    } else if (event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        auto* widget = qobject_cast<QWidget*>(watched);
        asksToClose = widget && widget->window() == window_.data();
    }
    if (!asksToClose) return false;
    // Closing now would take the window from under the running action.
    if (!closeRequested_ && stop_) stop_();
    closeRequested_ = true;
    event->ignore();
    return true;
}

}  // namespace mpui
