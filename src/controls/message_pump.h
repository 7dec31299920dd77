// The station's message pump for long loops that run on the UI thread (the engineering
// window's tests and dumps, the side pages' port loops): the loop calls PumpMessages after each
// command and this lets Qt handle the window's events, at most once per budget, so that paints,
// timers and the operator's close or Escape still arrive without the loop paying for an event
// loop pass per command.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

class QWidget;

namespace mpui {

// Real time between two event-loop passes of the pump.
inline constexpr int kPumpBudgetMs = 20;

// The pump the station installs (SetMessagePump). Handles the UI thread's pending events when
// the budget has passed since its last pass. Does nothing on any other thread, and nothing
// when called from inside its own pass (an event handler that pumps again).
void PumpUiEvents();

// A long action of one page or window, for as long as it lives: the page's buttons are
// disabled (a pumped click cannot start a second action of the page), and a close of the
// page's window or an Escape in it asks the action to stop instead of closing; the close is
// made once the action has ended.
class LongActionScope : public QObject {
public:
    LongActionScope(QWidget* page, std::vector<QWidget*> buttons, std::function<void()> stop);
    ~LongActionScope() override;
    LongActionScope(const LongActionScope&) = delete;
    LongActionScope& operator=(const LongActionScope&) = delete;
    bool CloseRequested() const { return closeRequested_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    std::vector<std::pair<QPointer<QWidget>, bool>> buttons_;
    std::function<void()> stop_;
    bool closeRequested_ = false;
};

}  // namespace mpui
