#include "device/drive_handle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "device/device_tables.h"
#include "device/drive_letters.h"
#include "device/drive_probe.h"
#include "device/storage_backend.h"
#include "support/bench_fixture.h"
#include "support/forwarding_storage.h"

namespace {

// Physical drive 0 is the bench PC's system disk (C); the drives follow as 1, 2, 3.
constexpr char kBench[] =
    "[DRIVE1]\nATTACH=DIRECT\nLETTER=EF\n"
    "[DRIVE2]\nATTACH=BOARD\nLETTER=K\nQUEUEING=1\n"
    "[DRIVE3]\nATTACH=BRIDGE\nQUEUEING=1\n";

class DriveHandleTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        LoadBench(kBench);
    }
};

TEST_F(DriveHandleTest, DriveIdsNameLettersOrPhysicalNumbers) {
    DriveHandle byNumber = OpenDriveById(3);
    DriveHandle byLetter = GetHandleID('E');
    ASSERT_NE(byNumber, kInvalidDriveHandle);
    ASSERT_NE(byLetter, kInvalidDriveHandle);
    EXPECT_EQ(byNumber->DeviceNumber(), 3);
    EXPECT_EQ(byLetter->DeviceNumber(), 1);
    EXPECT_EQ(OpenDriveById('Q'), kInvalidDriveHandle);
    // The system disk is never opened.
    EXPECT_EQ(OpenDriveById(0), kInvalidDriveHandle);
    EXPECT_EQ(OpenDriveById('C'), kInvalidDriveHandle);
    const auto lines = debug_.Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "GetHandleID");
    EXPECT_EQ(lines[1], "Drive \\\\.\\E: handle");
    CloseDriveHandle(byNumber);
    CloseDriveHandle(byLetter);
}

TEST_F(DriveHandleTest, DiskPathFromNumber) {
    RebuildDriveLetterTables();
    char path[256];
    std::strcpy(path, "untouched");
    EXPECT_EQ(BuildDiskPathFromNumber(path, 24), 0);
    EXPECT_EQ(BuildDiskPathFromNumber(path, -1), 0);
    EXPECT_STREQ(path, "untouched");
    ASSERT_EQ(BuildDiskPathFromNumber(path, 1), 1);
    EXPECT_STREQ(path, "\\\\.\\E:");
    ASSERT_EQ(BuildDiskPathFromNumber(path, 3), 1);
    EXPECT_STREQ(path, "\\\\.\\PhysicalDrive3");
}

TEST_F(DriveHandleTest, TransportTypeFromBusAndSwitch) {
    DriveHandle sata = OpenDriveById(1), usbQueueing = OpenDriveById(2);
    EXPECT_EQ(QueryTransportType(sata), TRANSPORT_SCSI);
    EXPECT_EQ(QueryTransportType(usbQueueing), TRANSPORT_SAT);
    EXPECT_EQ(debug_.Lines().back(),
              "BusType: ( 7 )  CommandQueueing: ( 1 )  u08Tester: (1)-----------\n");
    g_ENABLEPATAPASSTHROUGHUDMA = 1;
    EXPECT_EQ(QueryTransportType(usbQueueing), TRANSPORT_ATA);
    int bus = 0;
    EXPECT_EQ(QueryBusType(sata, &bus, nullptr), 1);
    EXPECT_EQ(bus, 11);
    CloseDriveHandle(sata);
    CloseDriveHandle(usbQueueing);
}

TEST_F(DriveHandleTest, PortOpenLocksAndDismountsOnlyConnectedPorts) {
    g_PortDriveId[1] = 1;
    g_PortDriveId[2] = 2;
    HubConnect[2] = 1;
    DriveHandle h1, h2;
    ASSERT_EQ(OpenPortDrive(1, &h1, 1), 1);
    ASSERT_EQ(OpenPortDrive(2, &h2, 1), 1);
    EXPECT_EQ(Drive(1)->lockCalls, 1);
    EXPECT_EQ(Drive(1)->dismountCalls, 0);
    EXPECT_EQ(Drive(2)->dismountCalls, 1);
    EXPECT_EQ(ClosePortDrive(1, h1, 1), 1);
    EXPECT_EQ(ClosePortDrive(2, h2, 1), 1);
    EXPECT_EQ(Drive(1)->mountQueries, 0);
    EXPECT_EQ(Drive(1)->unlockCalls, 1);
    EXPECT_EQ(Drive(2)->mountQueries, 1);
    EXPECT_EQ(ClosePortDrive(1, kInvalidDriveHandle, 1), 0);

    g_PortDriveId[3] = 9;  // nothing there
    DriveHandle h3;
    EXPECT_EQ(OpenPortDrive(3, &h3, 0), 0);
    EXPECT_EQ(h3, kInvalidDriveHandle);
}

