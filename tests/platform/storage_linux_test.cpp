#include "platform/storage_linux.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/drive_letters.h"
#include "device/sector_io.h"
#include "device/storage_backend.h"
#include "linux_storage_fixture.h"

namespace {

using mptest::Apply;
using mptest::AtaReturn;
using mptest::KA;
using mptest::KernelAnswer;
using mptest::LinuxStorageTest;
using mptest::ScriptedPort;

TEST(SgMapping, KernelResultsBecomeTheErrorsTheStationActsOn) {
    const std::vector<uint8_t> fixedCheck = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x24, 0};
    const std::vector<uint8_t> abortedFixed = {0x70, 0, 0x0B, 0, 0, 0, 0, 10, 0,
                                               0x40, 0, 0,    0, 0, 0, 0, 0,  0};
    struct Case {
        const char* what;
        KernelAnswer answer;
        bool callOk;
        uint32_t error;
        uint8_t status;
    } cases[] = {
        {"good", KA(0), true, 0, 0},
        {"ioctl ETIMEDOUT", KA(ETIMEDOUT), false, 121, 0},
        {"ioctl ENODEV", KA(ENODEV), false, 55, 0},
        {"ioctl ENXIO", KA(ENXIO), false, 55, 0},
        {"ioctl EPERM", KA(EPERM), false, 5, 0},
        {"ioctl EIO", KA(EIO), false, EIO, 0},
        {"DID_TIME_OUT", KA(0, 0, 0x03), false, 121, 0},
        {"DID_NO_CONNECT", KA(0, 0, 0x01), false, 55, 0},
        {"DID_BAD_TARGET", KA(0, 0, 0x04), false, 55, 0},
        {"DID_ERROR is retried", KA(0, 0, 0x07), false, 1117, 0},
        {"DID_ERROR after the limit", KA(0, 0, 0x07, 0, 30000), false, 121, 0},
        // libata after a 30 s limit: host 0, CHECK CONDITION, ABORTED COMMAND, 4.4 s of error
        // handling later; the same answer at once is the drive's own.
        {"CHECK CONDITION after the limit", KA(0, 2, 0, 0x08, 34400, abortedFixed), false, 121, 0},
        {"CHECK CONDITION inside the limit", KA(0, 2, 0, 0x08, 20, abortedFixed), true, 0, 2},
        {"GOOD at the limit", KA(0, 0, 0, 0, 30000), true, 0, 0},
        {"CHECK CONDITION", KA(0, 2, 0, 0x08, 1, fixedCheck), true, 0, 2},
        {"sense by driver byte only", KA(0, 0, 0, 0x08, 1, fixedCheck), true, 0, 2},
    };
    for (const auto& c : cases) {
        uint8_t sense[32];
        uint8_t cdb[6] = {};
        mp::ScsiRequest req;
        req.cdb = cdb;
        req.cdbLength = 6;
        sg_io_hdr_t h;
        mp::BuildSgRequest(req, sense, &h);
        Apply(c.answer, &h);
        mp::ScsiResult r;
        mp::MapSgResult(c.answer.err, h, 30, &r);
        EXPECT_EQ(r.callOk, c.callOk) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_EQ(r.scsiStatus, c.status) << c.what;
    }
}

TEST(SgMapping, BothSenseFormatsCarryTheAtaStatus) {
    const uint8_t fixed[18] = {0x70, 0, 0x01, 0x00, 0x50, 0, 0, 10, 0, 0, 0, 0, 0x00, 0x1D};
    const uint8_t desc[22] = {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 14, 0x09, 12,   0,
                              0x04, 0,    0,    0,    0, 0, 0, 0,  0,    0xE0, 0x51};
    const mp::SenseInfo a = mp::DecodeSense(fixed, sizeof(fixed));
    EXPECT_TRUE(a.ataValid);
    EXPECT_EQ(a.ataStatus, 0x50);
    EXPECT_EQ(a.senseKey, 1);
    const mp::SenseInfo b = mp::DecodeSense(desc, sizeof(desc));
    EXPECT_TRUE(b.ataValid);
    EXPECT_EQ(b.ataStatus, 0x51);
    EXPECT_EQ(b.ataError, 0x04);
    // Descriptor sense without an ATA descriptor, and truncated sense.
    const uint8_t plain[8] = {0x72, 0x05, 0x24, 0x00, 0, 0, 0, 0};
    EXPECT_FALSE(mp::DecodeSense(plain, 8).ataValid);
    EXPECT_EQ(mp::DecodeSense(plain, 8).senseKey, 5);
    EXPECT_FALSE(mp::DecodeSense(desc, 1).valid);
}

