// The signed-firmware line end to end: the program started on a copy of the sample station with
// [OPTION] Fennix, OpenScan, OpenMP and FinishClose loads the station's signing library and
// keys, builds the signed packages from the sample pieces, produces the 16 drives of the secure
// bench through the signed sequence, closes by itself and returns the fail mask.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <cctype>
#include <filesystem>
#include <string>

#include "app/app_startup.h"
#include "app/switch_block.h"
#include "app/ui/main_frame_dlg.h"
#include "app/ui/mp_app.h"
#include "device/flash_info.h"
#include "platform/file_io.h"
#include "platform/profile.h"
#include "support/bench_fixture.h"
#include "support/signing_keys.h"

namespace {

class SignedProductionRunTest : public mptest::BenchTest,
                                public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        ResetSwitchBlock();
        CopySampleStation();
        const std::string setting = Home() + "/RAR_UD/Setting.set";
        for (const char* key : {"OpenScan", "OpenMP", "FinishClose", "Fennix"})
            mp::WriteProfileString(setting, "OPTION", key, "1");
        mp::WriteProfileString(setting, "INITIAL", "LISTNO", "SSD512_M2_Secure");
        std::filesystem::copy_file(SIGN_LIBRARY, Home() + "/MSSHA256DLL.dll",
                                   std::filesystem::copy_options::overwrite_existing);
        mptest::PutTestKeys(Home());
    }
    void TearDown() override {
        ResetSwitchBlock();
        BenchTest::TearDown();
    }
};

TEST_P(SignedProductionRunTest, EveryDriveIsProducedAndOnlyTheRejectingPortFails) {
    const int faulty = GetParam();
    std::string bench = SampleBench("bench16_secure.ini");
    // A drive that rejects every signature (RSA verify failure).
    if (faulty) AddDriveKey(&bench, faulty, "SIGNSTATUS=42");
    ASSERT_FALSE(HasFailure());
    LoadBench(bench);

    // A start that stops at a message leaves the station open: end it and fail rather than
    // wait for ever.
    bool timedOut = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&timedOut] {
        timedOut = true;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* frame = qobject_cast<CMainFrameDlg*>(w)) frame->reject();
    });
    watchdog.start(120000);
    CMpApp station;
    station.InitInstance({});
    ASSERT_FALSE(station.StartupFailed());
    const int code = station.ExitInstance();
    ASSERT_FALSE(timedOut) << "the run did not end within 120 s";
    std::string logs;
    std::vector<mp::FolderEntry> files;
    ASSERT_TRUE(mp::ListFolder(Home() + "/Log file", &files));
    for (const mp::FolderEntry& file : files)
        if (!file.isFolder && file.name.find(".txt") != std::string::npos)
            logs += Read("Log file/" + file.name);
    EXPECT_EQ(faulty ? 1 << (faulty - 1) : 0, code) << logs;
    EXPECT_TRUE(messages_.Entries().empty())
        << (messages_.Entries().empty() ? "" : messages_.Entries()[0].text);
    // The set the run was built from.
    for (const char* name :
         {"PRETPKG_RSA.bin", "MPISPPKG_RSA.bin", "ISPPKG_RSA.bin", "DownloadefuseKey.bin"})
        EXPECT_TRUE(mp::FileExists(Home() + "/File For Linux Tool/RSABin/" + name)) << name;
    for (int port = 1; port <= 16; ++port)
        EXPECT_EQ(port == faulty ? FW_MODE_ROM : FW_MODE_ISP, Drive(port)->Stage()) << port;
    // One record per drive; the rejecting drive ends at the MP package (21h) with the status
    // sub code (80h).
    int records = 0;
    for (size_t pos = 0, end; (end = logs.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
        const std::string line = logs.substr(pos, end - pos);
        if (line.size() < 20 || !isdigit(static_cast<unsigned char>(line[0]))) continue;  // titles
        ++records;
        const int port = std::stoi(line.substr(8, 6));
        EXPECT_EQ(port == faulty ? "  21/80" : "  Pass", line.substr(line.rfind("  "))) << line;
    }
    EXPECT_EQ(16, records) << logs;
}

INSTANTIATE_TEST_SUITE_P(RejectingPort, SignedProductionRunTest, ::testing::Values(0, 5));

}  // namespace