TEST_F(DriveHandleTest, FixedPortOpenUsesDiskNumberThenSlotPath) {
    g_ENABLESORTUSB = 1;
    RebuildDriveLetterTables();
    g_PortDiskNumber[1] = 3;
    g_PortDiskNumber[2] = -1;
    std::strcpy(g_FixedSlotPath[1], "\\\\?\\usbstor#disk#benchdisk2#{53f56307}");
    DriveHandle h;
    ASSERT_EQ(OpenPortDrive(1, &h, 0), 1);
    EXPECT_EQ(h->DeviceNumber(), 3);
    CloseDriveHandle(h);
    ASSERT_EQ(OpenPortDrive(2, &h, 0), 1);
    EXPECT_EQ(h->DeviceNumber(), 2);
    CloseDriveHandle(h);
}

TEST_F(DriveHandleTest, RetryingOpenGivesUpAfter22Tries) {
    DriveHandle h;
    const uint64_t start = clock_.TickMs();
    EXPECT_EQ(OpenDriveWithRetry(9, &h), 0);
    EXPECT_EQ(clock_.TickMs() - start, 22u * 1500u);

    // A drive that refuses two opens is taken on the third try, locked, and dismounted as it
    // answered as ours at its port's scan.
    g_PortDriveId[4] = 3;
    HubConnect[4] = 1;
    Drive(3)->FailOpens(2);
    const uint64_t second = clock_.TickMs();
    ASSERT_EQ(OpenDriveWithRetry(3, &h), 1);
    EXPECT_EQ(clock_.TickMs() - second, 2u * 1500u);
    EXPECT_EQ(Drive(3)->dismountCalls, 1);
    EXPECT_EQ(UnlockAndCloseDrive(h), 1);
    EXPECT_EQ(UnlockAndCloseDrive(kInvalidDriveHandle), 1);
}

// A disk that has not answered as ours (no port holds it as usable) is locked, never dismounted.
TEST_F(DriveHandleTest, RetryingOpenDismountsOnlyADiskThatAnswered) {
    g_PortDriveId[1] = 'E';  // found at the scan, not usable
    DriveHandle h;
    ASSERT_EQ(OpenDriveWithRetry('E', &h), 1);
    EXPECT_EQ(Drive(1)->lockCalls, 1);
    EXPECT_EQ(Drive(1)->dismountCalls, 0);
    UnlockAndCloseDrive(h);
    HubConnect[1] = 1;
    ASSERT_EQ(OpenDriveWithRetry('E', &h), 1);
    EXPECT_EQ(Drive(1)->dismountCalls, 1);
    UnlockAndCloseDrive(h);
}

// A backend that describes no disk (it names disks by number and letter only) and, when asked,
// refuses every volume lock (another program holds the disk exclusively).
class UndescribedStorage : public mptest::ForwardingStorage {
public:
    UndescribedStorage(mp::StorageSystem* inner, bool refuseLocks)
        : ForwardingStorage(inner), refuseLocks_(refuseLocks) {}
    bool DescribeDisk(int, mp::DiskDescription*) override { return false; }
    int locks = 0, dismounts = 0;

protected:
    std::unique_ptr<mp::StorageDevice> Wrap(std::unique_ptr<mp::StorageDevice> device) override {
        return std::make_unique<Device>(std::move(device), this);
    }

private:
    class Device : public mptest::ForwardingDevice {
    public:
        Device(std::unique_ptr<mp::StorageDevice> inner, UndescribedStorage* owner)
            : ForwardingDevice(std::move(inner)), owner_(owner) {}
        bool Lock() override {
            ++owner_->locks;
            return !owner_->refuseLocks_ && inner_->Lock();
        }
        bool Unlock() override { return !owner_->refuseLocks_ && inner_->Unlock(); }
        bool Dismount() override {
            ++owner_->dismounts;
            return owner_->refuseLocks_ || inner_->Dismount();
        }
        bool IsMounted() override { return !owner_->refuseLocks_ && inner_->IsMounted(); }
        bool Describe(mp::DiskDescription*) override { return false; }

    private:
        UndescribedStorage* owner_;
    };
    bool refuseLocks_;
};

