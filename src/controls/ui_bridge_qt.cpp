#include "controls/ui_bridge_qt.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <thread>

#include "controls/color_list_ctrl.h"
#include "controls/hover_button.h"

QtUiDispatcher::QtUiDispatcher(QObject* parent) : QObject(parent) {}

QtUiDispatcher::~QtUiDispatcher() {
    // Work still queued runs no more; a worker waiting for it is released.
    std::lock_guard<std::mutex> g(lock_);
    closed_ = true;
    queue_.clear();
    done_.notify_all();
}

bool QtUiDispatcher::IsUiThread() const { return QThread::currentThread() == thread(); }

void QtUiDispatcher::Enqueue(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (closed_) return;
        queue_.push_back(std::move(fn));
        if (wakeQueued_) return;
        wakeQueued_ = true;
    }
    QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
}

void QtUiDispatcher::Drain() {
    // Only the work queued when the drain began runs now. Work that it queues in turn (a page
    // that shows a long result in slices) waits for the next wake-up, so the window's own events
    // are handled in between. That wake-up is asked for at once: work of this batch that pumps
    // events while another thread waits in Invoke (a start whose file work runs aside and
    // shows a message) would otherwise wait for itself.
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> g(lock_);
        batch.swap(queue_);
        wakeQueued_ = false;
    }
    for (std::function<void()>& fn : batch) fn();
}

void QtUiDispatcher::Post(std::function<void()> fn) { Enqueue(std::move(fn)); }

