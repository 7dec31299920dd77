// The real production page's Start button reaches the run control.
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <future>
#include <thread>

#include "app/switch_block.h"
#include "app/ui/main_page.h"
#include "device/device_tables.h"
#include "device/drive_probe.h"
#include "device/drive_use.h"
#include "device/run_globals.h"
#include "device/storage_backend.h"
#include "results/device_detail.h"
#include "results/result_access.h"
#include "support/bench_fixture.h"
#include "support/forwarding_storage.h"
#include "support/station_fixture.h"
#include "support/ui/start_pump.h"

namespace {

// The production page on configuration "Line A" with 16 ports, over the station fixture Base.
template <typename Base>
class LineAPageTest : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        ResetSwitchBlock();
        g_MpRunActive = 0;
        PrepareStation();
        this->Put("Config/Line A.ini",
                  "[TEST]\nFLASHNAME=BiCS4 TLC\nTIMEOUT=600\nSERIALBEGIN=AA00000001\n"
                  "[CID]\nWWN16=0\n");
        this->Put("default.ini", "[TEST]\nNUMOFBUTTON=16\n");
        ReadModeOptions();
        ReadCustomerOptions();
        page_ = std::make_unique<CMainPage>();
        ASSERT_TRUE(page_->OnInitDialog());
        page_->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        page_.reset();
        g_MpRunActive = 0;
        ResetSwitchBlock();
        Base::TearDown();
    }
    // What the station holds before the page starts, beyond the configuration.
    virtual void PrepareStation() {}
    void ClickStart() {
        QTest::mouseClick(page_->findChild<QPushButton*>("buttonStart"), Qt::LeftButton);
        ASSERT_TRUE(mptest::PumpUntilStartEnded(page_.get()));
    }
    std::unique_ptr<CMainPage> page_;
};

class MainPageStartTest : public LineAPageTest<mptest::StationTest> {};

TEST_F(MainPageStartTest, StartButtonRunsTheStartChecks) {
    g_MpRunActive = 1;
    ClickStart();
    ASSERT_EQ(messages_.Entries().size(), 1u);
    EXPECT_EQ(messages_.Entries()[0].text, "Thread is running");
    EXPECT_EQ(page_->RunControl().RunTimeoutTimer(), 0);

    // Without a Parameter page nothing can be built: the start ends with the build message.
    g_MpRunActive = 0;
    messages_.Clear();
    ClickStart();
    ASSERT_FALSE(messages_.Entries().empty());
    EXPECT_EQ(messages_.Entries().back().text, "Build FW Bin Fail");
    EXPECT_EQ(messages_.Entries().back().caption, "Please Check FW package");
    EXPECT_FALSE(page_->IsPageTimerRunning(kTimerElapsed));
    EXPECT_EQ(g_MpRunActive, 0);
}

// The station's own drive access, with a pause after the open: an action caught while it
// holds its drive, until the test lets it go on.
class PausedAccess : public ResultDriveAccess {
public:
    int OpenPortDrive(int port, DriveHandle* h) override {
        return StationDriveAccess().OpenPortDrive(port, h);
    }
    int ClosePortDrive(int port, DriveHandle h) override {
        return StationDriveAccess().ClosePortDrive(port, h);
    }
    int OpenDriveWithRetry(int id, DriveHandle* h) override {
        return StationDriveAccess().OpenDriveWithRetry(id, h);
    }
    int UnlockAndCloseDrive(DriveHandle h) override {
        return StationDriveAccess().UnlockAndCloseDrive(h);
    }
    uint8_t QueryTransportType(DriveHandle h) override {
        opened.set_value();
        goOn.get_future().wait();
        return StationDriveAccess().QueryTransportType(h);
    }
    std::string DiskOf(DriveHandle h) override { return StationDriveAccess().DiskOf(h); }
    std::promise<void> opened, goOn;
};

