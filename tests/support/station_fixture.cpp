/*
 * Gives each test a temporary station folder and points the program's global hooks (program
 * folder, clock, message and debug sinks) at the fixture's own objects. SetUp installs them and
 * TearDown takes them out again, after waiting for engines that were let go. TempFolder owns its
 * directory and deletes it with everything inside.
 */
#include "support/station_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/port_worker.h"
#include "app/run_state.h"
#include "platform/paths.h"
#include "support/engine_harness.h"

#ifndef MP_SOURCE_DIR
#define MP_SOURCE_DIR "."
#endif

namespace mptest {

TempFolder::TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mpstation-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable, zero-terminated copy.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) abort();
    path_ = buf.data();
}

TempFolder::~TempFolder() {
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempFolder::Put(const std::string& relative, const std::string& content) const {
    std::filesystem::path p = std::filesystem::path(path_) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << content;
    return p.string();
}

// A file that can't be opened reads as empty text.
std::string TempFolder::Read(const std::string& relative) const {
    std::ifstream f(std::filesystem::path(path_) / relative, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

namespace {
// The station's grace for a stopping engine, given back when a test ends.
constexpr uint32_t kStationStopGraceMs = 10000;
}  // namespace

void StationTest::SetUp() {
    StationRunState().Reset();  // every test starts on an idle station
    mp::SetProgramFolderOverride(folder_.Path());
    mp::SetClock(&clock_);
    // The longest grace there is, so a slow test machine does not use it up; TearDown puts the
    // usual one back.
    SetEngineStopGraceMs(UINT32_MAX);
    mp::SetMessageSink(&messages_);
    mp::SetDebugSink(&debug_);
}

void StationTest::TearDown() {
    // Comes first, while the clock and sinks are still installed, because a lingering engine may
    // still use them.
    EndLetGoEngines();
    SetEngineStopGraceMs(kStationStopGraceMs);
    mp::SetDebugSink(nullptr);
    mp::SetMessageSink(nullptr);
    mp::SetClock(nullptr);
    mp::SetProgramFolderOverride("");
}

void StationTest::CopySampleStation() {
    std::filesystem::copy(std::filesystem::path(SourceFolder()) / "station", folder_.Path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
}

void StationTest::EndLetGoEngines() {
    // EXPECT rather than ASSERT: a timeout fails the test, yet TearDown still runs to its end.
    EXPECT_TRUE(WaitReal([] { return LingeringEngineCount() == 0; }, 60000))
        << "an engine let go did not end";
}

std::string SourceFolder() { return MP_SOURCE_DIR; }

}  // namespace mptest
