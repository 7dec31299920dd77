// The pretest-interface binding against the simulated library, on simulated drives.
#include "engine/pretest_if.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "config/flash_database.h"
#include "device/drive_handle.h"
#include "device/switch_block.h"
#include "engine/engine_steps.h"
#include "engine/result_codes.h"
#include "platform/dynlib.h"
#include "support/bench_fixture.h"
#include "support/engine_harness.h"

namespace fs = std::filesystem;
using namespace pretest_if;

namespace {

constexpr const char* kCardMode = "Firmware/7300/CardMode/";
constexpr const char* kDllLib = "DLLLIB/";

// Each test starts with the convert switch at 1, debug mode off and a zeroed geometry. A test that
// needs other values sets them after SetUp, as the parameter test does with 0x103.
class PretestIfTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        g_ENABLECONVERTUFDINFO = 1;
        g_ENDBGMODE = 0;
        g_FlashGeometry = FlashGeometry{};
    }
    void TearDown() override {
        g_ENABLECONVERTUFDINFO = 0;
        libs_.clear();
        BenchTest::TearDown();
    }
    // Copies a built variant (SIM, NOVER, NOINIT) into the station as folder + name and holds
    // it loaded, so the test can read what that copy saw after the station released it.
    void Install(const char* variant, const std::string& folder, const std::string& name) {
        fs::create_directories(Home() + "/" + folder);
        // Folder and name are joined without a separator, so the folder argument has to end in a
        // slash, as both constants do. Two installs may share a folder, because creating a folder
        // that exists is no error.
        const std::string to = Home() + "/" + folder + name;
        fs::remove(to);  // a fresh file, never one rewritten under a mapped copy
        fs::copy_file(std::string(MP_PRETEST_LIBRARY_DIR) + "/PretestIF_" + variant + ".so", to,
                      fs::copy_options::none);
        auto lib = std::make_unique<mp::DynLib>();
        ASSERT_TRUE(lib->Load(to)) << lib->Error();
        libs_.push_back(std::move(lib));
    }
    // The calls every held library saw, in order, one per line.
    std::string Trace() {
        // The texts are joined in install order, so an exact match also proves that the other held
        // copies saw nothing. Callers rely on a read emptying the record: the case table reads
        // once before each run and drops the text.
        std::string all;
        for (auto& lib : libs_) {
            char text[4096] = {};
            auto trace = reinterpret_cast<int (*)(char*, int)>(lib->Symbol("PretestIFSim_Trace"));
            trace(text, sizeof text);
            all += text;
        }
        return all;
    }
    std::vector<std::unique_ptr<mp::DynLib>> libs_;
};

// What one run of the step leaves behind. The case table fills it by position, so the order of the
// three members matters.
struct StepRun {
    int result, stepCode, dllResult;
};

// Calls the step directly on the test's thread, without Begin, so no other stage runs around it.
// The drive stays the caller's to close.
StepRun RunStep(int port, DriveHandle drive) {
    TYXTest engine;
    PortTestSetting setting;
    setting.drive = drive;
    engine.SetTestSetting(setting, port);
    const int result = RunPretestIFDll(&engine, 1);
    return {result, engine.stepCode, engine.dllResult};
}

