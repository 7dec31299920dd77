// The 8-port RDT page's file names and save keys without a drive: every serial names a file
// inside the result folder, an empty one the port; no downloaded configuration, no key.
#include "results/eight_port_rdt.h"

#include <gtest/gtest.h>

#include "app/plc_link.h"
#include "platform/profile.h"
#include "support/station_fixture.h"

namespace {

class EightPortRdtFiles : public mptest::StationTest {};

TEST_F(EightPortRdtFiles, EverySerialNamesOneFileInsideTheFolder) {
    const struct {
        const char* serial;
        const char* file;
    } cases[] = {
        {"AB12 CD", "AB12"},
        {"../x y", ".._x"},
        {"", "SerialNumber__Port05"},
        {" lead", "SerialNumber__Port05"},  // cut at its first blank, nothing is left
        {"a\\b:c", "a_b_c"},
        {"12345678901234567890EXTRA", "12345678901234567890"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.file, EightPortFileSerial(c.serial, 5)) << c.serial;
        EXPECT_EQ(Home() + "/Log file/RDT/" + c.file + "_RDT.csv",
                  EightPortResultPath(false, EightPortFileSerial(c.serial, 5)));
    }
    EXPECT_EQ(Home() + "/Log file/LTS/x_LTS.csv", EightPortResultPath(true, "x"));
}

TEST_F(EightPortRdtFiles, SaveKeysNeedADownloadedConfiguration) {
    g_IniPathBuf[0] = 0;
    int rdt = 7, lts = 8;
    EXPECT_EQ(0, ReadEightPortSaveKeys(&rdt, &lts));
    EXPECT_EQ(7, rdt);
    EXPECT_EQ(8, lts);
    EXPECT_EQ(0, WriteEightPortSaveKey("SaveLTSResult", 1));

    const std::string ini = Put("Config/line.ini", "[TEST]\r\nSaveLTSResult=1\r\n");
    snprintf(g_IniPathBuf, sizeof g_IniPathBuf, "%s", ini.c_str());
    EXPECT_EQ(1, ReadEightPortSaveKeys(&rdt, &lts));
    EXPECT_EQ(0, rdt);
    EXPECT_EQ(1, lts);
    EXPECT_EQ(1, WriteEightPortSaveKey("SaveRDTResult", 1));
    EXPECT_EQ("[TEST]\r\nSaveLTSResult=1\r\nSaveRDTResult=1\r\n", Read("Config/line.ini"));
    g_IniPathBuf[0] = 0;
}

}  // namespace
