// The update of the drives' identity through the older engine's ISP update job on a simulated
// bench of sixteen older-controller drives in ISP, all ports at once on the real clock: each
// port dumps its drive's ISP, patches it, erases and rewrites both ISP blocks, resets the drive
// into it and reads the new identity back.
//
// Reports the wall time of the run (dominated by the waits the job prescribes: 3 s after the
// reset, 1 s per readiness try, 1 s before each check of the running ISP), the CPU time per port
// and the CPU time per vendor command the older controller executed.
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/run_globals.h"
#include "device/storage_backend.h"
#include "legacy/legacy_engine.h"
#include "platform/file_io.h"
#include "platform/ui_bridge.h"
#include "sim/bench.h"
#include "sim/program_drives.h"

namespace {

constexpr int kPorts = 16;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string BenchText() {
    std::string text;
    for (int p = 1; p <= kPorts; ++p)
        text += "[DRIVE" + std::to_string(p) + "]\nATTACH=BOARD\nPORT=" + std::to_string(p) +
                "\nLETTER=" + static_cast<char>('D' + p - 1) +
                "\nSIGNATURE=TY6395A1\nSTAGE=ISP\nCAPACITY=1048576\nFLASHID=98 3C 98 B3 76 F2\n";
    return text;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/legacy_isp_update_bench.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string folder = tmpl;
    setenv("MPSTATION_HOME", folder.c_str(), 1);
    const std::string file = folder + "/bench.ini";
    const std::string text = BenchText();
    if (!mp::WriteFileBytes(file, text.data(), text.size())) return 1;
    std::string error;
    auto bench = sim::Bench::Load(file, &error);
    if (!bench) {
        fprintf(stderr, "bench: %s\n", error.c_str());
        return 1;
    }
    InstallBench(bench.get());
    const uint8_t flashId[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0xF2};
    memcpy(g_SideFlashId, flashId, 6);
    g_AttachKind = ATTACH_TESTER_BOARD;
    for (int p = 1; p <= kPorts; ++p) g_PortDriveId[p] = static_cast<uint8_t>('D' + p - 1);

    mp::RecordingPortListSink list(kPorts, 10);
    std::vector<std::unique_ptr<TY6395Test>> engines;
    for (int p = 1; p <= kPorts; ++p) {
        TY6395Job job;
        if (!OpenPortDrive(p, &job.DeviceHandle, 0)) {
            fprintf(stderr, "port %d: the drive does not open\n", p);
            return 1;
        }
        job.UpdateISPJob = 1;
        job.UpdateModelName = job.UpdateFirmwareVersion = job.UpdateVendorSpecific = 1;
        job.UpdateSerialNumber = job.UpdateCID = 1;
        strcpy(job.ModelName, "TYX NEW MODEL");
        strcpy(job.FirmwareVersion, "NEWFW1");
        strcpy(job.VendorSpecific, "LINE 7 VENDOR");
        snprintf(job.SerialNumber, sizeof job.SerialNumber, "UPD%04d", p);
        auto t = std::make_unique<TY6395Test>();
        t->BuildInitial(job, p);
        t->Job.PortNumber = p;
        t->Job.PortList = &list;
        engines.push_back(std::move(t));
    }
    uint64_t commands0 = 0;
    for (int p = 1; p <= kPorts; ++p) commands0 += bench->Drive(p)->LegacyCommandCount();

    const double cpu0 = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (auto& t : engines) t->Begin();
    const auto limit = start + std::chrono::minutes(10);
    for (auto& t : engines)
        while (!t->Job.Done && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpu0;

    int passed = 0;
    uint64_t commands = 0;
    for (int p = 1; p <= kPorts; ++p) {
        const TY6395Test& t = *engines[p - 1];
        passed += t.Job.Done && t.Job.ErrorCode == 0;
        commands += bench->Drive(p)->LegacyCommandCount();
    }
    commands -= commands0;
    for (auto& t : engines) CloseDriveHandle(t->Job.DeviceHandle);
    engines.clear();
    InstallBench(nullptr);
    bench.reset();
    std::filesystem::remove_all(folder);

    printf("legacy ISP update, %d ports at once: %d passed\n", kPorts, passed);
    printf("  wall time            %8.2f s\n", wall);
    printf("  CPU time per port    %8.2f ms\n", 1000.0 * cpu / kPorts);
    printf("  vendor commands      %8llu (%llu per port)\n", (unsigned long long)commands,
           (unsigned long long)(commands / kPorts));
    printf("  CPU per vendor cmd   %8.1f us\n", commands ? 1e6 * cpu / commands : 0.0);
    return passed == kPorts ? 0 : 1;
}