// Letters move on some systems (on Linux the mounted and removable disks are lettered in name
// order): a port registered by its letter reaches only the disk the scan saw with it. Another
// disk that has the letter now is neither locked, dismounted nor sent anything, also when it
// takes the letter after a scan that found the letter gone. A backend that cannot describe its
// disks tells them apart by number.
TEST_F(DriveHandleTest, ALetterReachesOnlyTheDiskTheScanSaw) {
    for (const bool described : {true, false}) {
        SCOPED_TRACE(described ? "disks described" : "disks not described");
        LoadBench(
            "[DRIVE1]\nATTACH=DIRECT\nLETTER=D\n"
            "[DRIVE2]\nATTACH=DIRECT\nLETTER=E\n"
            "[DRIVE3]\nATTACH=DIRECT\nLETTER=D\nPRESENT=0\n");
        UndescribedStorage undescribed(bench_.get(), false);
        if (!described) SetDeviceStorage(&undescribed);
        RebuildDriveLetterTables();
        g_PortDriveId[1] = 'D';
        g_PortDiskNumber[1] = 1;
        HubConnect[1] = 1;
        DriveHandle h = kInvalidDriveHandle;
        ASSERT_EQ(OpenPortDrive(1, &h, 0), 1);  // the drive the scan registered
        CloseDriveHandle(h);

        // Drive 1 pulled and another disk arriving with its letter.
        bench_->Unplug(1);
        bench_->Plug(3);
        for (auto& d : {Drive(1), Drive(2), Drive(3)}) d->ClearCommands();
        EXPECT_EQ(OpenPortDrive(1, &h, 1), 0);
        EXPECT_EQ(h, kInvalidDriveHandle);
        EXPECT_EQ(OpenPortDrive(1, &h, 0), 0);
        EXPECT_EQ(GetHandleID('D'), kInvalidDriveHandle);
        EXPECT_EQ(OpenDriveById('D'), kInvalidDriveHandle);
        const uint64_t start = clock_.TickMs();
        EXPECT_EQ(OpenDriveWithRetry('D', &h), 0);
        EXPECT_EQ(clock_.TickMs() - start, 22u * 1500u);
        EXPECT_EQ(Drive(3)->lockCalls, 0);
        EXPECT_EQ(Drive(3)->dismountCalls, 0);
        for (const auto& c : Drive(3)->Commands())
            EXPECT_NE(c.direction, mp::DataDirection::kOut) << int(c.cdb[0]);

        // The next scan sees the new disk with the letter: from then on the letter is that disk.
        RebuildDriveLetterTables();
        ASSERT_EQ(OpenPortDrive(1, &h, 1), 1);
        CloseDriveHandle(h);
        // The letter of a disk still present reaches it while the others come and go.
        g_PortDriveId[2] = 'E';
        HubConnect[2] = 1;
        ASSERT_EQ(OpenPortDrive(2, &h, 1), 1);
        EXPECT_EQ(Drive(2)->dismountCalls, 1);
        ClosePortDrive(2, h, 1);

        // Drive 3 pulled and a scan that finds no D: the letter still names drive 3, so drive 1
        // taking it afterwards is not reached.
        bench_->Unplug(3);
        RebuildDriveLetterTables();
        bench_->Plug(1);
        EXPECT_EQ(OpenPortDrive(1, &h, 0), 0);
        EXPECT_EQ(GetHandleID('D'), kInvalidDriveHandle);
        EXPECT_EQ(Drive(1)->lockCalls, 0);
        SetDeviceStorage(bench_.get());
        ClearPortDeviceTables();
    }
}

