// PHY register access through the register window of a simulated drive: the command sectors
// byte by byte, the register file behind the window, the fields, and every step's failure.
#include "results/phy_modify.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "device/device_tables.h"
#include "device/vendor_commands.h"
#include "results/drive_messages.h"
#include "results/result_access.h"
#include "support/bench_fixture.h"

namespace {

class PhyModifyTest : public mptest::BenchTest {
protected:
    void UseDrive(const std::string& keys = "") {
        LoadBench("[DRIVE1]\nATTACH=DIRECT\n" + keys + "\n");
        HubConnect[1] = 1;
        g_PortDriveId[1] = 1;
        drive_ = Drive(1);
    }
    // The vendor commands of the window as the drive got them: the first 12 bytes of each
    // command sector (the rest must be zero), and for a write the payload its length names.
    std::vector<std::string> WindowCommands() {
        std::vector<std::string> lines;
        const auto records = drive_->Commands();
        for (size_t i = 0; i < records.size(); ++i) {
            const auto& d = records[i].data;
            if (d.size() != 512 || (d[0] != 0xF0 && d[0] != 0xF1) || (d[1] != 0x2A && d[1] != 0x2B))
                continue;
            std::string line;
            char hex[4];
            for (int b = 0; b < 12; ++b) {
                std::snprintf(hex, sizeof hex, "%02X ", d[b]);
                line += hex;
            }
            for (int b = 12; b < 512; ++b)
                if (d[b]) line += "(junk)";
            if (d[0] == 0xF1 && i + 1 < records.size()) {
                const auto& payload = records[i + 1].data;
                const size_t n = (d[6] << 8 | d[7]) + 1u;
                line += "| len " + std::to_string(payload.size()) + ":";
                for (size_t b = 0; b < n && b < payload.size(); ++b) {
                    std::snprintf(hex, sizeof hex, " %02X", payload[b]);
                    line += hex;
                }
                for (size_t b = n; b < payload.size(); ++b)
                    if (payload[b]) line += "(junk)";
            }
            lines.push_back(line);
        }
        return lines;
    }
    std::shared_ptr<sim::SimDrive> drive_;
};

TEST_F(PhyModifyTest, ReadAndWriteSendTheWindowCommandsByteForByte) {
    UseDrive("PHYREGS=A5=0005");
    uint16_t value = 0xFFFF;
    ASSERT_EQ(1, ReadPhyRegister(1, "00a5", &value));
    EXPECT_EQ(0x0005, value);
    const std::vector<std::string> read = {
        "F0 2A 50 00 00 00 00 00 00 00 00 02 ",
        "F1 2B 50 00 00 68 00 02 00 00 00 02 | len 1024: A5 00 18",
        "F1 2B 50 00 00 6A 00 00 00 00 00 02 | len 1024: 12",
        "F0 2A 50 00 00 00 00 00 00 00 00 02 ",
    };
    EXPECT_EQ(read, WindowCommands());
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("Read DRAM Success!", messages_.Entries()[0].text);
    EXPECT_EQ("", messages_.Entries()[0].caption);

    drive_->ClearCommands();
    messages_.Clear();
    ASSERT_EQ(1, WritePhyRegister(1, "00A5", "bEeF"));
    const std::vector<std::string> write = {
        "F0 2A 50 00 00 00 00 00 00 00 00 02 ",
        "F1 2B 50 00 00 68 00 02 00 00 00 02 | len 1024: A5 00 18",
        "F1 2B 50 00 00 68 00 02 00 00 00 02 | len 1024: EF BE 14",
        "F1 2B 50 00 00 6A 00 00 00 00 00 02 | len 1024: 11",
    };
    EXPECT_EQ(write, WindowCommands());
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("Access DRAM Success!", messages_.Entries()[0].text);

    // The round trip through the register file; "a5" names the same register.
    ASSERT_EQ(1, ReadPhyRegister(1, "a5", &value));
    EXPECT_EQ(0xBEEF, value);
    EXPECT_EQ(0xBEEF, drive_->PhyRegister(0x00A5));
    const auto log = drive_->PhyLog();
    ASSERT_EQ(3u, log.size());
    EXPECT_TRUE(log[1].write);
    EXPECT_EQ(0x00A5, log[1].reg);
    EXPECT_EQ(0xBEEF, log[1].value);
    // An empty value writes 0.
    ASSERT_EQ(1, WritePhyRegister(1, "A5", ""));
    EXPECT_EQ(0, drive_->PhyRegister(0x00A5));

    // The window takes only this layout: the newer builder's (address least significant
    // first) is refused and changes nothing.
    const uint8_t bytes[512] = {0xA5, 0x00, 0x18};
    WithDriveIdDrive(1, AccessTrigger::kButton, [&](const ResultDrive& d) {
        TransportStatus status{};
        EXPECT_EQ(
            0, WriteDeviceMemory(&status, d.handle, kPhyDataAddress, 2, bytes, 512, d.transport));
    });
    EXPECT_EQ(4u, drive_->PhyLog().size());
}

TEST_F(PhyModifyTest, FieldsAreUpToFourHexDigitsRightAligned) {
    struct Case {
        const char* text;
        bool ok;
        uint16_t value;
    } cases[] = {
        {"00A5", true, 0x00A5}, {"00a5", true, 0x00A5}, {"A5", true, 0x00A5}, {"5", true, 0x0005},
        {"", true, 0},          {"FFFF", true, 0xFFFF}, {"12345", false, 0},  {"0G12", false, 0},
        {" A5", false, 0},      {"-1", false, 0},
    };
    for (const auto& c : cases) {
        uint16_t v = 0x7777;
        EXPECT_EQ(c.ok, ParsePhyField(c.text, &v)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.value, v) << c.text;
        }
    }
}

