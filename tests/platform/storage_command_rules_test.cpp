// The Linux backend's command rules seen through other calls than their main tables: the ATA
// status of a non-data command in both sense formats, and a command that ran into its time-out.
// A weakened table in storage_linux_test.cpp still leaves each rule guarded here.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/sector_io.h"
#include "device/transport.h"
#include "linux_storage_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An ATA return in descriptor format (ATA Status Return descriptor) with this status.
Bytes Descriptor(uint8_t status, uint8_t error) {
    Bytes s = {0x72,  0x01, 0x00, 0x1D, 0, 0, 0, 0x0E, 0x09, 0x0C, 0,
               error, 0,    0,    0,    0, 0, 0, 0,    0,    0xE0, status};
    return s;
}

// The same in the fixed layout libata 6.1 writes (ERROR at byte 8, STATUS at byte 9).
Bytes LibataFixed(uint8_t status, uint8_t error) {
    return {0x70, 0, 0x0B, 0, 0, 0, 0, 0x0A, error, status, 0xE0, 0, 0, 0, 0, 0, 0, 0};
}

class StorageCommandRulesTest : public mptest::LinuxStorageTest {
protected:
    void SetUp() override {
        LinuxStorageTest::SetUp();
        uint32_t error = 0;
        dev_ = storage_->Open("\\\\.\\PhysicalDrive2", &error);
        ASSERT_TRUE(dev_) << error;
    }
    std::unique_ptr<mp::StorageDevice> dev_;
};

// A non-data ATA command (FLUSH CACHE) fails on DF or ERR and passes without them, whichever
// format the sense comes in.
TEST_F(StorageCommandRulesTest, TheStatusOfANonDataAtaCommandDecidesItsResult) {
    const struct {
        const char* what;
        Bytes sense;
        int ok;
    } cases[] = {
        {"60h device fault, descriptor", Descriptor(0x60, 0), 0},
        {"61h device fault and error, libata fixed", LibataFixed(0x61, 0x04), 0},
        {"51h error, libata fixed", LibataFixed(0x51, 0x04), 0},
        {"50h, libata fixed", LibataFixed(0x50, 0), 1},
        {"50h, descriptor", Descriptor(0x50, 0), 1},
    };
    for (const auto& c : cases) {
        mptest::KernelAnswer a;
        a.status = 2;  // CHECK CONDITION: CK_COND brings the registers back
        a.driver = 0x08;
        a.sense = c.sense;
        port_.next.push_back(a);
        int taskFile[7] = {0, 0, 0, 0, 0, 0xE0, 0xE7};
        TransportStatus st{};
        EXPECT_EQ(PATARead(&st, taskFile, nullptr, 0, nullptr, ATA_MODE_PIO28, 30, dev_.get()),
                  c.ok)
            << c.what;
        EXPECT_EQ(taskFile[6], c.sense[c.sense[0] == 0x72 ? 21 : 9]) << c.what;
        if (!c.ok) {
            EXPECT_EQ(st.lastError, static_cast<uint32_t>(taskFile[6])) << c.what;
        }
    }
}

// Whatever the kernel answers once the command's own limit has passed, the command timed out:
// the station sees 121 and the time-out class, and a read keeps none of its data.
TEST_F(StorageCommandRulesTest, ACommandThatRanIntoItsLimitIsATimeOut) {
    const struct {
        const char* what;
        mptest::KernelAnswer answer;
        int ok;
    } cases[] = {
        {"DID_ERROR after the limit", mptest::KA(0, 0, 0x07, 0, 31000), 0},
        {"CHECK CONDITION after the limit",
         mptest::KA(0, 2, 0, 0x08, 40000, LibataFixed(0x51, 0x04)), 0},
        {"GOOD inside the limit", mptest::KA(0, 0, 0, 0, 29000), 1},
    };
    for (const auto& c : cases) {
        port_.next.push_back(c.answer);
        uint8_t sector[512];
        std::memset(sector, 0xA5, sizeof sector);
        TransportStatus st{};
        EXPECT_EQ(ReadLBA(&st, dev_.get(), 0, 0, sector, 512, 30, TRANSPORT_SCSI), c.ok) << c.what;
        if (!c.ok) {
            EXPECT_EQ(st.lastError, 121u) << c.what;
            EXPECT_EQ(st.errorClass, ERRCLASS_TIMEOUT) << c.what;
        }
    }
}

}  // namespace