TEST(SgMapping, RequestsAndAtaPassThroughBuildCorrectly) {
    uint8_t data[512];
    uint8_t cdb[10] = {0x28};
    uint8_t sense[32];
    mp::ScsiRequest req;
    req.cdb = cdb;
    req.cdbLength = 10;
    req.direction = mp::DataDirection::kIn;
    req.data = data;
    req.length = 512;
    req.timeoutSeconds = 3000;
    sg_io_hdr_t h;
    mp::BuildSgRequest(req, sense, &h);
    EXPECT_EQ(h.dxfer_direction, SG_DXFER_FROM_DEV);
    EXPECT_EQ(h.timeout, 3000000u);
    EXPECT_EQ(h.cmd_len, 10);
    req.length = 0;
    mp::BuildSgRequest(req, sense, &h);
    EXPECT_EQ(h.dxfer_direction, SG_DXFER_NONE);

    mp::AtaRequest ata;
    ata.current[1] = 1;
    ata.current[2] = 0x11;
    ata.current[5] = 0xE0;
    ata.current[6] = 0x25;
    ata.previous[2] = 0x22;
    ata.ext48 = true;
    ata.dma = true;
    ata.direction = mp::DataDirection::kIn;
    ata.length = 512;
    uint8_t sat[16];
    mp::BuildSatAta16(ata, sat);
    EXPECT_EQ(sat[0], 0x85);
    EXPECT_EQ(sat[1], (6 << 1) | 1);        // DMA, EXTEND
    EXPECT_EQ(sat[2], 0x20 | 0x08 | 0x06);  // CK_COND, T_DIR in, BYT_BLOK, length in COUNT
    EXPECT_EQ(sat[6], 1);
    EXPECT_EQ(sat[7], 0x22);
    EXPECT_EQ(sat[8], 0x11);
    EXPECT_EQ(sat[14], 0x25);
    ata.length = 0;
    ata.ext48 = false;
    mp::BuildSatAta16(ata, sat);
    EXPECT_EQ(sat[1], 3 << 1);  // non-data
    EXPECT_EQ(sat[2], 0x20);
}

TEST_F(LinuxStorageTest, DisksAreNumberedInNameOrderAndLetteredLikeWindows) {
    const auto disks = storage_->Disks();
    ASSERT_EQ(disks.size(), 4u);
    EXPECT_EQ(disks[0].name, "sdb");
    EXPECT_EQ(disks[3].name, "sdaa");
    EXPECT_EQ(disks[0].letter, 'D');  // removable
    EXPECT_EQ(disks[1].letter, 'E');  // mounted
    EXPECT_EQ(disks[2].letter, 0);    // neither
    EXPECT_EQ(disks[3].letter, 'F');
    EXPECT_EQ(storage_->DeviceNumberOfPath("\\\\.\\E:"), 1);
    EXPECT_EQ(storage_->DeviceNumberOfPath("\\\\.\\PhysicalDrive3"), 3);
    EXPECT_EQ(storage_->DeviceNumberOfPath("\\\\.\\PhysicalDrive4"), -1);
    EXPECT_EQ(storage_->DriveTypeOfLetter('D'), mp::kDriveRemovable);
    EXPECT_EQ(storage_->DriveTypeOfLetter('Q'), mp::kDriveNoRootDir);
    uint32_t error = 0;
    EXPECT_FALSE(storage_->Open("\\\\.\\PhysicalDrive9", &error));
    EXPECT_EQ(error, 2u);
}

