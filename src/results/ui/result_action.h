// Runs one result-page action off the UI thread: the drive's open, reads and close take
// seconds (a drive-id open that never succeeds takes 22 tries 1500 ms apart), and the window
// must keep painting and answering meanwhile. The page's controls stay disabled until the
// action has ended, so no action starts while another runs. Messages the action shows go
// through the message sink, which waits for the operator from the worker; the UI thread never
// waits on the worker.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QtUiDispatcher;

class ResultActionRunner : public QObject {
    Q_OBJECT
public:
    // controls: the widget whose children are disabled while an action runs (the page).
    explicit ResultActionRunner(QWidget* controls);
    ~ResultActionRunner() override;

    // Starts work on a worker thread; afterwards done runs on the UI thread (unless the page is
    // gone) and the controls are enabled again. false, and nothing started, while an action
    // is still running.
    bool Start(std::function<void()> work, std::function<void()> done = {});
    bool Busy() const { return busy_; }
    // For the work on the worker: runs fn on the UI thread, queued in order with the rest the
    // action posts (Post), or waiting until it has run (Invoke: a dialog whose answer the work
    // needs).
    void Post(std::function<void()> fn);
    void Invoke(std::function<void()> fn);

signals:
    void Finished();

private:
    void Join();

    QPointer<QWidget> controls_;
    std::unique_ptr<QtUiDispatcher> fallback_;  // when the process installed no dispatcher
    std::thread worker_;
    std::atomic<bool> workDone_{true};
    bool busy_ = false;
    bool closing_ = false;
};
