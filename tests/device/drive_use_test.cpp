#include "device/drive_use.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "device/drive_handle.h"
#include "support/bench_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr char kBench[] = "[DRIVE1]\nATTACH=DIRECT\n[DRIVE2]\nATTACH=DIRECT\n";

class DriveUseTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        LoadBench(kBench);
        a1_ = OpenDriveById(1);
        a2_ = OpenDriveById(1);
        b_ = OpenDriveById(2);
        ASSERT_NE(a1_, kInvalidDriveHandle);
        ASSERT_NE(a2_, kInvalidDriveHandle);
        ASSERT_NE(b_, kInvalidDriveHandle);
    }
    void TearDown() override {
        CloseDriveHandle(a1_);
        CloseDriveHandle(a2_);
        CloseDriveHandle(b_);
        BenchTest::TearDown();
    }
    DriveHandle a1_ = kInvalidDriveHandle, a2_ = kInvalidDriveHandle, b_ = kInvalidDriveHandle;
};

// Takes a sequence hold on another thread; the future is ready once it holds.
std::future<void> HoldElsewhere(DriveHandle h, std::promise<void>* release) {
    auto done = release->get_future().share();
    auto holding = std::make_shared<std::promise<void>>();
    auto held = holding->get_future();
    std::thread([h, done, holding] {
        DriveSequenceHold hold(h);
        holding->set_value();
        done.wait();
    }).detach();
    return held;
}

TEST_F(DriveUseTest, TwoHandlesToOneDiskShareTheSequenceOtherDisksDoNotWait) {
    EXPECT_EQ(DiskIdentityOf(a1_), DiskIdentityOf(a2_));
    EXPECT_NE(DiskIdentityOf(a1_), DiskIdentityOf(b_));

    std::promise<void> release;
    std::future<void> other;
    {
        DriveSequenceHold mine(a1_);
        DriveSequenceHold again(a2_);  // the holding thread may nest
        other = HoldElsewhere(a2_, &release);
        // The other thread waits for this disk ...
        EXPECT_EQ(other.wait_for(100ms), std::future_status::timeout)
            << "a second thread got into a held disk's sequence";
        // ... while another disk is free to anyone.
        std::promise<void> releaseB;
        auto onB = HoldElsewhere(b_, &releaseB);
        EXPECT_EQ(onB.wait_for(10s), std::future_status::ready) << "another disk waited";
        releaseB.set_value();
        // Still held once the nested hold ends.
        { DriveSequenceHold inner(a1_); }
        EXPECT_EQ(other.wait_for(50ms), std::future_status::timeout);
    }
    EXPECT_EQ(other.wait_for(10s), std::future_status::ready) << "the disk was never freed";
    release.set_value();
    DriveSequenceHold last(a1_);  // bounded by ctest's timeout: the other thread lets go
}

TEST_F(DriveUseTest, ActionsRefuseASecondUserOfAPortOrDiskAndNameTheHolder) {
    const std::string disk = DiskIdentityOf(a1_);
    DriveActionHold page;
    ASSERT_TRUE(page.TryHold(3, disk, "ID Table"));
    std::string who;
    EXPECT_TRUE(AnyDriveActionHeld(&who));
    EXPECT_EQ(who, "ID Table");

    struct Case {
        int port;
        std::string disk;
        bool granted;
    };
    const Case cases[] = {{3, "", false}, {0, disk, false}, {4, disk, false},
                          {4, "", true},  {0, "", true},    {5, DiskIdentityOf(b_), true}};
    for (const Case& c : cases) {
        DriveActionHold second;
        who.clear();
        EXPECT_EQ(second.TryHold(c.port, c.disk, "Device Detail", &who), c.granted)
            << "port " << c.port << " disk '" << c.disk << "'";
        EXPECT_EQ(who, c.granted ? "" : "ID Table");
    }
    page.Release();
    EXPECT_FALSE(AnyDriveActionHeld());
    DriveActionHold later;
    EXPECT_TRUE(later.TryHoldPort(3, "Device Detail"));

    // A port's disk joins the hold once the action has opened it.
    DriveActionHold scan;
    ASSERT_TRUE(scan.TryHold(0, DiskIdentityOf(b_), "the scan"));
    EXPECT_FALSE(later.AddDisk(DiskIdentityOf(b_), &who));
    EXPECT_EQ(who, "the scan");
    EXPECT_TRUE(later.AddDisk(disk));
    DriveActionHold byDisk;
    EXPECT_FALSE(byDisk.TryHold(0, disk, "the scan", &who));
    EXPECT_EQ(who, "Device Detail");

    // One hold taking one port after another (a page reading port after port) lets each go
    // as it takes the next.
    DriveActionHold walking;
    ASSERT_TRUE(walking.TryHoldPort(6, "Self Test Result"));
    ASSERT_TRUE(walking.TryHoldPort(7, "Self Test Result"));
    DriveActionHold next;
    EXPECT_TRUE(next.TryHoldPort(6, "Device Detail")) << "the port left behind stayed held";
    EXPECT_FALSE(byDisk.TryHoldPort(7, "Device Detail", &who));
    EXPECT_EQ(who, "Self Test Result");
}

TEST_F(DriveUseTest, ARunOwnsItsPortsUntilReleasedFromAnyThread) {
    DriveActionHold page;
    ASSERT_TRUE(page.TryHoldPort(2, "Self Test Result"));
    DriveRunHold run;
    std::string who;
    EXPECT_FALSE(run.TryHold({1, 2, 3}, "Production run", &who));
    EXPECT_EQ(who, "Self Test Result");
    EXPECT_FALSE(PortHeldByRun(1)) << "a refused run holds nothing";
    page.Release();

    ASSERT_TRUE(run.TryHold({1, 2, 3}, "Production run"));
    EXPECT_TRUE(PortHeldByRun(2, &who));
    EXPECT_EQ(who, "Production run");
    EXPECT_FALSE(PortHeldByRun(4));
    EXPECT_FALSE(AnyDriveActionHeld()) << "a run is not an action";
    EXPECT_FALSE(page.TryHoldPort(2, "Self Test Result", &who));
    EXPECT_EQ(who, "Production run");
    DriveRunHold second;
    EXPECT_FALSE(second.TryHold({3, 4}, "Update CID run"));
    EXPECT_TRUE(second.TryHold({4}, "Update CID run"));

    // A run changes its ports in one step: a refused change keeps what it held, a granted one
    // takes the new set (its own ports stand in nobody's way).
    DriveActionHold onFive;
    ASSERT_TRUE(onFive.TryHoldPort(5, "ID Table"));
    EXPECT_FALSE(run.TryHold({1, 2, 3, 5}, "Production run", &who));
    EXPECT_EQ(who, "ID Table");
    EXPECT_TRUE(PortHeldByRun(2)) << "a refused change dropped the run's ports";
    EXPECT_TRUE(run.TryHold({2, 6}, "Production run"));
    EXPECT_FALSE(PortHeldByRun(1));
    EXPECT_TRUE(PortHeldByRun(6));
    EXPECT_TRUE(PortHeldByAction(5, &who));
    EXPECT_EQ(who, "ID Table");
    EXPECT_FALSE(PortHeldByAction(2));
    EXPECT_TRUE(AnyDriveRunHeld(&who));

    std::thread([&] { run.Release(); }).join();  // the last worker ends the run
    EXPECT_FALSE(run.Held());
    EXPECT_FALSE(PortHeldByRun(2));
    EXPECT_TRUE(page.TryHoldPort(2, "Self Test Result"));
}

}  // namespace
