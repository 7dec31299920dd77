// A message sink in front of another that notes whether any drive was held by an action while
// a question (a Yes/No box) waited for its answer: a box that waits must not keep a drive from
// everyone else.
#pragma once

#include <atomic>
#include <string>

#include "device/drive_use.h"
#include "platform/message_sink.h"

namespace mptest {

class HeldWhileAsked : public mp::MessageSink {
public:
    // Installs itself in front of inner until it goes.
    explicit HeldWhileAsked(mp::MessageSink* inner) : inner_(inner) { mp::SetMessageSink(this); }
    ~HeldWhileAsked() override { mp::SetMessageSink(inner_); }
    HeldWhileAsked(const HeldWhileAsked&) = delete;
    HeldWhileAsked& operator=(const HeldWhileAsked&) = delete;

    int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override {
        if (style & mp::MB_YESNO) {
            ++questions;
            if (AnyDriveActionHeld()) held = true;
        }
        return inner_->ShowMessage(text, caption, style);
    }
    std::atomic<int> questions{0};
    std::atomic<bool> held{false};

private:
    mp::MessageSink* inner_;
};

}  // namespace mptest
