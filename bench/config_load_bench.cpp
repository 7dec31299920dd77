// Loading a production configuration with its flash record, as the Parameter page does on
// every selection and the console build does once: the database section look-up, the flash
// list, the chosen part's line (written back to the configuration) and every configuration
// key. Runs on a copy of the sample station, and on one whose database lists the full 700
// parts, in a temporary folder.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/parameter_page.h"
#include "device/run_globals.h"
#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

class Station {
public:
    explicit Station(bool fullDatabase) {
        std::string tmpl = (fs::temp_directory_path() / "mpbench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) abort();
        home_ = tmpl;
        fs::copy(fs::path(MP_SOURCE_DIR) / "station", home_,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        if (fullDatabase) WriteFullDatabase();
        mp::SetProgramFolderOverride(home_);
    }
    ~Station() {
        mp::SetProgramFolderOverride("");
        std::error_code ec;
        fs::remove_all(home_, ec);
    }

private:
    // 700 parts; the sample configurations' parts are the last ones listed.
    void WriteFullDatabase() {
        std::ifstream in(home_ + "/FlashDB/4810/Flash.SET", std::ios::binary);
        std::string sample((std::istreambuf_iterator<char>(in)), {});
        std::string lines = sample.substr(sample.find("\r\n\r\nKIOXIA") + 4);
        std::string db = "[TY4810-DataBase]\r\n";
        for (int i = 0; i < 694; ++i)
            db += "A" + std::to_string(i) + "=FILL_" + std::to_string(i) + "\r\n";
        const char* real[] = {"KIOXIA BiCS4 TLC 256Gb", "MICRON B27B TLC 512Gb",
                              "SK HYNIX V4 TLC 512Gb",  "SAMSUNG V5 TLC 256Gb",
                              "YMTC X2 TLC 512Gb",      "INTEL N18A TLC 512Gb"};
        for (int i = 0; i < 6; ++i) db += "A" + std::to_string(694 + i) + "=" + real[i] + "\r\n";
        db += "\r\n";
        for (int i = 0; i < 694; ++i)
            db += "FILL_" + std::to_string(i) + "=EC 3E 98 B3 76 E2" +
                  std::string(" 2 1 16384 1952 1376 2304 1536 0 16 4 8 1 A0 4 30 3 60 D0 80") +
                  " 00 10 20 70 40 25 5 10 3 1 EF EE 89 01 3 72 100 85 80 D5 DA 2 50 3 00 00 00" +
                  " 0F 1F 3F 77 77 77 77 77 77 77 77 0102 04 00 00 3 0 3 02\r\n";
        db += lines;
        std::ofstream(home_ + "/FlashDB/4810/Flash.SET", std::ios::binary) << db;
    }
    std::string home_;
};

void Select(CParameterPage* page, const char* name) {
    snprintf(g_ConfigName, sizeof g_ConfigName, "%s", name);
    page->BuildFilePaths();
    page->BuildConfigPath();
    if (page->m_ConfigPath.empty()) abort();
}

// The page's reload: flash list, selection of the stored part, every key.
void BM_ReloadConfig(benchmark::State& state) {
    Station station(state.range(0) != 0);
    CParameterPage page(false);
    Select(&page, "SSD512_M2_Secure");
    for (auto _ : state) {
        page.ReloadConfig();
        benchmark::DoNotOptimize(page.m_FlashRecord.bytes[64]);
    }
    if (page.m_FoundFlash.empty() || page.m_FlashRecord.bytes[64] != 0xAD)
        state.SkipWithError("the sample part was not found");
    state.counters["parts"] = static_cast<double>(page.m_FoundFlash.size());
}
BENCHMARK(BM_ReloadConfig)->Arg(0)->Arg(1)->ArgName("full_db")->Unit(benchmark::kMicrosecond);

// The console build's load: the flash record from the configuration, then every key.
void BM_ConsoleLoad(benchmark::State& state) {
    Station station(false);
    CParameterPage page(false);
    for (auto _ : state) {
        page.LoadFlashInfoFromConfig("SSD512_M2_Secure.ini");
        page.LoadConfig();
        benchmark::DoNotOptimize(page.cfg.TIMEOUT);
    }
}
BENCHMARK(BM_ConsoleLoad)->Unit(benchmark::kMicrosecond);

// Every key of one configuration, read.
void BM_LoadConfig(benchmark::State& state) {
    Station station(false);
    CParameterPage page(false);
    Select(&page, "SSD512_M2_Secure");
    for (auto _ : state) {
        page.LoadConfig();
        benchmark::DoNotOptimize(page.cfg.TIMEOUT);
    }
}
BENCHMARK(BM_LoadConfig)->Unit(benchmark::kMicrosecond);

// Every owned key written back (one atomic replacement of the file).
void BM_SaveConfig(benchmark::State& state) {
    Station station(false);
    CParameterPage page(false);
    Select(&page, "SSD512_M2_Secure");
    page.LoadConfig();
    for (auto _ : state) page.SaveConfig();
}
BENCHMARK(BM_SaveConfig)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