TEST_F(LinuxStorageTest, TheDiskHoldingTheSystemIsCAndNeverOpened) {
    struct stat st;
    ASSERT_EQ(stat("/", &st), 0);
    Put("sys/block/sde/removable", "0\n");
    Put("sys/block/sde/dev", "4095:900\n");
    Put("sys/block/sde/sde2/dev",
        std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)) + "\n");
    Put("dev/sde", "");
    const auto disks = storage_->Disks();
    ASSERT_EQ(disks.size(), 5u);
    EXPECT_EQ(disks[3].name, "sde");
    EXPECT_EQ(disks[3].letter, 'C');
    uint32_t error = 0;
    EXPECT_FALSE(storage_->Open("\\\\.\\C:", &error));
    EXPECT_EQ(error, 5u);
    EXPECT_FALSE(storage_->Open("\\\\.\\PhysicalDrive3", &error));
    EXPECT_EQ(error, 5u);
    EXPECT_TRUE(storage_->Open("\\\\.\\PhysicalDrive0", &error));
}

TEST(MountTable, EscapedFieldsAreUnescaped) {
    const struct {
        const char* raw;
        const char* plain;
    } cases[] = {
        {"/media/my\\040disk", "/media/my disk"},
        {"/mnt/a\\011b\\012c", "/mnt/a\tb\nc"},
        {"/mnt/back\\134slash", "/mnt/back\\slash"},
        {"/mnt/plain", "/mnt/plain"},
        {"/mnt/short\\04", "/mnt/short\\04"},  // not an escape: kept as it stands
        {"/mnt/x\\9zz", "/mnt/x\\9zz"},
    };
    for (const auto& c : cases) EXPECT_EQ(mp::UnescapeMountField(c.raw), c.plain) << c.raw;
}

TEST_F(LinuxStorageTest, MountPointsWithBlanksBelongToTheirDisk) {
    Put("mounts",
        "/dev/sdc1 /media/my\\040data ext4 rw 0 0\n/dev/sdd /mnt/tab\\011x vfat rw 0 0\n");
    const auto disks = storage_->Disks();
    ASSERT_EQ(disks.size(), 4u);
    EXPECT_EQ(disks[1].mountPoints, std::vector<std::string>{"/media/my data"});
    EXPECT_EQ(disks[2].mountPoints, std::vector<std::string>{"/mnt/tab\tx"});
    EXPECT_EQ(disks[2].letter, 'F');
}

// A loop device mounted from an image file counts for the disk that holds the file, and a file
// system through a stacked device is never unmounted by the disk's dismount. The file's own
// device decides, so this needs a test folder on a block device (the stacks themselves are
// tested on any machine in storage_stack_test.cpp).
TEST_F(LinuxStorageTest, ALoopDeviceCountsForTheDiskThatHoldsItsFile) {
    namespace fs = std::filesystem;
    const std::string home = DevOf(Home());
    ASSERT_FALSE(home.empty());
    if (home.compare(0, 2, "0:") == 0) GTEST_SKIP() << "the test folder has no block device";
    // The test folder's device: LVM on md RAID over sdb and sdc.
    fs::remove(Home() + "/sys/dev/block/" + home);
    Stacked("md0", "9:0", {"sdb", "sdc"});
    Stacked("dm-1", home, {"md0"});
    Put("disk.img", "");
    Stacked("loop0", "7:0", {});
    Put("sys/devices/virtual/block/loop0/loop/backing_file", Home() + "/disk.img\n");
    Put("mounts", "/dev/loop0 /media/img ext4 rw 0 0\n");
    Put("dev/loop0", "");
    for (const auto& d : storage_->Disks()) {
        const bool beneath = d.name == "sdb" || d.name == "sdc";
        EXPECT_EQ(d.mounted, beneath) << d.name;
        EXPECT_EQ(d.heldBelow, beneath) << d.name;
        EXPECT_TRUE(d.mountPoints.empty()) << d.name;
    }
}

