/*
 * Routes operator messages and debug texts to whatever is installed at the moment of the call.
 * ShowMessage tries the calling thread's forward first, then the process-wide sink, then standard
 * error. The sink pointers are atomics, so any thread may read them, but a sink must outlive the
 * calls still running in it.
 */
#include "platform/message_sink.h"

#include <atomic>
#include <cstdio>

namespace mp {
namespace {
std::atomic<MessageSink*> g_messageSink{nullptr};
std::atomic<DebugSink*> g_debugSink{nullptr};
std::mutex g_stderrLock;
std::atomic<bool> g_stationClosing{false};
}  // namespace

// The low four bits of style hold the buttons, the rest icon and default button: 0x24 is a
// question icon with Yes and No, 0x24 & 0xF is 4, and the answer is IDNO.
int UnansweredReply(unsigned style) {
    const unsigned buttons = style & 0xF;
    if (buttons == MB_YESNO) return IDNO;
    if (buttons == MB_OKCANCEL) return IDCANCEL;
    return IDOK;
}

void SetStationClosing(bool closing) { g_stationClosing = closing; }
bool StationClosing() { return g_stationClosing.load(); }

void SetMessageSink(MessageSink* sink) { g_messageSink.store(sink); }
MessageSink* GetMessageSink() { return g_messageSink.load(); }
void SetDebugSink(DebugSink* sink) { g_debugSink.store(sink); }

namespace {
// One per thread, so a forward set by a worker leaves other threads' messages alone.
thread_local const ScopedMessageForward::Forward* t_messageForward = nullptr;
}  // namespace

// The forward active before is kept and put back by the destructor, so scopes nest; they must end
// in reverse order, on the thread that made them.
ScopedMessageForward::ScopedMessageForward(Forward forward)
    : forward_(std::move(forward)), previous_(t_messageForward) {
    t_messageForward = &forward_;
}

ScopedMessageForward::~ScopedMessageForward() { t_messageForward = previous_; }

int ShowMessage(const std::string& text, const std::string& caption, unsigned style) {
    if (const ScopedMessageForward::Forward* forward = t_messageForward)
        return (*forward)(text, caption, style);
    if (MessageSink* s = g_messageSink.load()) return s->ShowMessage(text, caption, style);
    std::lock_guard<std::mutex> g(g_stderrLock);
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    // A Yes/No box has no OK button, so Yes stands in for it.
    if ((style & 0xF) == MB_YESNO) return IDYES;
    return IDOK;
}

void DebugOutput(const std::string& text) {
    if (DebugSink* s = g_debugSink.load()) s->Write(text);
    // Without a debugger attached the text goes nowhere, as on the station's own system.
}

// Returns the preset answer whatever buttons style asks for.
int RecordingMessageSink::ShowMessage(const std::string& text, const std::string& caption,
                                      unsigned style) {
    std::lock_guard<std::mutex> g(lock_);
    entries_.push_back({text, caption, style});
    return answer_;
}
// Returns a copy made under the lock, so a test can go through it while other threads still add
// messages.
std::vector<RecordingMessageSink::Entry> RecordingMessageSink::Entries() const {
    std::lock_guard<std::mutex> g(lock_);
    return entries_;
}
void RecordingMessageSink::Clear() {
    std::lock_guard<std::mutex> g(lock_);
    entries_.clear();
}
void RecordingMessageSink::SetAnswer(int answer) {
    std::lock_guard<std::mutex> g(lock_);
    answer_ = answer;
}

void RecordingDebugSink::Write(const std::string& text) {
    std::lock_guard<std::mutex> g(lock_);
    lines_.push_back(text);
}
std::vector<std::string> RecordingDebugSink::Lines() const {
    std::lock_guard<std::mutex> g(lock_);
    return lines_;
}
void RecordingDebugSink::Clear() {
    std::lock_guard<std::mutex> g(lock_);
    lines_.clear();
}

}  // namespace mp
