// How core code reaches the operator and the debugger output.
//
// Core code never includes a UI header: it shows a message through the installed sink, which
// the Qt side implements with message boxes (posted to the UI thread) and tests replace with
// a recording fake. Without a sink, messages go to standard error and answer "OK".
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace mp {

// The caption of the boxes that carry the application's own name.
inline constexpr const char* kApplicationName = "MPStation";

// Message-box style and icon flags, and the button answers, with the values the station uses.
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNO = 0x4,
    MB_ICONSTOP = 0x10,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    // The second button (No, Cancel) is the default: what Enter presses.
    MB_DEFBUTTON2 = 0x100,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Shows text with caption; style holds the buttons and icon. Returns the button pressed.
    virtual int ShowMessage(const std::string& text, const std::string& caption,
                            unsigned style) = 0;
};

class DebugSink {
public:
    virtual ~DebugSink() = default;
    virtual void Write(const std::string& text) = 0;
};

// Installs a sink for the whole process (nullptr restores the default). Not owned.
void SetMessageSink(MessageSink* sink);
// The sink installed now (nullptr when none).
MessageSink* GetMessageSink();
void SetDebugSink(DebugSink* sink);

int ShowMessage(const std::string& text, const std::string& caption = "", unsigned style = MB_OK);
// The system debugger output: texts the station writes there for an attached debugger.
void DebugOutput(const std::string& text);

// Work that a thread does for another one (a page's file work moved off the UI thread) shows
// its messages as that thread would: while this lives, the calling thread's messages go to
// forward instead of the installed sink.
class ScopedMessageForward {
public:
    using Forward = std::function<int(const std::string&, const std::string&, unsigned)>;
    explicit ScopedMessageForward(Forward forward);
    ~ScopedMessageForward();
    ScopedMessageForward(const ScopedMessageForward&) = delete;
    ScopedMessageForward& operator=(const ScopedMessageForward&) = delete;

private:
    Forward forward_;
    const Forward* previous_;
};

// The answer of a box that nobody is there to answer: OK for a notice, Cancel or No for a
// question, so the step that asked goes no further.
int UnansweredReply(unsigned style);
// Once the station is asked to close (Quit, the window's close, CLOSE_AP, a stop signal, the
// automatic close) nobody is left to answer a box: the message sinks then answer every message
// at once with UnansweredReply. Cleared when a station window opens.
void SetStationClosing(bool closing);
bool StationClosing();

// A sink that records every message and answers with a preset button; for tests.
class RecordingMessageSink : public MessageSink {
public:
    struct Entry {
        std::string text, caption;
        unsigned style;
    };
    int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override;
    std::vector<Entry> Entries() const;
    void Clear();
    void SetAnswer(int answer);

private:
    mutable std::mutex lock_;
    std::vector<Entry> entries_;
    int answer_ = IDOK;
};

class RecordingDebugSink : public DebugSink {
public:
    void Write(const std::string& text) override;
    std::vector<std::string> Lines() const;
    void Clear();

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

// Installs a sink for the lifetime of the object.
class ScopedMessageSink {
public:
    explicit ScopedMessageSink(MessageSink* s) { SetMessageSink(s); }
    ~ScopedMessageSink() { SetMessageSink(nullptr); }
};
class ScopedDebugSink {
public:
    explicit ScopedDebugSink(DebugSink* s) { SetDebugSink(s); }
    ~ScopedDebugSink() { SetDebugSink(nullptr); }
};

}  // namespace mp