// A number keeps naming the disk it was given to: after an unplug it answers "device gone",
// a new disk takes a number nobody holds, and a disk that really comes back keeps its own.
TEST_F(LinuxStorageTest, DriveNumbersKeepTheirDisk) {
    namespace fs = std::filesystem;
    Put("sys/block/sdc/device/vpd_pg80", std::string("\0\x80\0\x06", 4) + "SER-A1");
    Put("sys/block/sdd/device/vpd_pg80", std::string("\0\x80\0\x06", 4) + "SER-D1");
    Put("sys/block/sdd/diskseq", "7\n");
    EXPECT_EQ(NumberOf("sdb"), 0);
    EXPECT_EQ(NumberOf("sdc"), 1);
    EXPECT_EQ(NumberOf("sdd"), 2);
    EXPECT_EQ(NumberOf("sdaa"), 3);
    uint32_t error = 0;
    auto open = [&](int number) {
        return storage_->Open("\\\\.\\PhysicalDrive" + std::to_string(number), &error) != nullptr;
    };
    // Unplug sdc: its number is gone, the others stay.
    fs::rename(Home() + "/sys/block/sdc", Home() + "/gone-sdc");
    EXPECT_FALSE(open(1));
    EXPECT_EQ(error, 55u);
    EXPECT_EQ(storage_->DeviceNumberOfPath("\\\\.\\PhysicalDrive1"), -1);
    EXPECT_TRUE(open(2));
    EXPECT_FALSE(open(9));
    EXPECT_EQ(error, 2u);
    // A new disk takes the next free number, not the one sdc left.
    Disk("sde", "0", {});
    EXPECT_EQ(NumberOf("sde"), 4);
    // The same disk back in its place (same sysfs place, same serial) is number 1 again.
    fs::rename(Home() + "/gone-sdc", Home() + "/sys/block/sdc");
    EXPECT_EQ(NumberOf("sdc"), 1);
    // Another disk in that place under the same name (another serial) is a new disk.
    Put("sys/block/sdc/device/vpd_pg80", std::string("\0\x80\0\x06", 4) + "SER-B2");
    EXPECT_EQ(NumberOf("sdc"), 5);
    EXPECT_FALSE(open(1));
    EXPECT_EQ(error, 55u);
    // Where the kernel numbers its disks, a new sequence number is a new disk whatever the
    // serial says, and it is described as another disk: the same place and serial do not make
    // the same disk.
    mp::DiskDescription first, second;
    ASSERT_TRUE(storage_->DescribeDisk(2, &first));
    Put("sys/block/sdd/diskseq", "9\n");
    EXPECT_EQ(NumberOf("sdd"), 6);
    ASSERT_TRUE(storage_->DescribeDisk(6, &second));
    EXPECT_EQ(first.serial, second.serial);
    EXPECT_FALSE(mp::SameDisk(first, second));
    // Once every number the station addresses was given, a new disk takes the number whose
    // disk has been gone longest (sdc's first number went first).
    for (int i = 0; NumberOf("sdz") != 1 && i < 30; ++i) {
        fs::remove_all(Home() + "/sys/block/sdz");
        Disk("sdz", "0", {});
        Put("sys/block/sdz/diskseq", std::to_string(100 + i) + "\n");
        const int n = NumberOf("sdz");
        ASSERT_GE(n, 0);
        ASSERT_LT(n, static_cast<int>(mp::LinuxStorage::kStableNumbers));
    }
    EXPECT_EQ(NumberOf("sdz"), 1);
}

// A number given again (every number was given once) reaches only the disk the last scan saw
// under it: a port registered by it never reaches the new disk until a scan has seen that one.
TEST_F(LinuxStorageTest, ANumberGivenAgainReachesOnlyTheDiskTheScanSaw) {
    namespace fs = std::filesystem;
    SetDeviceStorage(storage_.get());
    ForgetDriveLetters();
    Put("sys/block/sdd/diskseq", "7\n");
    const int number = NumberOf("sdd");
    RebuildDriveLetterTables();  // the scan sees sdd under its number
    auto opens = [&] {
        DriveHandle h = OpenDriveById(static_cast<uint8_t>(number));
        CloseDriveHandle(h);
        return h != kInvalidDriveHandle;
    };
    EXPECT_TRUE(opens());
    // sdd leaves; new disks come until one is given its number.
    fs::rename(Home() + "/sys/block/sdd", Home() + "/gone-sdd");
    for (int i = 0; NumberOf("sdz") != number && i < 30; ++i) {
        fs::remove_all(Home() + "/sys/block/sdz");
        Disk("sdz", "0", {});
        Put("sys/block/sdz/diskseq", std::to_string(100 + i) + "\n");
    }
    ASSERT_EQ(NumberOf("sdz"), number);
    EXPECT_FALSE(opens());
    RebuildDriveLetterTables();  // a new scan sees sdz under it
    EXPECT_TRUE(opens());
    ForgetDriveLetters();
    SetDeviceStorage(nullptr);
}

