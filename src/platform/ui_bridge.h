// How core code and worker threads reach the screen without a UI header.
//
// Engines and per-port workers run on their own threads; only the UI thread may touch a
// window. Core code therefore talks to three small interfaces that the Qt side implements:
//   - PortListSink: a port list's cells (text, colours, progress) and the port buttons;
//   - TimerService: page timers started and killed by id from any thread, whose handler
//     always runs on the UI thread;
//   - UiDispatcher: running a piece of work on the UI thread, queued or (only where an answer
//     is needed) waiting for it.
// Every call from a worker is queued to the UI thread. A worker waits for the UI thread only
// through UiDispatcher::Invoke, and the UI thread never blocks on a worker without pumping
// events (WaitPumping), so the two can never wait on each other.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Colour indices of the port list's colour table (the engines colour their cells by these).
// Any index outside 0..25 draws as DARKGREEN.
enum ListColorIndex : int {
    DEF_BACKGROUND = 0,  // system window background
    DEF_TEXT = 1,        // system window text
    DEF_SELBACKGROUND = 2,
    DEF_SELTEXT = 3,
    DEF_DESELBACKGROUND = 4,
    DEF_DESELTEXT = 5,
    BLACK = 6,
    BLUE = 7,
    GREEN = 8,
    CYAN = 9,
    RED = 10,
    MANGENTA = 11,
    YELLOW = 12,
    WHITE = 13,
    DARKBLUE = 14,
    DARKGREEN = 15,
    BLUEGREEN = 16,
    BROWN = 17,
    PURPUR = 18,
    OLIV = 19,
    DARKGRAY = 20,
    LIGHTGRAY = 21,
    LIGHTBLUE = 22,
    DARKWHITE = 23,
    MIDDLEGRAY = 24,
    LIGHTYELLOW = 25,
};

namespace mp {

// A colour as the station stores it: red in the low byte, then green, then blue.
using ColorRef = uint32_t;
constexpr ColorRef Rgb(int r, int g, int b) {
    return static_cast<ColorRef>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int RedOf(ColorRef c) { return c & 0xFF; }
constexpr int GreenOf(ColorRef c) { return (c >> 8) & 0xFF; }
constexpr int BlueOf(ColorRef c) { return (c >> 16) & 0xFF; }

// One port list and its port buttons, as workers and engines see them. Rows are ports - 1;
// columns are list columns (see g_ListColumnIndex for the logical ones). Every operation may
// be called from any thread and returns without waiting for the UI thread; the screen
// follows shortly after, and the last value written to a cell is the one that stays.
class PortListSink {
public:
    virtual ~PortListSink() = default;
    // 0 when the row or column is outside the list, else 1.
    virtual int SetCellText(int row, int column, const std::string& text) = 0;
    virtual int SetCellTextColor(int colorIndex, int row, int column) = 0;
    virtual int SetCellBkColor(int colorIndex, int row, int column) = 0;
    // The cell's current text (as last written); empty outside the list.
    virtual std::string GetCellText(int row, int column) = 0;
    // Position 0..100 of the row's progress bar; a row without bar is ignored.
    virtual void SetRowProgress(int row, int position) = 0;
    // Port button (port 1..16): caption text and colour; bitmap 0 normal, 1 the other state.
    virtual void SetButtonCaption(int port, const std::string& text, ColorRef color) = 0;
    virtual void SetButtonBitmap(int port, int bitmap) = 0;
};

// Page timers by id. SetTimer (re)starts timer id with the period; KillTimer stops it, and
// once KillTimer has returned the handler is not called again for that id (a tick already
// queued is dropped). Both may be called from any thread; the handler runs on the UI thread.
class TimerService {
public:
    using Handler = std::function<void(int timerId)>;
    virtual ~TimerService() = default;
    virtual void SetTimer(int timerId, unsigned periodMs) = 0;
    virtual void KillTimer(int timerId) = 0;
    virtual bool IsTimerRunning(int timerId) = 0;
};

// The UI thread's work queue.
class UiDispatcher {
public:
    virtual ~UiDispatcher() = default;
    virtual bool IsUiThread() const = 0;
    // Queues fn to run on the UI thread and returns at once.
    virtual void Post(std::function<void()> fn) = 0;
    // Runs fn on the UI thread and returns when it has run (inline on the UI thread).
    // Only for work whose answer the caller needs (a message box, a dialog).
    virtual void Invoke(std::function<void()> fn) = 0;
    // On the UI thread: processes UI events until done() is true, so that workers waiting in
    // Invoke are served while the UI thread waits for them. Elsewhere: polls done().
    virtual void WaitPumping(const std::function<bool()>& done) = 0;
};

// The process's dispatcher (nullptr: no UI; Post and Invoke then run fn on the caller).
void SetUiDispatcher(UiDispatcher* dispatcher);
UiDispatcher* GetUiDispatcher();
void PostToUi(std::function<void()> fn);
void InvokeOnUi(std::function<void()> fn);

// Fakes for core tests.

// Keeps the last state of every cell and button and a log of the calls, in order.
class RecordingPortListSink : public PortListSink {
public:
    explicit RecordingPortListSink(int rows = 16, int columns = 10);
    int SetCellText(int row, int column, const std::string& text) override;
    int SetCellTextColor(int colorIndex, int row, int column) override;
    int SetCellBkColor(int colorIndex, int row, int column) override;
    std::string GetCellText(int row, int column) override;
    void SetRowProgress(int row, int position) override;
    void SetButtonCaption(int port, const std::string& text, ColorRef color) override;
    void SetButtonBitmap(int port, int bitmap) override;

    struct Cell {
        std::string text;
        int bk = DEF_BACKGROUND;
        int fg = DEF_TEXT;
    };
    struct Button {
        std::string caption;
        ColorRef color = 0;
        int bitmap = 0;
    };
    Cell CellAt(int row, int column) const;
    int Progress(int row) const;  // -1 when never set
    Button ButtonAt(int port) const;
    // "text r c <text>", "fg r c <index>", "bk r c <index>", "progress r <pos>",
    // "button p <caption>", "bitmap p <n>".
    std::vector<std::string> Calls() const;
    void ClearCalls();

private:
    bool Valid(int row, int column) const;
    mutable std::mutex lock_;
    int rows_, columns_;
    std::vector<Cell> cells_;
    std::vector<int> progress_;
    std::map<int, Button> buttons_;
    std::vector<std::string> calls_;
};

// Timers that fire only when the test says so.
class ManualTimerService : public TimerService {
public:
    explicit ManualTimerService(Handler handler) : handler_(std::move(handler)) {}
    void SetTimer(int timerId, unsigned periodMs) override;
    void KillTimer(int timerId) override;
    bool IsTimerRunning(int timerId) override;
    unsigned Period(int timerId) const;  // 0 when not running
    // Calls the handler for a running timer; returns false (and calls nothing) otherwise.
    bool Fire(int timerId);

private:
    mutable std::mutex lock_;
    Handler handler_;
    std::map<int, unsigned> running_;
};

}  // namespace mp
