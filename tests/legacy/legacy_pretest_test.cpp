// The pretest step against the simulated older controller: when it erases and resets, the
// download in whole sectors, the start at the template's address, the failure codes and the
// test board's assisted pretest.
#include "legacy/legacy_pretest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "device/legacy_transport.h"
#include "legacy/legacy_device_test.h"
#include "platform/file_io.h"

namespace {

using Bytes = std::vector<uint8_t>;

class LegacyPretestTest : public legacytest::LegacyDeviceTest {
protected:
    void SetUp() override {
        LegacyDeviceTest::SetUp();
        CopySampleStation();
        mpisp_ = mpsim::MakeLegacyMpispImage();
    }
    // Loads the drive (parameter record off unless the keys name it) with a pretest image whose
    // body has the given length.
    void Start(const std::string& keys = "", size_t body = 0x11000,
               const std::string& attach = "DIRECT") {
        Load(keys + "LEGACYPARAMFLAG=0\n", attach);
        image_ = mpsim::MakeLegacyPretestImage(body);
        Job().PretestBuffer = image_.data();
        Job().PretestBufferSize = static_cast<int>(image_.size());
        Job().MPISPImage = mpisp_.data();
        Job().MPISPImageSize = static_cast<int>(mpisp_.size());
        Put("Config/T.ini", "[TEST]\n[CID]\nSDR_DRVSetting1_TY6395=1\n");
        Put("CID/T.ini", "[CID]\n");
        strcpy(Job().ConfigName, "T");
        Drive(1)->ClearCommands();
    }
    bool Logged(const std::string& text) {
        const auto log = Drive(1)->ControllerLog();
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& l) { return l.find(text) != std::string::npos; });
    }
    // The order of the events of interest in the controller log: MPISP start, erase, reset.
    std::string Events() {
        std::string out;
        for (const auto& l : Drive(1)->ControllerLog()) {
            if (l.find("MPISP runs") != std::string::npos) out += "M";
            if (l.find("erase block") != std::string::npos) out += "E";
            if (l.find("legacy F0 2C") != std::string::npos) out += "R";
            if (l.find("pretest runs") != std::string::npos) out += "P";
        }
        return out;
    }

    Bytes image_, mpisp_;
};

TEST_F(LegacyPretestTest, EraseAndResetOnlyWhenTheDriveNeedsThem) {
    // ROM code, N = FFh, no parameter record, no alternate value: straight to the download.
    Start();
    ASSERT_EQ(1, engine_->Pretest()) << std::hex << Job().ErrorCode << " " << Job().SubErrorCode;
    EXPECT_EQ("P", Events());
    EXPECT_EQ(1, Drive(1)->LegacyPretestRuns());
    EXPECT_EQ(0, Job().ItemCode);

    // Byte 20 forced (low nibble 3): the MPISP first, the two information blocks, the reset.
    Start();
    Job().ParamByte20Low = 3;
    ASSERT_EQ(1, engine_->Pretest()) << std::hex << Job().ErrorCode << " " << Job().SubErrorCode;
    EXPECT_EQ("MEERP", Events());

    // The alternate value forces the erase the same way.
    Start();
    Job().ParamByte20Alt = 1;
    ASSERT_EQ(1, engine_->Pretest());
    EXPECT_EQ("MEERP", Events());
}

TEST_F(LegacyPretestTest, IspModeWithoutIspBlocksIsResetButNotErased) {
    Start("STAGE=ISP\nLEGACYISPBLOCKS=0100 0100\n");
    ASSERT_EQ(2, Drive(1)->Stage());
    engine_->Pretest();
    // Only the reset: no block erased (the ISP blocks' low bytes are 0).
    EXPECT_EQ('R', Events().empty() ? 0 : Events()[0]);
    EXPECT_EQ(std::string::npos, Events().find('E'));
}

TEST_F(LegacyPretestTest, IspModeErasesBothIspBlocksAndResetsIntoRomCode) {
    Start("STAGE=ISP\n");
    ASSERT_EQ(1, engine_->Pretest()) << std::hex << Job().ErrorCode << " " << Job().SubErrorCode;
    EXPECT_TRUE(Logged("erase block 0002"));
    EXPECT_TRUE(Logged("erase block 0003"));
    EXPECT_EQ("EERP", Events());
}