// A backend over the bench that stops the first command a drive is sent while an action holds
// a drive (for the scan's probe: once it holds the disk it probes), until the test lets it go
// on, as PausedAccess does for the actions that open through it.
class PausingStorage : public mptest::ForwardingStorage {
public:
    PausingStorage(mp::StorageSystem* inner, PausedAccess* access)
        : ForwardingStorage(inner), access_(access) {}

protected:
    std::unique_ptr<mp::StorageDevice> Wrap(std::unique_ptr<mp::StorageDevice> device) override {
        return std::make_unique<Device>(std::move(device), this);
    }

private:
    void PauseOnce() {
        if (!AnyDriveActionHeld() || paused_.exchange(true)) return;
        access_->opened.set_value();
        access_->goOn.get_future().wait();
    }
    class Device : public mptest::ForwardingDevice {
    public:
        Device(std::unique_ptr<mp::StorageDevice> inner, PausingStorage* owner)
            : ForwardingDevice(std::move(inner)), owner_(owner) {}
        void Scsi(const mp::ScsiRequest& q, mp::ScsiResult* r) override {
            owner_->PauseOnce();
            inner_->Scsi(q, r);
        }
        void Ata(const mp::AtaRequest& q, mp::AtaResult* r) override {
            owner_->PauseOnce();
            inner_->Ata(q, r);
        }

    private:
        PausingStorage* owner_;
    };
    PausedAccess* access_;
    std::atomic<bool> paused_{false};
};

class MainPageStartHeldTest : public LineAPageTest<mptest::BenchTest> {
protected:
    void PrepareStation() override {
        LoadBench("[DRIVE1]\nATTACH=DIRECT\nSTAGE=MPISP\n[DRIVE2]\nATTACH=DIRECT\nSTAGE=MPISP\n");
    }
    void SetUp() override {
        LineAPageTest::SetUp();
        // Drives 1 and 2 as a scan registers them.
        for (int p = 1; p <= 2; ++p) {
            HubConnect[p] = 1;
            g_PortDriveId[p] = static_cast<uint8_t>(p);
        }
    }
    // Clicks Start while `action` runs on a thread, paused with its drive open; true when the
    // start was refused with its one message and left everything as it was.
    void ClickStartDuring(const std::function<void(PausedAccess&)>& action, const char* what) {
        PausedAccess access;
        std::thread t([&] { action(access); });
        if (access.opened.get_future().wait_for(std::chrono::seconds(30)) !=
            std::future_status::ready) {
            access.goOn.set_value();
            t.join();
            FAIL() << what << " never opened its drive";
        }
        messages_.Clear();
        ClickStart();
        access.goOn.set_value();
        t.join();
        ASSERT_EQ(messages_.Entries().size(), 1u) << what;
        EXPECT_EQ(messages_.Entries()[0].text, "Device is busy") << what;
        EXPECT_FALSE(page_->IsPageTimerRunning(kTimerElapsed)) << what;
        EXPECT_EQ(g_MpRunActive, 0) << what;
        EXPECT_FALSE(PortHeldByRun(1)) << what;
    }
};

TEST_F(MainPageStartHeldTest, StartIsRefusedWhileAnyActionHoldsADrive) {
    bool read = false;
    ClickStartDuring(
        [&](PausedAccess& access) {
            EXPECT_EQ(
                WithPortDrive(
                    2, AccessTrigger::kButton, [&](const ResultDrive&) { read = true; }, access),
                AccessResult::kDone);
        },
        "a page action");
    EXPECT_TRUE(read) << "the page action finished its reads";
    std::string report;
    ClickStartDuring(
        [&](PausedAccess& access) {
            DeviceDetailReport detail(0, 0x70, 0x04, access);
            detail.AppendPretestAnalysis(&report);
        },
        "a Device Detail analysis");
    EXPECT_EQ(report.find(kDetailRunActiveLine), std::string::npos) << report;
    // The scan's probe holds the disk it probes and no port.
    ClickStartDuring(
        [&](PausedAccess& access) {
            PausingStorage pausing(bench_.get(), &access);
            SetDeviceStorage(&pausing);
            uint8_t reply[1024] = {};
            ScanSingleUsbDevice(1, 0, 1, reply);
            SetDeviceStorage(bench_.get());
        },
        "the scan's probe");

    // Once nothing holds a drive, Start goes on to its next check.
    messages_.Clear();
    ClickStart();
    ASSERT_FALSE(messages_.Entries().empty());
    EXPECT_EQ(messages_.Entries().back().text, "Build FW Bin Fail");
    EXPECT_FALSE(PortHeldByRun(1)) << "a start that started nothing holds no port";
}

}  // namespace
