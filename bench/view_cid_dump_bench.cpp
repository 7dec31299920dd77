// "Dump Full Disk" of the engineering window against one simulated drive: 524,288 page reads
// and a 256 MiB file, with the station's own message pump installed as at start-up (Qt's event
// loop on its time budget), a progress bar to repaint and a 1 ms timer to serve. The dump is
// timed without a pump and with it; the time spent inside the pump's calls is measured apart.
#include <stdio.h>
#include <stdlib.h>

#include <QApplication>
#include <QProgressBar>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "controls/message_pump.h"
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

// The station's pump, timed call by call; the same timing around nothing gives what the
// timing itself costs.
void (*g_timedPump)() = nullptr;
void Nothing() {}
void TimedPump() {
    const auto t0 = Clock::now();
    ++g_pumps;
    g_timedPump();
    g_pumpSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
}

class DumpView : public ViewCidCore {
public:
    std::string path;
    int progressCalls = 0;
    QProgressBar* bar = nullptr;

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
    void SetCopyCmpProgressPos(int percent) override {
        ++progressCalls;
        if (bar) bar->setValue(percent);
    }
};

// One full dump; its wall time in seconds, the file's size in *size.
double Dump(const std::string& folder, QProgressBar* bar, long long* size) {
    DumpView view;
    view.m_nPortIdx = 3;
    view.path = folder + "/full.bin";
    view.bar = bar;
    const auto start = Clock::now();
    view.OnButtonDumpFullDisk();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    *size = mp::FileSize(view.path);
    std::filesystem::remove(view.path);
    return wall;
}

}  // namespace

int main(int argc, char** argv) {
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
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
    QProgressBar bar;
    bar.setRange(0, 100);
    bar.show();
    long ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(1);

    // Whole dumps vary with the file system: three of each, alternating, the fastest counts.
    long long plainSize = 0, pumpedSize = 0, measuredSize = 0;
    double plain = 1e9, pumped = 1e9;
    long pumpedTicks = 0;
    for (int round = 0; round < 3; ++round) {
        SetMessagePump(nullptr);
        plain = std::min(plain, Dump(folder, &bar, &plainSize));
        SetMessagePump(mpui::PumpUiEvents);
        const long ticksBefore = ticks;
        pumped = std::min(pumped, Dump(folder, &bar, &pumpedSize));
        pumpedTicks = ticks - ticksBefore;
    }
    SetMessagePump(TimedPump);
    g_timedPump = Nothing;
    Dump(folder, &bar, &measuredSize);
    const double timingSeconds = g_pumpSeconds;
    g_pumpSeconds = 0;
    g_pumps = 0;
    g_timedPump = mpui::PumpUiEvents;
    const double measured = Dump(folder, &bar, &measuredSize);
    SetMessagePump(nullptr);

    const double pumpSeconds = g_pumpSeconds - timingSeconds;
    const double share = 100.0 * pumpSeconds / measured;
    printf("Dump Full Disk: %lld bytes, %ld reads\n", pumpedSize, g_pumps);
    printf("  without a pump:       %.2f s (%.1f MB/s)\n", plain, plainSize / plain / 1e6);
    printf("  with the station's:   %.2f s (%.1f MB/s), %+.2f%%; the 1 ms timer ticked %ld times\n",
           pumped, pumpedSize / pumped / 1e6, 100.0 * (pumped - plain) / plain, pumpedTicks);
    printf(
        "  inside the pump:      %.3f s of %.2f s (%.3f s of timing the calls taken off), "
        "%.2f%% of the dump (%s 2%%)\n",
        pumpSeconds, measured, timingSeconds, share, share < 2.0 ? "under" : "OVER");
    for (const auto& m : messages.Entries()) printf("message: %s\n", m.text.c_str());

    mp::SetMessageSink(nullptr);
    InstallBench(nullptr);
    bench.reset();
    std::filesystem::remove_all(folder);
    const long long full = 524288LL * 512;
    return plainSize == full && pumpedSize == full && measuredSize == full ? 0 : 1;
}
