// The Qt side of the bridge between worker threads and the UI thread: the dispatcher, page
// timers, message boxes and the port-list sink over a CColorListCtrl and its port buttons.
#pragma once

#include <QObject>
#include <QPointer>
#include <QVector>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/message_sink.h"
#include "platform/ui_bridge.h"

class QWidget;

class QTimer;
class CColorListCtrl;
class CHoverButton;

// Runs work on the thread of the QApplication. Construct it on the UI thread.
// The work itself travels in our own locked queue; Qt's event queue only carries a wake-up,
// so every hand-over between threads is one that the thread sanitizer can see.
class QtUiDispatcher : public QObject, public mp::UiDispatcher {
    Q_OBJECT
public:
    explicit QtUiDispatcher(QObject* parent = nullptr);
    ~QtUiDispatcher() override;
    bool IsUiThread() const override;
    void Post(std::function<void()> fn) override;
    void Invoke(std::function<void()> fn) override;
    void WaitPumping(const std::function<bool()>& done) override;

public slots:
    // Runs the work queued so far (UI thread).
    void Drain();

private:
    struct Waiter;
    void Enqueue(std::function<void()> fn);

    std::mutex lock_;
    std::condition_variable done_;
    std::deque<std::function<void()>> queue_;
    bool wakeQueued_ = false;
    bool closed_ = false;
};

// Runs fn on the thread of owner and waits for it; at once when called there. For a helper
// thread of the UI thread, which pumps its events meanwhile (a start's checks and loads).
void RunOnThreadOf(QObject* owner, const std::function<void()>& fn);

// Installs a dispatcher for the process while it lives.
class ScopedQtUiDispatcher {
public:
    ScopedQtUiDispatcher() { mp::SetUiDispatcher(&dispatcher_); }
    ~ScopedQtUiDispatcher() { mp::SetUiDispatcher(nullptr); }
    QtUiDispatcher& Get() { return dispatcher_; }

private:
    QtUiDispatcher dispatcher_;
};

// Page timers: one QTimer per id, living on the UI thread; handler(id) on every tick.
class QtTimerService : public QObject, public mp::TimerService {
    Q_OBJECT
public:
    explicit QtTimerService(Handler handler, QObject* parent = nullptr);
    void SetTimer(int timerId, unsigned periodMs) override;
    void KillTimer(int timerId) override;
    bool IsTimerRunning(int timerId) override;

private slots:
    // Brings the QTimers in line with the latest requests (UI thread).
    void ApplyRequests();

private:
    void Tick(int timerId);
    void Request(int timerId);

    Handler handler_;
    std::mutex lock_;
    std::map<int, unsigned> running_;  // what callers asked for, kept at once
    std::vector<int> changed_;         // ids whose QTimer is not in line yet
    bool applyQueued_ = false;
    std::map<int, QTimer*> timers_;  // UI thread only
};

// Message boxes with the station's captions, buttons and icons. From a worker thread the box
// is shown on the UI thread and the worker waits for the answer.
class QtMessageSink : public mp::MessageSink {
public:
    int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override;
    // Shows the box on the calling (UI) thread; while the station closes it answers at once.
    static int ShowBox(const std::string& text, const std::string& caption, unsigned style);
    // The station closes: every box open now ends with the answer nobody gave (OK, Cancel or
    // No) and every other modal window but keep is rejected, so that the loops they run end.
    static void CloseOpenWindows(QWidget* keep);
};

// The port-list sink over one list and its port buttons (index port - 1; may be empty).
class PortListBridge : public mp::PortListSink {
public:
    PortListBridge(CColorListCtrl* list, QVector<CHoverButton*> buttons,
                   QVector<const QPixmap*> bitmaps = {});
    int SetCellText(int row, int column, const std::string& text) override;
    int SetCellTextColor(int colorIndex, int row, int column) override;
    int SetCellBkColor(int colorIndex, int row, int column) override;
    std::string GetCellText(int row, int column) override;
    void SetRowProgress(int row, int position) override;
    void SetButtonCaption(int port, const std::string& text, mp::ColorRef color) override;
    void SetButtonBitmap(int port, int bitmap) override;

private:
    CColorListCtrl* list_;
    QtUiDispatcher poster_;  // carries button changes to the UI thread
    QVector<QPointer<CHoverButton>> buttons_;
    QVector<const QPixmap*> bitmaps_;
};