TEST_F(PhyModifyTest, RefusedInputsSendNothing) {
    UseDrive();
    uint16_t value = 0x1234;
    EXPECT_EQ(0, ReadPhyRegister(1, "", &value));
    EXPECT_EQ(0, WritePhyRegister(1, "", "1234"));
    EXPECT_EQ(0, WritePhyRegister(1, "A5", "XYZ"));
    EXPECT_EQ(0, ReadPhyRegister(0, "A5", &value));
    EXPECT_TRUE(drive_->Commands().empty());
    const auto m = messages_.Entries();
    ASSERT_EQ(3u, m.size());
    EXPECT_EQ("Please input Address!!", m[0].text);
    EXPECT_EQ("Please input Address!!", m[1].text);
    EXPECT_EQ("Open Drive Fail !!", m[2].text);
}

TEST_F(PhyModifyTest, AFailingStepStopsWithOneMessageThenOneClose) {
    // Window commands: read 4 steps, write 4 steps; step n of each fails in turn.
    for (const bool write : {false, true}) {
        for (int step = 1; step <= 4; ++step) {
            UseDrive("PHYFAIL=" + std::to_string(step));
            mptest::CloseCountingSink sink(drive_, &messages_);
            sink.Clear();
            uint16_t value = 0;
            const int ok =
                write ? WritePhyRegister(1, "A5", "1") : ReadPhyRegister(1, "A5", &value);
            const std::string name = (write ? "write step " : "read step ") + std::to_string(step);
            EXPECT_EQ(0, ok) << name;
            ASSERT_EQ(1u, sink.entries.size()) << name;
            EXPECT_EQ("Access DRAM Fail!", sink.entries[0].text) << name;
            EXPECT_EQ(0, sink.entries[0].closesBefore) << name;
            EXPECT_EQ(1, sink.Closes()) << name;
            // The sequence stopped at the failing step.
            EXPECT_EQ(static_cast<size_t>(step), WindowCommands().size()) << name;
            EXPECT_EQ(0, drive_->PhyRegister(0xA5)) << name;
        }
    }
    // A refused command class fails the first step too.
    UseDrive("REJECT=2A");
    uint16_t value = 0;
    EXPECT_EQ(0, ReadPhyRegister(1, "A5", &value));
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("Access DRAM Fail!", messages_.Entries()[0].text);
}

}  // namespace
