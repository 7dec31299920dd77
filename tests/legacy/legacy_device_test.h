// A bench fixture for the older engine's steps against the simulated older controller: one
// drive whose signature is an older one, opened into an engine object the test drives itself.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/page_globals.h"
#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/legacy_engine_record.h"
#include "device/legacy_transport.h"
#include "device/storage_backend.h"
#include "legacy/legacy_device_initial.h"
#include "legacy/legacy_download.h"
#include "platform/file_io.h"
#include "sim/firmware_pieces.h"
#include "support/bench_fixture.h"

namespace legacytest {

constexpr char kFlashId[] = "98 3C 98 B3 76 F2";
constexpr uint8_t kFlashIdBytes[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0xF2};

// Copy-compare over 1 MB in 128-sector chunks: the counting pattern, then 5Ah.
inline void SmallCopyCompare(TY6395Job* j) {
    j->DoCopyCompare = 1;
    j->CopyComparePatternOrder = "01";
    j->CopyCompareFill[0] = 256;
    j->CopyCompareFill[1] = 0x5A;
    j->CopyCompareChunkSectors = 128;
    j->CopyCompareSpanInMB = 1;
    j->CopyCompareSpan10MB = 1;
}

class LegacyDeviceTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        ResetGlobals();
        memcpy(g_SideFlashId, kFlashIdBytes, 6);
    }
    void TearDown() override {
        Close();
        ResetGlobals();
        BenchTest::TearDown();
    }
    static void ResetGlobals() {
        g_AttachKind = g_TesterBoardKind = 0;
        memset(g_SideFlashId, 0, 6);
        memset(g_QCFlashIdSetting, 0, 6);
        g_FlashCheckMask[0] = g_FlashCheckMask[1] = 0;
    }
    // Loads a bench of one older-controller drive with the extra keys and opens it. The drive
    // starts afresh unless keepState asks for the state the last bench saved.
    void Load(const std::string& keys = "", const std::string& attach = "DIRECT",
              bool keepState = false) {
        Close();
        if (!keepState) {
            InstallBench(nullptr);
            bench_.reset();
            std::filesystem::remove_all(Home() + "/bench/bench.ini.state");
        }
        // The first of two equal keys counts: the test's keys come before the defaults.
        LoadBench("[DRIVE1]\n" + keys + "ATTACH=" + attach +
                  "\nSIGNATURE=TY6395A1\nCAPACITY=1048576\nFLASHID=" + kFlashId + "\n");
        engine_ = std::make_unique<TY6395Test>();
        engine_->Job.DeviceHandle = OpenDriveById(1);
        ASSERT_NE(kInvalidDriveHandle, engine_->Job.DeviceHandle);
        engine_->Job.PortNumber = 1;
    }
    void Close() {
        if (engine_) CloseDriveHandle(engine_->Job.DeviceHandle);
        engine_.reset();
    }
    // The station's folders that the steps write into only when they exist.
    void MakeOutputFolders() {
        Put("Log file/.keep", "");
        Put("File For Linux Tool/.keep", "");
    }
    TY6395Job& Job() { return engine_->Job; }
    // Loads the drive, runs a pretest image on it (the bench's result code and data) with the
    // station's output folders in place.
    void RunPretest(const std::string& keys) {
        Load(keys + "LEGACYPARAMFLAG=0\n");
        MakeOutputFolders();
        const std::vector<uint8_t> image = mpsim::MakeLegacyPretestImage(0x800);
        uint8_t sector[512] = {};
        memcpy(sector, image.data(), 32);
        ASSERT_EQ(1, SCSICommandWrite(engine_.get(), sector, image.data() + 32, 0x800));
        sector[1] = 0x28;
        const uint8_t empty[512] = {};
        ASSERT_EQ(1, SCSICommandWrite(engine_.get(), sector, empty, 512));
        ASSERT_EQ(1, Drive(1)->LegacyPretestRuns());
    }
    // A file of the station folder, "<missing>" when it cannot be read.
    std::string File(const std::string& name) {
        std::string text;
        if (mp::ReadFileText(Home() + "/" + name, &text, 1 << 20) != mp::ReadResult::kOk)
            return "<missing>";
        return text;
    }
    // F0h 2Ch (restart the CPU), then the unit-ready polls until the drive answers again.
    bool RestartAndWait() {
        const uint8_t block[16] = {0xF0, 0x2C};
        uint8_t scratch[512];
        SCSICommandRead(engine_.get(), block, scratch, 512);
        for (int i = 0; i < 20; ++i)
            if (LegacyTestUnitReady(engine_.get())) return true;
        return false;
    }

    // The vendor command sectors (F1h sub, address from bytes 6..9) of drive 1 in order, each
    // with the length of the data phase that followed it and the command's time-out.
    struct VendorWrite {
        uint8_t sub;
        uint32_t address, length, timeout;
    };
    std::vector<VendorWrite> Writes() {
        std::vector<VendorWrite> out;
        bool pending = false;
        for (const auto& c : Drive(1)->Commands()) {
            if (c.cdb[0] != 0x2A && c.cdb[0] != 0x28) continue;
            if (pending && c.length) {
                out.back().length = c.length;
                pending = false;
                continue;
            }
            pending =
                c.cdb[0] == 0x2A && c.length == 512 && c.data.size() >= 32 && c.data[0] == 0xF1;
            if (pending) {
                const uint8_t* a = c.data.data() + 6;
                const uint32_t address = a[0] | a[1] << 8 | a[2] << 16 | uint32_t(a[3]) << 24;
                out.push_back({c.data[1], address, 0, c.timeoutSeconds});
            }
        }
        return out;
    }

    std::unique_ptr<TY6395Test> engine_;
};

// The bench fixture with the generated MPISP and ISP images and a fixed filler for the image
// generator, so every run writes the same bytes.
class LegacyImagesTest : public LegacyDeviceTest {
protected:
    static void FixedFiller(uint8_t* buffer, size_t length) { memset(buffer, 0x5A, length); }
    void SetUp() override {
        LegacyDeviceTest::SetUp();
        SetLegacyFillerGenerator(FixedFiller);
        mpisp_ = mpsim::MakeLegacyMpispImage();
        isp_ = mpsim::MakeLegacyIspImage();
    }
    void TearDown() override {
        SetLegacyFillerGenerator(nullptr);
        LegacyDeviceTest::TearDown();
    }

    std::vector<uint8_t> mpisp_, isp_;
};

}  // namespace legacytest
