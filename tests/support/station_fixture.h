// A temporary station folder for a test: the program folder points at it, the clock runs fast
// and messages and debug output are recorded. Files are written with Put().
//
// Engines that run port workers on the fast clock: a worker's grace for an engine it asked to
// stop is 10 s of the station's clock, which the fast clock can pass before the engine has been
// given a core; the engine would then be let go and go on after the test has returned, through
// the test's own step table. So a test's workers wait for their engines as long as it takes,
// and a test that sets the station's grace itself (to see an engine let go) has its let-go
// engines ended before its fixture goes away.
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
    // Waits until every engine a worker let go has ended (a test failure when one does not);
    // called before anything such an engine uses goes away.
    static void EndLetGoEngines();

    TempFolder folder_;
    mp::FastClock clock_;
    mp::RecordingMessageSink messages_;
    mp::RecordingDebugSink debug_;
};

// The repository's source folder (for golden files and the sample station).
std::string SourceFolder();

}  // namespace mptest
