// A port worker's per-drive work on its copy of the ISP image before the download: copy the
// composed image, write serial, WWN, model, PSID and MSID, recompute the section digests; and
// the pretest header of the signed-firmware mode. Sixteen ports do this at the start of a run,
// so its cost adds to every port's start. Runs on a copy of the sample station.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/css_compose.h"
#include "config/parameter_page.h"
#include "platform/paths.h"

namespace {

namespace fs = std::filesystem;

struct Station {
    Station() {
        std::string tmpl = (fs::temp_directory_path() / "mpbench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) abort();
        home = tmpl;
        fs::copy(fs::path(MP_SOURCE_DIR) / "station", home,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        mp::SetProgramFolderOverride(home);
        std::vector<uint8_t> work(kCssWorkBufferSize);
        if (!page.CombineFWBin(kCssKindIsp, work.data(), work.size())) abort();
        page.m_FlashRecord.bytes[64] = 0x98;  // a flash maker the drive-strength rule knows
        std::ifstream in(home + "/Firmware/4810/ISP4810.bin", std::ios::binary);
        isp.assign(std::istreambuf_iterator<char>(in), {});
    }
    ~Station() {
        mp::SetProgramFolderOverride("");
        std::error_code ec;
        fs::remove_all(home, ec);
    }
    std::string home;
    CParameterPage page{false};
    std::vector<uint8_t> isp;
};

Station& Sample() {
    static Station station;
    return station;
}

void BM_PatchIspForOneDrive(benchmark::State& state) {
    Station& s = Sample();
    const std::string model = "SSD 512GB M.2" + std::string(27, ' ');
    for (auto _ : state) {
        std::vector<uint8_t> img = s.isp;
        CParameterPage::PatchSerialNumber(img.data(), img.size(), "SN0000000000000007");
        CParameterPage::PatchWWN(img.data(), img.size(), "5001B44A99887766");
        CParameterPage::PatchModelName(img.data(), img.size(), model.c_str());
        CParameterPage::PatchPSID(img.data(), img.size(), "PSID0000000000000000000000000007");
        CParameterPage::PatchMSID(img.data(), img.size(), "MSID0000000000000000000000000007");
        CParameterPage::UpdateSectionDigests(img.data(), img.size());
        benchmark::DoNotOptimize(img.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.isp.size()));
}
BENCHMARK(BM_PatchIspForOneDrive)->Unit(benchmark::kMicrosecond);

void BM_PretestHeader(benchmark::State& state) {
    Station& s = Sample();
    for (auto _ : state) {
        uint8_t header[CParameterPage::kPretestHeaderSize] = {};
        s.page.BuildPretestHeader(header);
        benchmark::DoNotOptimize(header);
    }
}
BENCHMARK(BM_PretestHeader)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
