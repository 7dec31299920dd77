/*
 * Routes work to the UI thread and provides in-memory fakes of the sink and timer interfaces for
 * tests. PostToUi and InvokeOnUi read one process-wide dispatcher pointer and fall back to running
 * the work on the caller when none is set. The recording sink keeps the latest state next to a log
 * of accepted calls, both changed under one mutex so that they agree. The manual timer service has
 * no clock: a timer is only an entry in a map until Fire calls the handler.
 */
#include "platform/ui_bridge.h"

#include <atomic>

namespace mp {
namespace {
// Not owned: nothing here deletes the dispatcher, so whoever sets it must keep it alive while
// calls may still use it.
std::atomic<UiDispatcher*> g_dispatcher{nullptr};
}  // namespace

void SetUiDispatcher(UiDispatcher* dispatcher) { g_dispatcher.store(dispatcher); }
UiDispatcher* GetUiDispatcher() { return g_dispatcher.load(); }

void PostToUi(std::function<void()> fn) {
    // The pointer is loaded once into d, so a concurrent SetUiDispatcher(nullptr) cannot clear it
    // between the test and the call.
    if (UiDispatcher* d = g_dispatcher.load()) {
        d->Post(std::move(fn));
    } else {
        // Without a dispatcher fn finishes before the return, so a caller must not hold a
        // non-recursive lock that fn also takes.
        fn();
    }
}

void InvokeOnUi(std::function<void()> fn) {
    if (UiDispatcher* d = g_dispatcher.load()) {
        d->Invoke(std::move(fn));
    } else {
        fn();
    }
}

// Cells are stored row by row: with 10 columns, row 2 column 3 is index 23. Progress starts at -1,
// which Progress reports as never set.
RecordingPortListSink::RecordingPortListSink(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(rows * columns), progress_(rows, -1) {}

// The column needs its own check: with 10 columns, row 0 column 10 would otherwise land on row 1
// column 0. Takes no lock, because its callers already hold the non-recursive lock_.
bool RecordingPortListSink::Valid(int row, int column) const {
    return row >= 0 && row < rows_ && column >= 0 && column < columns_;
}

int RecordingPortListSink::SetCellText(int row, int column, const std::string& text) {
    std::lock_guard<std::mutex> g(lock_);
    // A rejected write leaves no log entry, so Calls lists accepted writes only.
    if (!Valid(row, column)) return 0;
    cells_[row * columns_ + column].text = text;
    calls_.push_back("text " + std::to_string(row) + " " + std::to_string(column) + " " + text);
    return 1;
}

// The colour comes first in the arguments but last in the log: (10, 2, 3) is logged as "fg 2 3
// 10".
int RecordingPortListSink::SetCellTextColor(int colorIndex, int row, int column) {
    std::lock_guard<std::mutex> g(lock_);
    if (!Valid(row, column)) return 0;
    cells_[row * columns_ + column].fg = colorIndex;
    calls_.push_back("fg " + std::to_string(row) + " " + std::to_string(column) + " " +
                     std::to_string(colorIndex));
    return 1;
}

int RecordingPortListSink::SetCellBkColor(int colorIndex, int row, int column) {
    std::lock_guard<std::mutex> g(lock_);
    if (!Valid(row, column)) return 0;
    cells_[row * columns_ + column].bk = colorIndex;
    calls_.push_back("bk " + std::to_string(row) + " " + std::to_string(column) + " " +
                     std::to_string(colorIndex));
    return 1;
}

std::string RecordingPortListSink::GetCellText(int row, int column) {
    std::lock_guard<std::mutex> g(lock_);
    return Valid(row, column) ? cells_[row * columns_ + column].text : std::string();
}

void RecordingPortListSink::SetRowProgress(int row, int position) {
    std::lock_guard<std::mutex> g(lock_);
    if (row < 0 || row >= rows_) return;
    progress_[row] = position;
    calls_.push_back("progress " + std::to_string(row) + " " + std::to_string(position));
}

void RecordingPortListSink::SetButtonCaption(int port, const std::string& text, ColorRef color) {
    std::lock_guard<std::mutex> g(lock_);
    // Indexing the map creates the button on first use; the port number is not range-checked.
    buttons_[port].caption = text;
    buttons_[port].color = color;
    calls_.push_back("button " + std::to_string(port) + " " + text);
}

void RecordingPortListSink::SetButtonBitmap(int port, int bitmap) {
    std::lock_guard<std::mutex> g(lock_);
    buttons_[port].bitmap = bitmap;
    calls_.push_back("bitmap " + std::to_string(port) + " " + std::to_string(bitmap));
}

RecordingPortListSink::Cell RecordingPortListSink::CellAt(int row, int column) const {
    std::lock_guard<std::mutex> g(lock_);
    return Valid(row, column) ? cells_[row * columns_ + column] : Cell{};
}

int RecordingPortListSink::Progress(int row) const {
    std::lock_guard<std::mutex> g(lock_);
    return row >= 0 && row < rows_ ? progress_[row] : -1;
}

RecordingPortListSink::Button RecordingPortListSink::ButtonAt(int port) const {
    std::lock_guard<std::mutex> g(lock_);
    auto it = buttons_.find(port);
    return it == buttons_.end() ? Button{} : it->second;
}

std::vector<std::string> RecordingPortListSink::Calls() const {
    std::lock_guard<std::mutex> g(lock_);
    return calls_;
}

// Empties the log only; cells, progress and buttons keep their state, so a test can log one phase
// by itself.
void RecordingPortListSink::ClearCalls() {
    std::lock_guard<std::mutex> g(lock_);
    calls_.clear();
}

void ManualTimerService::SetTimer(int timerId, unsigned periodMs) {
    std::lock_guard<std::mutex> g(lock_);
    // Setting a running timer again replaces its period, leaving one entry per id.
    running_[timerId] = periodMs;
}

void ManualTimerService::KillTimer(int timerId) {
    std::lock_guard<std::mutex> g(lock_);
    running_.erase(timerId);
}

bool ManualTimerService::IsTimerRunning(int timerId) {
    std::lock_guard<std::mutex> g(lock_);
    return running_.count(timerId) != 0;
}

unsigned ManualTimerService::Period(int timerId) const {
    std::lock_guard<std::mutex> g(lock_);
    auto it = running_.find(timerId);
    return it == running_.end() ? 0 : it->second;
}

bool ManualTimerService::Fire(int timerId) {
    {
        std::lock_guard<std::mutex> g(lock_);
        // Firing does not remove the entry, so a timer can be fired repeatedly until KillTimer
        // erases it.
        if (!running_.count(timerId)) return false;
    }
    // The handler may set or kill timers itself, so it runs without the lock.
    handler_(timerId);
    return true;
}

}  // namespace mp
