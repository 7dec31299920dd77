/*
 * Gives each test a simulated bench in place of real drives and puts the process-wide device state
 * back before and after it. LoadBench writes the INI text and hands over to ReloadBench, which
 * swaps the installed bench for a newly loaded one. The installed bench is a plain pointer to the
 * one bench_ owns, so it is uninstalled before bench_ is reset.
 */
#include "support/bench_fixture.h"

#include "device/device_tables.h"
#include "device/drive_letters.h"
#include "platform/file_io.h"

namespace mptest {

namespace {
void ResetDeviceState() {
    ClearPortDeviceTables();
    g_Fennix = 0;
    g_ENABLESORTUSB = 0;
    g_ENABLEBARCODEWWN = 0;
    g_ENABLEPATAPASSTHROUGHUDMA = 0;
    g_ForceGenesys4Port = 0;
    g_ControllerGeneration = -1;
    for (auto& b : g_DriveBusy) b = 0;
    for (int n = 0; n < kMaxDisks; ++n) {
        g_DiskLetter[n] = static_cast<uint8_t>(n);
        g_NewDiskLetter[n] = 0;
        g_FixedSlotPresent[n] = 0;
    }
    for (int s = 0; s < kMaxPorts; ++s) {
        g_FixedSlotKey[s] = 0;
        g_FixedSlotPath[s][0] = 0;
        g_FoundPortKey[s] = 0;
    }
    g_FixedPortCount = 0;
    g_ENABLE_PORT_MAPPING = 0;
    ForgetDriveLetters();
}
}  // namespace

void BenchTest::SetUp() {
    StationTest::SetUp();
    ResetDeviceState();
}

void BenchTest::TearDown() {
    EndLetGoEngines();  // they still use the bench's drives
    InstallBench(nullptr);
    bench_.reset();
    ResetDeviceState();
    StationTest::TearDown();
}

sim::Bench* BenchTest::LoadBench(const std::string& iniText) {
    benchPath_ = Put("bench/bench.ini", iniText);
    return ReloadBench();
}

sim::Bench* BenchTest::ReloadBench() {
    InstallBench(nullptr);
    // The old bench goes before the file is loaded again, because dropping it saves the state that
    // the new one is to find.
    bench_.reset();
    std::string error;
    bench_ = sim::Bench::Load(benchPath_, &error);
    EXPECT_TRUE(bench_) << error;
    InstallBench(bench_.get());
    ForgetDriveLetters();  // another machine's letters: no scan has seen them yet
    return bench_.get();
}

std::string BenchTest::SampleBench(const std::string& file) {
    std::string text;
    EXPECT_EQ(mp::ReadResult::kOk, mp::ReadFileText(Home() + "/bench/" + file, &text, 1 << 20))
        << file;
    return text;
}

void BenchTest::AddDriveKey(std::string* bench, int drive, const std::string& line) {
    const std::string section = "[DRIVE" + std::to_string(drive) + "]\n";
    const size_t at = bench->find(section);
    EXPECT_NE(std::string::npos, at) << section;
    // The line goes in directly below the section header, ahead of the drive's other keys, so it
    // wins over an equal key further down. The closing bracket in the search text keeps drive 1
    // from matching [DRIVE16].
    if (at != std::string::npos) bench->insert(at + section.size(), line + "\n");
}

}  // namespace mptest
