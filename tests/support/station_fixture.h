// A temporary station folder for a test: the program folder points at it, the clock runs fast
// and messages and debug output are recorded. Files are written with Put().
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/message_sink.h"

namespace mptest {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    const std::string& Path() const { return path_; }
    // Writes content to path relative to the folder, creating folders.
    std::string Put(const std::string& relative, const std::string& content) const;
    std::string Read(const std::string& relative) const;

private:
    std::string path_;
};

class StationTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string Put(const std::string& relative, const std::string& content) {
        return folder_.Put(relative, content);
    }
    std::string Read(const std::string& relative) { return folder_.Read(relative); }
    const std::string& Home() const { return folder_.Path(); }
    // Copies the repository's sample station folder (station/) into the temporary folder.
    void CopySampleStation();

    TempFolder folder_;
    mp::FastClock clock_;
    mp::RecordingMessageSink messages_;
    mp::RecordingDebugSink debug_;
};

// The repository's source folder (for golden files and the sample station).
std::string SourceFolder();

}  // namespace mptest