TEST_F(LinuxStorageTest, CommandsGoThroughSgIoAndAtaStatusComesBack) {
    uint32_t error = 0;
    auto dev = storage_->Open("\\\\.\\PhysicalDrive2", &error);
    ASSERT_TRUE(dev) << error;
    // An ATA command answered the CK_COND way: CHECK CONDITION with the ATA return.
    port_.next.push_back(AtaReturn(0, 0x50));
    mp::AtaRequest ata;
    ata.current[6] = 0xE7;
    mp::AtaResult ar;
    dev->Ata(ata, &ar);
    EXPECT_TRUE(ar.callOk);
    EXPECT_EQ(ar.registers[6], 0x50);
    EXPECT_EQ(port_.cdbs.back()[0], 0x85);
    EXPECT_EQ(port_.directions.back(), SG_DXFER_NONE);

    // A pulled device: the ioctl fails with ENODEV.
    port_.next.push_back(KA(ENODEV));
    uint8_t cdb[6] = {};
    mp::ScsiRequest req;
    req.cdb = cdb;
    req.cdbLength = 6;
    mp::ScsiResult sr;
    dev->Scsi(req, &sr);
    EXPECT_FALSE(sr.callOk);
    EXPECT_EQ(sr.error, 55u);
    mp::StorageDescriptor d;
    ASSERT_TRUE(dev->QueryDescriptor(&d));
    EXPECT_EQ(d.busType, 11);
}

// ATA sector reads answered the way the kernel answered them (libata on AHCI, kernel 6.1, with
// the control page's D_SENSE off and on) and the way a bridge without pass-through answers.
TEST_F(LinuxStorageTest, AtaStatusDecidesTheSectorResultInBothSenseFormats) {
    using Bytes = std::vector<uint8_t>;
    const Bytes good = {0x72, 0x01, 0x00, 0x1D, 0, 0, 0, 0x0E, 0x09, 0x0C, 0,
                        0,    0,    0,    0,    1, 0, 0, 0,    0,    0xE0, 0x50};
    const Bytes pastEndDesc = {0x72, 0x0B, 0x00, 0x00, 0,    0, 0,    0x0E, 0x09, 0x0C, 0,
                               0x04, 0,    0x01, 0,    0x40, 0, 0x0D, 0,    0x03, 0xE0, 0x41};
    const Bytes pastEndFixed = {0x70, 0,    0x0B, 0, 0, 0, 0, 0x0A, 0x04,
                                0x41, 0xE0, 0x01, 0, 0, 0, 0, 0,    0x40};
    const Bytes drqFixed = {0x70, 0, 0x0B, 0, 0, 0, 0, 0x0A, 0, 0x58, 0xE0, 1, 0, 0, 0, 0, 0, 0};
    Bytes drqDesc = good;
    drqDesc[1] = 0x0B;
    drqDesc[3] = 0x00;
    drqDesc[21] = 0x58;
    Bytes errDesc = good;
    errDesc[11] = 0x04;
    errDesc[21] = 0x51;
    // The standard fixed layout (ERROR and STATUS in the information field) with DF set.
    const Bytes faultFixed = {0x70, 0, 0x01, 0x00, 0x70, 0xE0, 1, 0x0A, 0,
                              0,    0, 0,    0x00, 0x1D, 0,    0, 0,    0};
    const Bytes noPassThrough = {0x70, 0, 0x05, 0, 0, 0, 0, 0x0A, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        Bytes sense;
        uint8_t status;
        int resid;
        int ok;
        uint32_t lastError;
    } cases[] = {
        {"good, descriptor", good, 2, 0, 1, 0},
        {"GOOD status without a return", {}, 0, 0, 1, 0},
        {"41h past the end, descriptor", pastEndDesc, 2, 0, 0, 0x41},
        {"41h past the end, libata fixed", pastEndFixed, 2, 0, 0, 0x41},
        {"51h", errDesc, 2, 0, 0, 0x51},
        {"58h without ERR, fixed", drqFixed, 2, 0, 1, 0},
        {"58h without ERR, descriptor", drqDesc, 2, 0, 1, 0},
        {"70h device fault, standard fixed", faultFixed, 2, 0, 0, 0x70},
        {"no ATA pass-through (05/20)", noPassThrough, 2, 0, 0, 1117},
        {"short data-in", good, 2, 512, 0, 1117},
    };
    uint32_t error = 0;
    auto dev = storage_->Open("\\\\.\\PhysicalDrive2", &error);
    ASSERT_TRUE(dev) << error;
    for (const auto& c : cases) {
        for (const bool write : {false, true}) {
            KernelAnswer a;
            a.status = c.status;
            a.driver = c.status ? 0x08 : 0;
            a.sense = c.sense;
            a.resid = c.resid;
            port_.next.push_back(a);
            uint8_t sector[512];
            std::memset(sector, 0xA5, sizeof(sector));
            TransportStatus st{};
            const int ok = write ? WriteLBA(&st, dev.get(), 0, 0, sector, 512, 30, TRANSPORT_ATA)
                                 : ReadLBA(&st, dev.get(), 0, 0, sector, 512, 30, TRANSPORT_ATA);
            // A write sends all its data; the residual of data-in is what makes a read short.
            const int expectOk = write && c.resid ? 1 : c.ok;
            EXPECT_EQ(ok, expectOk) << c.what << (write ? " (write)" : " (read)");
            if (!expectOk) {
                EXPECT_EQ(st.lastError, c.lastError) << c.what;
            }
        }
    }
}

