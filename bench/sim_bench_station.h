// A temporary station folder with a bench of simulated drives (given as the bench file's text),
// installed as the storage backend with drive 1 opened, on the fast clock.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "device/drive_handle.h"
#include "device/storage_backend.h"
#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "sim/bench.h"
#include "sim/program_drives.h"

struct BenchStation {
    explicit BenchStation(const std::string& ini) {
        char tmpl[] = "/tmp/mp-ccbench-XXXXXX";
        folder = mkdtemp(tmpl);
        mp::SetProgramFolderOverride(folder);
        mp::SetClock(&clock);
        const std::string file = folder + "/bench.ini";
        mp::WriteFileBytes(file, ini.data(), ini.size());
        std::string error;
        bench = sim::Bench::Load(file, &error);
        if (!bench) {
            fprintf(stderr, "bench: %s\n", error.c_str());
            return;
        }
        InstallBench(bench.get());
        drive = OpenDriveById(1);
    }
    ~BenchStation() {
        if (drive != kInvalidDriveHandle) CloseDriveHandle(drive);
        InstallBench(nullptr);
        bench.reset();
        mp::SetClock(nullptr);
        mp::SetProgramFolderOverride("");
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    mp::FastClock clock;
    std::unique_ptr<sim::Bench> bench;
    DriveHandle drive = kInvalidDriveHandle;
};