TEST_F(PretestIfTest, StepFindsBindsAndCallsTheLibrary) {
    LoadBench("[DRIVE1]\r\nSTAGE=MPISP\r\n");
    const std::string card = Home() + "/" + kCardMode, dll = Home() + "/" + kDllLib;
    // The calls of a run that reaches the script, with the folder InitApi is given.
    auto fullRun = [](const std::string& folder, bool version) {
        return std::string("InitialUSBChannel 3 ok\nGetUSBStatus\n") +
               (version ? "GetPretestVersion\n" : "") + "InitApi 1 " + folder +
               "\nRunMyScript row 0\nInitApi 0 " + folder + "\n";
    };
    // Port status text is read as hexadecimal: "8000" arrives as 0x8000 and fails, while "1"
    // arrives as 1 and still passes. The DLLLIB row mixes letter case in the file name to show
    // that matching ignores it. In the row with two libraries, the missing version line shows that
    // B was called, since A has that entry.
    const struct {
        const char* name;
        std::vector<std::tuple<const char*, const char*, const char*>> installs;
        const char* portMode;  // PORT1 line of the control file, nullptr for none
        StepRun expected;
        // An empty text means the calls are not compared for that row, not that none are expected.
        std::string trace;
    } cases[] = {
        {"pass",
         {{"SIM", kCardMode, "PretestIF_SIM.so"}},
         nullptr,
         {1, STEP_CONVERT_INFO, 0},
         fullRun(card, true)},
        {"status 1 passes",
         {{"SIM", kCardMode, "PretestIF_SIM.so"}},
         "1",
         {1, STEP_CONVERT_INFO, 1},
         ""},
        {"bit 15 fails",
         {{"SIM", kCardMode, "PretestIF_SIM.so"}},
         "8000",
         {0, STEP_CONVERT_INFO, 0x8000},
         ""},
        {"crash",
         {{"SIM", kCardMode, "PretestIF_SIM.so"}},
         "CRASH",
         {0, STEP_CONVERT_INFO_C, int(kCrashStatus)},
         fullRun(card, true)},
        {"DLLLIB, no version entry",
         {{"NOVER", kDllLib, "pretestif_x.SO"}},
         nullptr,
         {1, STEP_CONVERT_INFO, 0},
         fullRun(dll, false)},
        {"no InitApi",
         {{"NOINIT", kCardMode, "PretestIF_N.so"}},
         nullptr,
         {0, STEP_CONVERT_INFO, 0},
         "InitialUSBChannel 3 ok\nGetUSBStatus\nGetPretestVersion\n"},
        {"last listed wins",
         {{"SIM", kCardMode, "PretestIF_A.so"}, {"NOVER", kCardMode, "PretestIF_B.so"}},
         nullptr,
         {1, STEP_CONVERT_INFO, 0},
         fullRun(card, false)},
        {"no library", {}, nullptr, {0, STEP_CONVERT_INFO, 0}, ""},
        {"wrong suffix",
         {{"SIM", kCardMode, "PretestIF_SIM.dll"}},
         nullptr,
         {0, STEP_CONVERT_INFO, 0},
         ""},
    };
    for (const auto& c : cases) {
        // Wiping both folders removes the libraries and control files of the previous row, so a
        // search finds just what this row installs.
        fs::remove_all(Home() + "/Firmware");
        fs::remove_all(Home() + "/DLLLIB");
        libs_.clear();
        for (const auto& [variant, folder, name] : c.installs) Install(variant, folder, name);
        if (c.portMode != nullptr) {
            // The control file goes into both search folders, so a row need not say which one its
            // library is in. Its base name matches PretestIF_SIM.so, the library of the rows that
            // set a port mode.
            for (const char* folder : {kCardMode, kDllLib})
                Put(std::string(folder) + "PretestIF_SIM.cfg", std::string("PORT1=") + c.portMode);
        }
        Trace();  // a copy that is still mapped under its name serves every case that uses it
        DriveHandle drive = OpenDriveById(1);
        ASSERT_NE(drive, kInvalidDriveHandle);
        const StepRun run = RunStep(1, drive);
        CloseDriveHandle(drive);
        EXPECT_EQ(run.result, c.expected.result) << c.name;
        EXPECT_EQ(run.stepCode, c.expected.stepCode) << c.name;
        EXPECT_EQ(run.dllResult, c.expected.dllResult) << c.name;
        if (!c.trace.empty()) {
            EXPECT_EQ(Trace(), c.trace) << c.name;
        }
    }
}

TEST_F(PretestIfTest, LinkedLibraryIsNotLoaded) {
    LoadBench("[DRIVE1]\r\nSTAGE=MPISP\r\n");
    // The real file lies outside the folders that are searched and is held loaded, so its record
    // can show whether the link was followed. Result 0 alone would not tell, as a library without
    // InitApi gives it too.
    Install("SIM", "elsewhere/", "PretestIF_SIM.so");
    fs::create_directories(Home() + "/" + kCardMode);
    fs::create_symlink(Home() + "/elsewhere/PretestIF_SIM.so",
                       Home() + "/" + kCardMode + "PretestIF_L.so");
    DriveHandle drive = OpenDriveById(1);
    const StepRun run = RunStep(1, drive);
    CloseDriveHandle(drive);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(Trace(), "");
}

