// A station test with a simulated bench installed as the process's drives (storage, USB tree
// and formatter, as a program's start-up installs them). The bench file is written into the
// temporary station folder; device tables and device switches start cleared.
#pragma once

#include <memory>
#include <string>

#include "sim/bench.h"
#include "sim/program_drives.h"
#include "support/station_fixture.h"

namespace mptest {

class BenchTest : public StationTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes the bench file (INI text) and installs it; fails the test when it does not load.
    sim::Bench* LoadBench(const std::string& iniText);
    // Drops the bench (saving its state) and loads the same file again, as a new run would.
    sim::Bench* ReloadBench();
    // The text of a bench file of the station folder ("bench16.ini" ...); empty (and the test
    // failed) when it cannot be read.
    std::string SampleBench(const std::string& file);
    // Adds a key line ("FAULT1=...") at the top of drive n's section; fails the test and
    // leaves the text alone when the bench has no such drive.
    static void AddDriveKey(std::string* bench, int drive, const std::string& line);
    std::shared_ptr<sim::SimDrive> Drive(int index) { return bench_->Drive(index); }

    std::unique_ptr<sim::Bench> bench_;
    std::string benchPath_;
};

}  // namespace mptest
