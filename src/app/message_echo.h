// Messages of a station that may run without anyone in front of it. Every message the station
// shows also goes to standard error as one line, so a headless run leaves a trace of why it
// stopped. In the unattended run ([OPTION] OpenMP with FinishClose) no box waits for a button
// nobody can press: the message is answered at once, OK for a notice, Cancel or No for a
// question, so the step that asked goes no further. So is every message of a station that is
// closing.
#pragma once

#include <functional>
#include <string>

#include "platform/message_sink.h"

// True when the station runs unattended: [OPTION] OpenMP and FinishClose.
bool IsUnattendedRun();

// The one-line form of a message: "caption: text" with line breaks turned into blanks.
std::string MessageLine(const std::string& text, const std::string& caption);

class EchoingMessageSink : public mp::MessageSink {
public:
    // inner shows the boxes; writeLine takes each line (standard error when empty).
    explicit EchoingMessageSink(mp::MessageSink* inner,
                                std::function<void(const std::string&)> writeLine = {});
    int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override;

private:
    mp::MessageSink* inner_;
    std::function<void(const std::string&)> writeLine_;
};