TEST_F(LinuxStorageTest, RefusedPermissionIsReportedOnce) {
    uint32_t error = 0;
    auto dev = storage_->Open("\\\\.\\D:", &error);
    ASSERT_TRUE(dev);
    port_.next.push_back(KA(EPERM));
    port_.next.push_back(KA(EPERM));
    uint8_t cdb[6] = {};
    mp::ScsiRequest req;
    req.cdb = cdb;
    req.cdbLength = 6;
    mp::ScsiResult sr;
    dev->Scsi(req, &sr);
    dev->Scsi(req, &sr);
    EXPECT_EQ(sr.error, 5u);
    int mentions = 0;
    for (const auto& l : debug_.Lines())
        if (l.find("CAP_SYS_RAWIO") != std::string::npos) ++mentions;
    EXPECT_LE(mentions, 1);  // once per process (an earlier test may have said it already)
}

}  // namespace

// What the format step re-identifies a disk number by, and what keeps it off a disk.
TEST_F(LinuxStorageTest, DisksAreDescribedByPlaceNodeVolumeAndUse) {
    mp::DiskDescription d;
    ASSERT_TRUE(storage_->DescribeDisk(1, &d));  // sdc, its partition mounted
    EXPECT_EQ(Home() + "/dev/sdc", d.node);
    EXPECT_EQ(Home() + "/dev/sdc1", d.volume);
    EXPECT_TRUE(d.mounted);
    EXPECT_FALSE(d.system);
    ASSERT_TRUE(storage_->DescribeDisk(2, &d));  // sdd: no partition, nothing mounted
    EXPECT_EQ(d.node, d.volume);
    EXPECT_FALSE(d.mounted);
    EXPECT_FALSE(storage_->DescribeDisk(7, &d));

    // An open handle describes the same disk as its number does, and no other.
    uint32_t error = 0;
    auto handle = storage_->Open("\\\\.\\PhysicalDrive2", &error);
    ASSERT_TRUE(handle);
    mp::DiskDescription opened, other;
    ASSERT_TRUE(handle->Describe(&opened));
    EXPECT_EQ(d.identity, opened.identity);
    EXPECT_EQ(d.node, opened.node);
    ASSERT_TRUE(storage_->DescribeDisk(3, &other));
    EXPECT_NE(other.identity, opened.identity);
}