void RunOnThreadOf(QObject* owner, const std::function<void()>& fn) {
    if (QThread::currentThread() == owner->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(
        owner, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

void QtUiDispatcher::Invoke(std::function<void()> fn) {
    if (IsUiThread()) {
        fn();
        return;
    }
    // The waiting state lives on the caller's stack; the UI thread signals it under lock_.
    bool finished = false;
    Enqueue([this, &fn, &finished] {
        fn();
        std::lock_guard<std::mutex> g(lock_);
        finished = true;
        done_.notify_all();
    });
    std::unique_lock<std::mutex> g(lock_);
    done_.wait(g, [&] { return finished || closed_; });
}

void QtUiDispatcher::WaitPumping(const std::function<bool()>& done) {
    while (!done()) {
        if (IsUiThread()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // A short real pause while the other side works; not a timed wait of the station.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

QtTimerService::QtTimerService(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {}

void QtTimerService::Request(int timerId) {
    // Called with lock_ held.
    changed_.push_back(timerId);
    if (applyQueued_) return;
    applyQueued_ = true;
    QMetaObject::invokeMethod(this, "ApplyRequests", Qt::QueuedConnection);
}

void QtTimerService::SetTimer(int timerId, unsigned periodMs) {
    std::lock_guard<std::mutex> g(lock_);
    running_[timerId] = periodMs;
    Request(timerId);
}

void QtTimerService::KillTimer(int timerId) {
    std::lock_guard<std::mutex> g(lock_);
    running_.erase(timerId);
    Request(timerId);
}

bool QtTimerService::IsTimerRunning(int timerId) {
    std::lock_guard<std::mutex> g(lock_);
    return running_.count(timerId) != 0;
}

void QtTimerService::ApplyRequests() {
    std::vector<std::pair<int, int>> wanted;  // id, period or -1 to stop
    {
        std::lock_guard<std::mutex> g(lock_);
        for (int id : changed_) {
            auto it = running_.find(id);
            wanted.push_back({id, it == running_.end() ? -1 : static_cast<int>(it->second)});
        }
        changed_.clear();
        applyQueued_ = false;
    }
    for (auto [timerId, period] : wanted) {
        QTimer*& timer = timers_[timerId];
        if (period < 0) {
            if (timer) timer->stop();
            continue;
        }
        if (!timer) {
            timer = new QTimer(this);
            const int id = timerId;
            connect(timer, &QTimer::timeout, this, [this, id] { Tick(id); });
        }
        // Setting a timer that runs restarts its countdown, also when a kill and a set of the
        // same period came in one turn: a run's time-out counts from its own start.
        timer->start(period);
    }
}

void QtTimerService::Tick(int timerId) {
    {
        // A kill from another thread counts from the moment it returned, even when the
        // QTimer has not been stopped yet.
        std::lock_guard<std::mutex> g(lock_);
        if (!running_.count(timerId)) {
            if (QTimer* t = timers_[timerId]) t->stop();
            return;
        }
    }
    handler_(timerId);
}

namespace {
// The boxes open on the UI thread, innermost last.
std::vector<QPointer<QMessageBox>> g_openBoxes;
}  // namespace

void QtMessageSink::CloseOpenWindows(QWidget* keep) {
    const std::vector<QPointer<QMessageBox>> boxes = g_openBoxes;
    for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
        QMessageBox* box = *it;
        if (!box) continue;
        const QMessageBox::StandardButtons buttons = box->standardButtons();
        box->done(buttons & QMessageBox::No       ? QMessageBox::No
                  : buttons & QMessageBox::Cancel ? QMessageBox::Cancel
                                                  : QMessageBox::Ok);
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (dialog && dialog != keep && dialog->isVisible() && dialog->isModal()) dialog->reject();
    }
}

int QtMessageSink::ShowBox(const std::string& text, const std::string& caption, unsigned style) {
    if (mp::StationClosing()) return mp::UnansweredReply(style);
    QMessageBox box;
    box.setObjectName(QStringLiteral("stationMessageBox"));
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    switch (style & 0xF0) {
        case mp::MB_ICONSTOP:
            box.setIcon(QMessageBox::Critical);
            break;
        case mp::MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case mp::MB_ICONWARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        case mp::MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            box.setIcon(QMessageBox::NoIcon);
    }
    switch (style & 0xF) {
        case mp::MB_OKCANCEL:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case mp::MB_YESNO:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        default:
            box.setStandardButtons(QMessageBox::Ok);
    }
    if (style & mp::MB_DEFBUTTON2) {
        if ((style & 0xF) == mp::MB_YESNO) box.setDefaultButton(QMessageBox::No);
        if ((style & 0xF) == mp::MB_OKCANCEL) box.setDefaultButton(QMessageBox::Cancel);
    }
    g_openBoxes.push_back(&box);
    const int pressed = box.exec();
    g_openBoxes.erase(std::find(g_openBoxes.begin(), g_openBoxes.end(), &box));
    switch (pressed) {
        case QMessageBox::Yes:
            return mp::IDYES;
        case QMessageBox::No:
            return mp::IDNO;
        case QMessageBox::Cancel:
            return mp::IDCANCEL;
        case QMessageBox::Ok:
            return mp::IDOK;
        default:
            // Closed without a button: OK-only boxes answer OK, the others Cancel / No.
            if ((style & 0xF) == mp::MB_YESNO) return mp::IDNO;
            return (style & 0xF) == mp::MB_OKCANCEL ? mp::IDCANCEL : mp::IDOK;
    }
}

int QtMessageSink::ShowMessage(const std::string& text, const std::string& caption,
                               unsigned style) {
    mp::UiDispatcher* ui = mp::GetUiDispatcher();
    if (!ui || ui->IsUiThread()) return ShowBox(text, caption, style);
    int answer = mp::IDOK;
    ui->Invoke([&] { answer = ShowBox(text, caption, style); });
    return answer;
}

PortListBridge::PortListBridge(CColorListCtrl* list, QVector<CHoverButton*> buttons,
                               QVector<const QPixmap*> bitmaps)
    : list_(list), bitmaps_(std::move(bitmaps)) {
    for (CHoverButton* b : buttons) buttons_.push_back(b);
}

int PortListBridge::SetCellText(int row, int column, const std::string& text) {
    return list_->SetItemText(row, column, text);
}

int PortListBridge::SetCellTextColor(int colorIndex, int row, int column) {
    return list_->SetCellTextColor(colorIndex, row, column);
}

int PortListBridge::SetCellBkColor(int colorIndex, int row, int column) {
    return list_->SetCellBkColor(colorIndex, row, column);
}

std::string PortListBridge::GetCellText(int row, int column) {
    return list_->GetItemText(row, column);
}

void PortListBridge::SetRowProgress(int row, int position) { list_->SetRowProgress(row, position); }

void PortListBridge::SetButtonCaption(int port, const std::string& text, mp::ColorRef color) {
    if (port < 1 || port > buttons_.size()) return;
    QPointer<CHoverButton> button = buttons_[port - 1];
    const QString caption = QString::fromStdString(text);
    poster_.Post([button, caption, color] {
        if (!button) return;
        ButtonCaption c = button->Caption();
        c.text = caption;
        c.color = color;
        button->SetCaption(c);
    });
}

void PortListBridge::SetButtonBitmap(int port, int bitmap) {
    if (port < 1 || port > buttons_.size() || bitmap < 0 || bitmap >= bitmaps_.size()) return;
    QPointer<CHoverButton> button = buttons_[port - 1];
    const QPixmap* pixmap = bitmaps_[bitmap];
    if (!button) return;
    QMetaObject::invokeMethod(
        button.data(),
        [button, pixmap] {
            if (button) button->LoadBitmaps(pixmap);
        },
        Qt::AutoConnection);
}
