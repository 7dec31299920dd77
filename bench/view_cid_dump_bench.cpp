// "Dump Full Disk" of the engineering window against one simulated drive: 524,288 page reads
// and a 256 MiB file, timed as a whole, with the time spent in the message pump (the window
// keeping itself painted) measured apart. The pump here stands in for the UI's and does the
// work a pump call with nothing to paint does: it asks for pending events and returns.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/drive_letters.h"
#include "device/drive_probe.h"
#include "device/storage_backend.h"
#include "engineering/view_cid_core.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "sim/bench.h"
#include "sim/program_drives.h"

namespace {

using Clock = std::chrono::steady_clock;
double g_pumpSeconds = 0;
long g_pumps = 0;

void MeasuredPump() {
    const auto t0 = Clock::now();
    ++g_pumps;
    g_pumpSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
}

class DumpView : public ViewCidCore {
public:
    std::string path;
    int progressCalls = 0;

protected:
    std::string GetItemText(int) const override { return ""; }
    void SetItemText(int, const std::string&) override {}
    void FillCombo(int, const std::vector<std::string>&) override {}
    int GetComboSel(int) const override { return -1; }
    void SetComboSel(int, int) override {}
    bool IsChecked(int) const override { return false; }
    void SetChecked(int, bool) override {}
    void EnableItem(int, bool) override {}
    void ShowItem(int, bool) override {}
    void LimitText(int, int) override {}
    void RefreshHexView(const uint8_t*, int, int) override {}
    int GetHexData(uint8_t*, int) const override { return 0; }
    int GetHexLength() const override { return 0; }
    void ApplyLayout(bool) override {}
    int ChooseDumpFile(std::string* out) override {
        *out = path;
        return 1;
    }
    void SetProgressPos(int) override { ++progressCalls; }
};

}  // namespace

int main() {
    char tmpl[] = "/tmp/view_cid_dump_bench.XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string folder = tmpl;
    setenv("MPSTATION_HOME", folder.c_str(), 1);
    const std::string file = folder + "/bench.ini";
    const std::string text = "[DRIVE1]\nATTACH=BOARD\nPORT=3\nLETTER=D\nSTAGE=ISP\n";
    if (!mp::WriteFileBytes(file, text.data(), text.size())) return 1;
    std::string error;
    auto bench = sim::Bench::Load(file, &error);
    if (!bench) {
        fprintf(stderr, "bench: %s\n", error.c_str());
        return 1;
    }
    InstallBench(bench.get());
    RebuildDriveLetterTables();
    for (int d = 0; d < kMaxDisks; ++d) ScanSingleUsbDevice(d, 0, 1, nullptr);
    mp::RecordingMessageSink messages;
    mp::SetMessageSink(&messages);
    SetMessagePump(MeasuredPump);

    DumpView view;
    view.m_nPortIdx = 3;
    view.path = folder + "/full.bin";
    const auto start = Clock::now();
    view.OnButtonDumpFullDisk();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const long long size = mp::FileSize(view.path);

    printf("Dump Full Disk: %lld bytes, %ld reads, %.2f s (%.1f MB/s, %.1f us a read)\n", size,
           g_pumps, wall, size / wall / 1e6, wall / g_pumps * 1e6);
    printf("message pump: %.3f s, %.2f%% of the dump; progress updates: %d\n", g_pumpSeconds,
           100.0 * g_pumpSeconds / wall, view.progressCalls);
    for (const auto& m : messages.Entries()) printf("message: %s\n", m.text.c_str());

    SetMessagePump(nullptr);
    mp::SetMessageSink(nullptr);
    InstallBench(nullptr);
    bench.reset();
    std::filesystem::remove_all(folder);
    return size == 524288LL * 512 ? 0 : 1;
}