// A port's entry carries the disk its scan registered. When that drive has left and the
// operator's disk took its letter (or came under a number of its own), a rebuild of the tables
// (the LED fixture's lookup, a side page's scan) binds the letter and arms the numbers; the port
// still reaches nothing of it, and the retrying open by the letter gives up at once.
TEST_F(DriveHandleTest, APortReachesOnlyTheDiskItsScanRegistered) {
    const struct {
        const char* name;
        const char* bench;
    } rows[] = {
        {"its letter",
         "[DRIVE1]\nATTACH=DIRECT\nLETTER=D\n[DRIVE2]\nATTACH=USBDISK\nLETTER=D\n"
         "PRESENT=0\n"},
        {"its number", "[DRIVE1]\nATTACH=DIRECT\n[DRIVE2]\nATTACH=USBDISK\nPRESENT=0\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LoadBench(row.bench);
        ClearPortDeviceTables();
        RebuildDriveLetterTables();
        ASSERT_EQ(ScanSingleUsbDevice(1, 0, 1, nullptr), 1);
        bench_->Unplug(1);
        bench_->Plug(2);
        RebuildDriveLetterTables();
        Drive(2)->ClearCommands();
        DriveHandle h = kInvalidDriveHandle;
        EXPECT_EQ(OpenPortDrive(1, &h, 1), 0);
        EXPECT_EQ(OpenPortDrive(1, &h, 0), 0);
        const uint64_t start = clock_.TickMs();
        EXPECT_EQ(OpenDriveWithRetry(g_PortDriveId[1], &h), 0);
        // A number stays with its disk: the newcomer has another, and the port's number names
        // nothing (its retrying open waits out its tries).
        if (g_PortDriveId[1] >= 'C') {
            EXPECT_EQ(clock_.TickMs(), start);
        } else {
            EXPECT_NE(bench_->NumberOfDrive(2), g_PortDriveId[1]);
        }
        EXPECT_EQ(Drive(2)->lockCalls, 0);
        EXPECT_EQ(Drive(2)->dismountCalls, 0);
        EXPECT_TRUE(Drive(2)->Commands().empty());
    }
    ClearPortDeviceTables();
}

TEST_F(DriveHandleTest, ALockThatCannotBeTakenIsAFailedOpen) {
    UndescribedStorage refusing(bench_.get(), true);
    SetDeviceStorage(&refusing);
    g_PortDriveId[1] = 1;
    HubConnect[1] = 1;
    g_PortDriveId[2] = 3;  // not answered: locked only
    DriveHandle h = kInvalidDriveHandle;
    EXPECT_EQ(OpenPortDrive(1, &h, 1), 0);
    EXPECT_EQ(h, kInvalidDriveHandle);
    EXPECT_EQ(refusing.locks, 2);  // before and after the dismount
    EXPECT_EQ(refusing.dismounts, 1);
    EXPECT_EQ(OpenPortDrive(2, &h, 1), 0);
    EXPECT_EQ(refusing.locks, 3);
    EXPECT_EQ(refusing.dismounts, 1);
    const uint64_t start = clock_.TickMs();
    EXPECT_EQ(OpenDriveWithRetry(1, &h), 0);
    EXPECT_EQ(clock_.TickMs() - start, 22u * 1500u);
    // Without a lock the drive opens as before.
    ASSERT_EQ(OpenPortDrive(1, &h, 0), 1);
    CloseDriveHandle(h);
    SetDeviceStorage(bench_.get());
}

TEST_F(DriveHandleTest, LetterTablesRecordFirstOrEveryLetter) {
    RebuildDriveLetterTables();
    EXPECT_EQ(g_DiskLetter[1], 'E');
    EXPECT_EQ(g_DiskLetterList[1].letters[0], 'E');
    EXPECT_EQ(g_DiskLetterList[1].letters[1], 0xFF);
    EXPECT_EQ(g_DiskLetter[3], 3);  // no letter: its own number
    EXPECT_EQ(g_DiskLetter[2], 'K');
    EXPECT_EQ(g_SystemDiskNumber, 0);
    EXPECT_EQ(g_ProgramDiskNumber, 0);
    EXPECT_EQ(g_DiskLetterList[5].diskNumber, 5);

    g_ENABLEBARCODEWWN = 1;
    RebuildDriveLetterTables();
    EXPECT_EQ(g_DiskLetter[1], 'F');
    EXPECT_EQ(g_DiskLetterList[1].letters[0], 'E');
    EXPECT_EQ(g_DiskLetterList[1].letters[1], 'F');
    int number = 7;
    EXPECT_EQ(GetDiskNumberOfLetter('Q', &number), 0);
    EXPECT_EQ(number, -1);
}

TEST_F(DriveHandleTest, FreeLettersStartAtLAfterUsedOnesAndNeverRepeat) {
    RebuildDriveLetterTables();
    std::memcpy(g_NewDiskLetter, g_DiskLetter, sizeof(g_NewDiskLetter));
    g_PortDriveId[1] = 3;
    g_PortDiskNumber[1] = 3;
    g_PortDriveId[2] = 1;
    g_PortDiskNumber[2] = 1;
    g_PortDriveId[3] = 'E';
    g_PortDiskNumber[3] = 1;
    g_DiskLetterSlots[0][0] = 'L';  // recorded by a format step: never handed out
    AssignFreeDriveLetter(1);
    // K is in use by drive 2, L is reserved: M is the first free letter.
    EXPECT_EQ(g_NewDiskLetter[3], 'M');
    AssignFreeDriveLetter(2);  // the drive id is a number: it gets the next free letter
    EXPECT_EQ(g_NewDiskLetter[1], 'N');
    AssignFreeDriveLetter(3);  // the drive id is a letter: nothing to do
    EXPECT_EQ(g_NewDiskLetter[1], 'N');
    g_ENABLESORTUSB = 1;  // fixed-port mode looks at the new-letter table instead
    AssignFreeDriveLetter(3);
    EXPECT_EQ(g_NewDiskLetter[1], 'N');
}

}  // namespace
