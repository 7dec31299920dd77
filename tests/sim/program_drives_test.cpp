// The choice a program makes at its start: the bench MPSTATION_BENCH names, installed as the
// storage, USB tree and formatter of the whole process, or the machine's own disks; a named
// bench that cannot be loaded leaves no drives at all.
#include "sim/program_drives.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "device/format_backend.h"
#include "device/storage_backend.h"
#include "platform/storage_linux.h"
#include "sim/bench.h"
#include "sim/sim_formatter.h"
#include "support/station_fixture.h"

namespace {

class ProgramDrivesTest : public mptest::StationTest {
protected:
    void TearDown() override {
        unsetenv("MPSTATION_BENCH");
        InstallBench(nullptr);
        SetDeviceStorage(nullptr);
        StationTest::TearDown();
    }
    static bool Opens(const std::string& path) {
        uint32_t error = 0;
        return DeviceStorage().Open(path, &error) != nullptr;
    }
};

TEST_F(ProgramDrivesTest, TheNamedBenchServesStorageUsbTreeAndFormatter) {
    const std::string file =
        Put("bench/line.ini", "[USB]\nHC0=2\n[DRIVE1]\nATTACH=BRIDGE\nUSBPATH=HC0.1\n");
    setenv("MPSTATION_BENCH", file.c_str(), 1);
    ASSERT_TRUE(InstallProgramDrives());
    sim::Bench* bench = CurrentBench();
    ASSERT_NE(bench, nullptr);
    EXPECT_EQ(bench->BenchFile(), file);
    EXPECT_EQ(&DeviceStorage(), static_cast<mp::StorageSystem*>(bench));
    EXPECT_EQ(&DeviceUsbTree(), static_cast<mp::UsbTree*>(bench));
    EXPECT_NE(dynamic_cast<sim::SimFormatter*>(&DeviceFormatter()), nullptr);
    EXPECT_TRUE(Opens("\\\\.\\PhysicalDrive1"));
    EXPECT_TRUE(SaveCurrentBench());

    // Putting the machine's disks back takes every part of the bench away.
    InstallBench(nullptr);
    EXPECT_EQ(CurrentBench(), nullptr);
    EXPECT_NE(dynamic_cast<mp::LinuxStorage*>(&DeviceStorage()), nullptr);
    EXPECT_EQ(dynamic_cast<sim::SimFormatter*>(&DeviceFormatter()), nullptr);
    EXPECT_NE(&DeviceUsbTree(), static_cast<mp::UsbTree*>(bench));
}

TEST_F(ProgramDrivesTest, ABenchThatCannotBeLoadedLeavesNoDrivesAndSaysWhy) {
    for (const char* content : {"", "[DRIVE1]\nATTACH=NOWHERE\n"}) {
        SCOPED_TRACE(content);
        const std::string file = *content ? Put("bench/junk.ini", content) : Home() + "/none.ini";
        setenv("MPSTATION_BENCH", file.c_str(), 1);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(InstallProgramDrives());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.rfind("Simulated bench not loaded: ", 0), 0u) << said;
        EXPECT_EQ(CurrentBench(), nullptr);
        // Never the real disks: not one drive number or letter opens.
        for (const char* path : {"\\\\.\\PhysicalDrive0", "\\\\.\\PhysicalDrive1", "\\\\.\\C:"})
            EXPECT_FALSE(Opens(path)) << path;
        mp::LinuxStorage* none = dynamic_cast<mp::LinuxStorage*>(&DeviceStorage());
        ASSERT_NE(none, nullptr);
        EXPECT_TRUE(none->Disks().empty());
    }
}

TEST_F(ProgramDrivesTest, WithoutABenchTheMachinesDisksStay) {
    unsetenv("MPSTATION_BENCH");
    EXPECT_TRUE(InstallProgramDrives());
    EXPECT_EQ(CurrentBench(), nullptr);
    EXPECT_NE(dynamic_cast<mp::LinuxStorage*>(&DeviceStorage()), nullptr);
    EXPECT_EQ(dynamic_cast<sim::SimFormatter*>(&DeviceFormatter()), nullptr);
    EXPECT_TRUE(SaveCurrentBench());
}

}  // namespace
