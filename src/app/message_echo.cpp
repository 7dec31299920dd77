/*
 * Flattens each message to one line and writes it out before deciding whether the inner sink is
 * asked or the reply is made up at once, so the trace exists even while a box is still open. The
 * inner sink gets the original text with its line breaks.
 */
#include "app/message_echo.h"

#include <cstdio>

#include "app/switch_block.h"

bool IsUnattendedRun() { return g_OpenMP && g_FinishClose; }

std::string MessageLine(const std::string& text, const std::string& caption) {
    std::string line = caption.empty() ? text : caption + ": " + text;
    for (char& c : line) {
        // Each break character becomes its own blank, so "\r\n" leaves two and the length stays.
        if (c == '\r' || c == '\n') c = ' ';
    }
    return line;
}

EchoingMessageSink::EchoingMessageSink(mp::MessageSink* inner,
                                       std::function<void(const std::string&)> writeLine)
    : inner_(inner), writeLine_(std::move(writeLine)) {}

int EchoingMessageSink::ShowMessage(const std::string& text, const std::string& caption,
                                    unsigned style) {
    const std::string line = MessageLine(text, caption);
    if (writeLine_) {
        writeLine_(line);
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }
    if (IsUnattendedRun() || !inner_ || mp::StationClosing()) return mp::UnansweredReply(style);
    return inner_->ShowMessage(text, caption, style);
}