TEST_F(LegacyPretestTest, EraseFailuresGiveTheirItems) {
    // Every erase refused (the transport's retries included).
    const struct {
        std::string keys;
        bool forceInfoErase;
        int item;
    } cases[] = {
        {"STAGE=ISP\nLEGACYFAILSUB=0C 1 FF\n", false, 0x0F},
        {"STAGE=ISP\nLEGACYISPBLOCKS=0100 0100\nLEGACYFAILSUB=0C 1 FF\n", true, 0xF0},
        {"STAGE=ISP\nLEGACYFAILSUB=0C 1 FF\n", true, 0xFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Start(c.keys);
        Job().ParamByte20Low = c.forceInfoErase ? 3 : 0;
        EXPECT_EQ(0, engine_->Pretest());
        EXPECT_EQ(4, Job().SubErrorCode);
        EXPECT_EQ(c.item, Job().ItemCode);
        EXPECT_EQ(0, Drive(1)->LegacyPretestRuns());
    }
}

TEST_F(LegacyPretestTest, BodyGoesOutInWholeSectorsAndStartsAtTheTemplateAddress) {
    const uint32_t a = mpsim::kLegacyPretestAddress;
    const struct {
        size_t body;
        std::vector<std::pair<uint32_t, uint32_t>> loads;  // address, length
    } cases[] = {
        // The body must hold the flash tables (up to 10F20h), so it always comes in chunks.
        {0x20000, {{a, 65536}, {a + 65536, 65536}}},
        {0x20001, {{a, 65536}, {a + 65536, 65536}, {a + 131072, 512}}},
        {0x11000, {{a, 65536}, {a + 65536, 4096}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        Start("", c.body);
        ASSERT_EQ(1, engine_->Pretest()) << std::hex << Job().ErrorCode;
        const auto w = Writes();
        ASSERT_EQ(c.loads.size() + 1, w.size());
        for (size_t i = 0; i < c.loads.size(); ++i) {
            EXPECT_EQ(0x27, w[i].sub);
            EXPECT_EQ(c.loads[i].first, w[i].address);
            EXPECT_EQ(c.loads[i].second, w[i].length);
        }
        EXPECT_EQ(0x28, w.back().sub);
        EXPECT_EQ(a, w.back().address);
        EXPECT_EQ(512u, w.back().length);
        EXPECT_EQ(1, Drive(1)->LegacyPretestRuns());
    }
}

TEST_F(LegacyPretestTest, MissingOrShortImageFailsBeforeAnyCommand) {
    for (int size : {0, 31}) {
        SCOPED_TRACE(size);
        Start();
        Job().PretestBuffer = size ? image_.data() : nullptr;
        Job().PretestBufferSize = size;
        EXPECT_EQ(0, engine_->Pretest());
        EXPECT_EQ(0x30, Job().ErrorCode);
        EXPECT_EQ(9, Job().SubErrorCode);
        EXPECT_EQ(0xB4, Job().ItemCode);
        EXPECT_TRUE(Drive(1)->Commands().empty());
    }
}

TEST_F(LegacyPretestTest, DownloadAndStartFailures) {
    const struct {
        std::string keys;
        size_t body;
        int sub, item;
    } cases[] = {
        {"LEGACYFAILSUB=27 1\n", 0x20000 + 10, 8, 0xB4},
        {"LEGACYFAILSUB=27 3\n", 0x20000 + 10, 7, 0xB4},
        {"LEGACYREFUSESTART=1\n", 0x11000, 0x0A, 0xB5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        Start(c.keys, c.body);
        EXPECT_EQ(0, engine_->Pretest());
        EXPECT_EQ(c.sub, Job().SubErrorCode);
        EXPECT_EQ(c.item, Job().ItemCode);
    }
}

TEST_F(LegacyPretestTest, BridgeWithOnlyFfFlashIdsFailsTheReset) {
    g_AttachKind = ATTACH_GENESYS_BRIDGE;
    Start("STAGE=ISP\nLEGACYBRIDGEFFIDS=1\n", 0x11000, "BRIDGE");
    EXPECT_EQ(0, engine_->Pretest());
    EXPECT_EQ(0x57, Job().ErrorCode);
    EXPECT_EQ(5, Job().SubErrorCode);
    EXPECT_EQ(5, Job().ItemCode);
}

TEST_F(LegacyPretestTest, BoardAssistedPretestFinishesOrTimesOut) {
    g_AttachKind = ATTACH_TESTER_BOARD;
    g_TesterFeatureFlag = 1;
    const int timeout = g_InitCardTimeoutSec;
    g_InitCardTimeoutSec = 30;
    for (int ms : {5000, 60000}) {
        SCOPED_TRACE(ms);
        Start("LEGACYPRETESTMS=" + std::to_string(ms) + "\n", 0x11000, "BOARD");
        const int result = engine_->Pretest();
        if (ms < 30000) {
            EXPECT_EQ(1, result) << std::hex << Job().ErrorCode << " " << Job().SubErrorCode;
            EXPECT_STREQ("Pretest Finish", Job().StatusText);
        } else {
            EXPECT_EQ(0, result);
            EXPECT_EQ(0x12, Job().SubErrorCode);
            EXPECT_EQ(0x13, Job().ItemCode);
            EXPECT_STREQ("Polling Pretest Status fail", Job().StatusText);
        }
        // The busy timer is off again on both paths.
        EXPECT_FALSE(Drive(1)->BoardBusyTimer());
    }
    g_TesterFeatureFlag = 0;
    g_InitCardTimeoutSec = timeout;
}

TEST_F(LegacyPretestTest, LinuxToolDumpsHoldBodyAndBlock) {
    MakeOutputFolders();
    Start();
    Job().DumpForLinuxTool = 1;
    ASSERT_EQ(1, engine_->Pretest());
    Bytes body, block;
    ASSERT_EQ(mp::ReadResult::kOk,
              mp::ReadFileBytes(Home() + "/File For Linux Tool/PRET.bin", &body, 1 << 20));
    ASSERT_EQ(mp::ReadResult::kOk,
              mp::ReadFileBytes(Home() + "/File For Linux Tool/PRETH.bin", &block, 1 << 20));
    EXPECT_EQ(Bytes(image_.begin() + 32, image_.end()), body);
    ASSERT_EQ(512u, block.size());
    const Bytes sent = Drive(1)->LegacyPretestBlock();
    ASSERT_EQ(512u, sent.size());
    // The started block is the dumped one with the start sub-command.
    EXPECT_EQ(0, memcmp(block.data() + 2, sent.data() + 2, 510));
}

}  // namespace