// Letters follow name order over the mounted and removable disks, so they move: a port
// registered by its letter at the scan reaches its own disk only, never the one that has the
// letter after a mount was added or a lettered disk left.
TEST_F(LinuxStorageTest, APortsLetterNeverReachesTheDiskThatTookItAfterTheScan) {
    SetDeviceStorage(storage_.get());
    ForgetDriveLetters();
    ClearPortDeviceTables();
    RebuildDriveLetterTables();  // sdb D, sdc E, sdaa F
    auto registerPort = [](int port, char letter, int disk) {
        g_PortDriveId[port] = static_cast<uint8_t>(letter);
        g_PortDiskNumber[port] = disk;
        HubConnect[port] = 1;
    };
    registerPort(1, 'D', NumberOf("sdb"));
    registerPort(2, 'F', NumberOf("sdaa"));
    auto opens = [](int port) {
        DriveHandle h = kInvalidDriveHandle;
        const int ok = OpenPortDrive(port, &h, 0);
        CloseDriveHandle(h);
        return ok;
    };
    EXPECT_EQ(opens(1), 1);
    EXPECT_EQ(opens(2), 1);
    // A file system on sdd mounted after the scan: sdd is F now, sdaa G.
    Put("mounts", "/dev/sdc1 /media/data ext4 rw 0 0\n/dev/sdd /media/stick vfat rw 0 0\n");
    ASSERT_EQ(storage_->DeviceNumberOfPath("\\\\.\\F:"), NumberOf("sdd"));
    EXPECT_EQ(opens(2), 0);
    DriveHandle h = kInvalidDriveHandle;
    EXPECT_EQ(OpenPortDrive(2, &h, 1), 0);  // never locked, never dismounted
    EXPECT_EQ(OpenDriveWithRetry('F', &h), 0);
    EXPECT_EQ(opens(1), 1);
    // The lettered sdb leaves: sdc is D now.
    std::filesystem::rename(Home() + "/sys/block/sdb", Home() + "/gone-sdb");
    ASSERT_EQ(storage_->DeviceNumberOfPath("\\\\.\\D:"), NumberOf("sdc"));
    EXPECT_EQ(opens(1), 0);
    // A new scan registers what the letters name now.
    RebuildDriveLetterTables();
    registerPort(1, 'D', NumberOf("sdc"));
    EXPECT_EQ(opens(1), 1);
    ClearPortDeviceTables();
    ForgetDriveLetters();
    SetDeviceStorage(nullptr);
}

// Where a disk has neither a sequence number nor a serial, its USB device's serial decides, else
// its arrival: a USB address is new at every plug, and a disk with nothing to tell it by is the
// same disk only while it is seen without a break. A number never reaches a disk that arrived
// after it was given.
TEST_F(LinuxStorageTest, NumbersOfDisksWithoutSequenceNumberOrSerialKeepTheirDisk) {
    namespace fs = std::filesystem;
    // sdb sits on the USB device 1-2 (address 5); sdc has nothing that tells it apart.
    const std::string usb = "sys/devices/usb1/1-2";
    Put(usb + "/busnum", "1\n");
    Put(usb + "/devnum", "5\n");
    fs::create_directories(Home() + "/" + usb + "/1-2:1.0/host6/target6:0:0/6:0:0:0");
    fs::create_directory_symlink(Home() + "/" + usb + "/1-2:1.0/host6/target6:0:0/6:0:0:0",
                                 Home() + "/sys/block/sdb/device");
    const int usbNumber = NumberOf("sdb");
    const int plainNumber = NumberOf("sdc");
    uint32_t error = 0;
    auto gone = [&](int number) {
        return !storage_->Open("\\\\.\\PhysicalDrive" + std::to_string(number), &error) &&
               error == 55u;
    };
    // Seen again and again without a break: the same disks.
    EXPECT_EQ(NumberOf("sdb"), usbNumber);
    EXPECT_EQ(NumberOf("sdc"), plainNumber);
    // Another USB disk at the same port (a new address): a new disk.
    Put(usb + "/devnum", "6\n");
    EXPECT_NE(NumberOf("sdb"), usbNumber);
    EXPECT_TRUE(gone(usbNumber));
    // A USB serial does not outweigh the arrival: a bridge moved to another drive, or bridges
    // that all report one fixed serial, bring another disk under an equal USB serial.
    Put(usb + "/serial", "BRIDGE-1\n");
    const int bridged = NumberOf("sdb");
    EXPECT_EQ(NumberOf("sdb"), bridged);
    Put(usb + "/devnum", "7\n");
    EXPECT_NE(NumberOf("sdb"), bridged);
    EXPECT_TRUE(gone(bridged));
    // sdc gone for one look and back: it may be another disk, and is described as one.
    mp::DiskDescription before, after;
    ASSERT_TRUE(storage_->DescribeDisk(plainNumber, &before));
    fs::rename(Home() + "/sys/block/sdc", Home() + "/gone-sdc");
    EXPECT_TRUE(gone(plainNumber));
    fs::rename(Home() + "/gone-sdc", Home() + "/sys/block/sdc");
    const int back = NumberOf("sdc");
    EXPECT_NE(back, plainNumber);
    EXPECT_TRUE(gone(plainNumber));
    ASSERT_TRUE(storage_->DescribeDisk(back, &after));
    EXPECT_FALSE(mp::SameDisk(before, after));
}