TEST_F(PretestIfTest, ParameterRecordCarriesGeometryIdsAndRow) {
    LoadBench("[DRIVE1]\r\nSTAGE=MPISP\r\n");
    Install("SIM", kCardMode, "PretestIF_SIM.so");
    g_ENABLECONVERTUFDINFO = 0x103;
    // The seven values all differ, so two swapped fields would show up in the checks below. The
    // third is the product of the first two, 4 * 1024 = 4096.
    g_FlashGeometry = {4, 1024, 4096, 2, 6000, 3, 7};
    // The setting keeps a bare pointer to this image, so the vector has to outlive the run. All
    // bytes are zero but one, which makes 0x5C in the script block traceable to that offset.
    std::vector<uint8_t> mpImage(9000);
    mpImage[kMpImageByteOffset] = 0x5C;

    DriveHandle drive = OpenDriveById(1);
    TYXTest engine;
    PortTestSetting setting;
    setting.drive = drive;
    setting.mpImage = mpImage.data();
    setting.mpSize = int(mpImage.size());
    engine.SetTestSetting(setting, 5);
    // Same ID on CE 0 and CE 1 of channels 0 and 1; channel 2 has an unknown maker byte.
    const uint8_t id[6] = {0x2C, 0x84, 0x64, 0x54, 0xA9, 0x00};
    // Records are 8 bytes per channel and 32 per CE, starting at 48: CE 0 uses 48 and 56, CE 1
    // uses 80 and 88. Channel 2 on CE 0 therefore starts at 64.
    for (int ch = 0; ch < 2; ++ch)
        for (int ce = 0; ce < 2; ++ce) memcpy(engine.savedFlashInfo + 48 + ce * 32 + ch * 8, id, 6);
    engine.savedFlashInfo[48 + 2 * 8] = 0x77;
    EXPECT_EQ(RunPretestIFDll(&engine, 1), 1);
    CloseDriveHandle(drive);

    // Two channels with two CEs each give 4 chips. The 0x77 entry on channel 2 must not raise the
    // channel count to 3.
    int channels = 0, chips = 0;
    EXPECT_EQ(GetCePerChannel(&engine, &channels, &chips), 2);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(chips, 4);

    std::vector<uint8_t> params(kParameterRecordSize), block(kScriptBlockSize);
    auto last = reinterpret_cast<int (*)(int, uint8_t*, uint8_t*)>(
        libs_[0]->Symbol("PretestIFSim_LastParameters"));
    // Port 5 was run, and rows count from 0, hence row 4. The assertion stops the test here,
    // because without a record the zeroed buffers would only produce misleading mismatches.
    ASSERT_EQ(last(4, params.data(), block.data()), 1);
    // Assembles four bytes with the lowest first: 6000 is 0x1770 and is stored as 70 17 00 00.
    auto u32 = [&](size_t o) {
        return uint32_t(params[o] | params[o + 1] << 8 | params[o + 2] << 16 | params[o + 3] << 24);
    };
    EXPECT_EQ(u32(kParamATimesB), 4096u);
    EXPECT_EQ(u32(kParamDTimesC), 6000u);
    EXPECT_EQ(params[kParamA] | params[kParamA + 1] << 8, 4);
    EXPECT_EQ(params[kParamB] | params[kParamB + 1] << 8, 1024);
    EXPECT_EQ(u32(kParamC), 2u);
    EXPECT_EQ(u32(kParamChipsPerCh), 2u);
    EXPECT_EQ(u32(kParamF), 7u);
    EXPECT_EQ(u32(kParamE), 3u);
    EXPECT_EQ(u32(kParamChannels), 2u);
    EXPECT_EQ(u32(kParamRow), 4u);
    EXPECT_EQ(0, memcmp(params.data() + kParamFlashId, id, 6));
    // The switch was 0x103, and its low byte alone reaches the block.
    EXPECT_EQ(block[kBlockConvertValue], 0x03);
    EXPECT_EQ(block[kBlockMpByte], 0x5C);
    // The simulated script checked that the busy word read 1 and the buffers were there, and
    // sent its TEST UNIT READY through the drive handle.
    EXPECT_EQ(engine.dllResult, 0);
}

TEST_F(PretestIfTest, ProductionRunFailsOnlyThePortsWhoseScriptFailedOrCrashed) {
    LoadBench("[DRIVE1]\r\nSTAGE=MPISP\r\n[DRIVE2]\r\nSTAGE=MPISP\r\n[DRIVE3]\r\nSTAGE=MPISP\r\n");
    Install("SIM", kDllLib, "PretestIF_SIM.so");
    Put(std::string(kDllLib) + "PretestIF_SIM.cfg", "PORT2=00008000\r\nPORT3=CRASH\r\n");
    // The engines keep a pointer to this table, so it is declared before them and outlives them.
    // Flash reading and the library step are the real functions, and the rest stay fakes.
    EngineSteps steps = mptest::FakeSteps();
    steps.readFlashInfo = ReadFlashInfoReply;
    steps.runPretestDll = RunPretestIFDll;
    std::vector<std::unique_ptr<mptest::FakeEngine>> engines;
    for (int port = 1; port <= 3; ++port) {
        auto engine = std::make_unique<mptest::FakeEngine>();
        engine->steps = &steps;
        PortTestSetting setting;
        setting.drive = OpenDriveById(static_cast<uint8_t>(port));
        ASSERT_NE(setting.drive, kInvalidDriveHandle);
        setting.checkRdtOn = 0;
        engine->transportType = QueryTransportType(setting.drive);
        engine->SetTestSetting(setting, port);
        engines.push_back(std::move(engine));
    }
    // All three are started before any is waited for, so the crash on port 3 can fall while the
    // other ports are still running.
    for (auto& e : engines) e->Begin();
    for (auto& e : engines) ASSERT_TRUE(mptest::WaitDone(*e));
    EXPECT_EQ(engines[0]->stepCode, STEP_PASS);
    EXPECT_EQ(engines[1]->stepCode, STEP_CONVERT_INFO);
    EXPECT_EQ(engines[1]->dllResult, 0x8000);
    EXPECT_EQ(engines[2]->stepCode, STEP_CONVERT_INFO_C);
    EXPECT_EQ(engines[2]->dllResult, int(kCrashStatus));
    // Even after a failed or crashed script the last call is the return to ROM code. Index i
    // belongs to port i + 1.
    for (int i = 1; i < 3; ++i) EXPECT_EQ(engines[i]->calls.back(), "DoForceToROMcode") << i;
    for (auto& e : engines) CloseDriveHandle(e->setting.drive);
}

}  // namespace
