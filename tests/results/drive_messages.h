// A message sink for the result-page tests that notes, with each message, how many times the
// bench drive had been closed (unlocked) when the message came: a page that closes before its
// message shows one close, a page that closes after it none.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/message_sink.h"
#include "sim/sim_drive.h"

namespace mptest {

class CloseCountingSink : public mp::MessageSink {
public:
    struct Entry {
        std::string text, caption;
        int closesBefore;
    };
    // restore: the sink installed again when this one goes (the fixture's).
    CloseCountingSink(std::shared_ptr<sim::SimDrive> drive, mp::MessageSink* restore)
        : drive_(std::move(drive)), restore_(restore) {
        mp::SetMessageSink(this);
    }
    ~CloseCountingSink() override { mp::SetMessageSink(restore_); }
    int ShowMessage(const std::string& text, const std::string& caption, unsigned) override {
        entries.push_back({text, caption, drive_ ? drive_->unlockCalls.load() - closes0_ : 0});
        return mp::IDOK;
    }
    // Starts a new round: forgets the messages and counts closes from now.
    void Clear() {
        entries.clear();
        closes0_ = drive_ ? drive_->unlockCalls.load() : 0;
    }
    int Closes() const { return drive_ ? drive_->unlockCalls.load() - closes0_ : 0; }
    std::vector<Entry> entries;

private:
    std::shared_ptr<sim::SimDrive> drive_;
    mp::MessageSink* restore_;
    int closes0_ = 0;
};

}  // namespace mptest