// A serial decides only against a serial: a disk in a number's place that shows a serial where
// the number's disk had none, or none where it had one, is another disk, even when it was seen
// at every look.
TEST_F(LinuxStorageTest, ASerialNeverMatchesNoSerial) {
    const auto setSerial = [this](const std::string& serial) {
        const std::string page = Home() + "/sys/block/sdc/device/vpd_pg80";
        if (serial.empty())
            std::filesystem::remove(page);
        else
            Put("sys/block/sdc/device/vpd_pg80", std::string("\0\x80\0\x06", 4) + serial);
    };
    const struct {
        const char *before, *after;
        bool sameDisk;
    } cases[] = {
        {"SER-A1", "SER-A1", true},
        {"SER-A1", "SER-B2", false},
        {"SER-C3", "", false},
        {"", "SER-D4", false},
        {"", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.before << "' then '" << c.after << "'");
        setSerial(c.before);
        const int number = NumberOf("sdc");
        setSerial(c.after);
        EXPECT_EQ(NumberOf("sdc") == number, c.sameDisk);
    }
}

// Device-mapper or md over a disk or a partition, and an active swap area on it, hold the disk:
// the description says so, and the format step refuses it.
TEST_F(LinuxStorageTest, HoldersAndSwapAreasHoldTheirDisk) {
    Put("sys/block/sdd/holders/dm-3", "");
    Put("sys/block/sdc/sdc1/holders/md1", "");
    Put("sys/block/sdaa/sdaa2/dev", "4095:950\n");
    Put("swaps",
        "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
        "/dev/sdaa2                              partition\t1048572\t\t0\t\t-2\n"
        "/swapfile                               file\t\t1048572\t\t0\t\t-3\n");
    for (const auto& d : storage_->Disks()) {
        EXPECT_EQ(d.held, d.name != "sdb") << d.name;
        mp::DiskDescription described;
        ASSERT_TRUE(storage_->DescribeDisk(d.number, &described));
        EXPECT_EQ(described.held, d.held) << d.name;
    }
}

// Failures on the ATA pass-through carry the error class of their kind, as on the SCSI path.
TEST_F(LinuxStorageTest, AtaPassThroughFailuresCarryTheirErrorClass) {
    uint32_t error = 0;
    auto dev = storage_->Open("\\\\.\\PhysicalDrive2", &error);
    ASSERT_TRUE(dev) << error;
    const struct {
        const char* what;
        KernelAnswer answer;
        uint32_t lastError;
        int32_t errorClass;
    } cases[] = {
        {"time-out", KA(ETIMEDOUT), 121, ERRCLASS_TIMEOUT},
        {"device gone", KA(ENODEV), 55, ERRCLASS_NO_DEVICE},
        {"DID_ERROR", KA(0, 0, 0x07), 1117, ERRCLASS_OTHER},
        {"ERR in the status", AtaReturn(0x04, 0x51), 0x51, ERRCLASS_OTHER},
    };
    for (const auto& c : cases) {
        port_.next.push_back(c.answer);
        uint8_t sector[512];
        TransportStatus st{};
        EXPECT_EQ(ReadLBA(&st, dev.get(), 0, 0, sector, 512, 30, TRANSPORT_ATA), 0) << c.what;
        EXPECT_EQ(st.lastError, c.lastError) << c.what;
        EXPECT_EQ(st.errorClass, c.errorClass) << c.what;
    }
}
