// The "Only Update CID/Identify" tab with real widgets over simulated drives that run their
// ISP: a manual run that rewrites the identity of three drives, the serial keys kept in
// default.ini, the auto test with drives inserted one after another, sixteen jobs at once, a
// hostile vendor-specific name, a wrong controller package and the serial-rule controls.
#include "tools/ui/update_cid_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "app/page_globals.h"
#include "controls/color_list_ctrl.h"
#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/drive_use.h"
#include "device/legacy_transport.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "legacy/legacy_steps.h"
#include "sim/firmware_pieces.h"
#include "support/engine_harness.h"
#include "support/side_page_bench.h"
#include "support/ui/find_widget.h"
#include "support/ui/pump.h"
#include "support/ui/screenshots.h"
#include "support/ui/text_fit.h"

namespace {

using mptest::Child;

constexpr int kWaitMs = 120000;

// An ATA text as the IDENTIFY page holds it: padded, pairs swapped.
std::string AtaText(const std::string& text, size_t width, char pad) {
    std::string s = text + std::string(width - text.size(), pad);
    for (size_t i = 0; i + 1 < width; i += 2) std::swap(s[i], s[i + 1]);
    return s;
}

// Drives 1..n on the test board at ports 1..n, lettered D.., running the older controller's
// ISP under the signature the scan accepts; drives listed in absent start unplugged, drive
// otherMaker carries another maker's flash.
std::string IspBench(int n, const std::set<int>& absent = {}, int otherMaker = 0) {
    std::string text;
    for (int p = 1; p <= n; ++p) {
        text += "[DRIVE" + std::to_string(p) + "]\nATTACH=BOARD\nPORT=" + std::to_string(p) +
                "\nLETTER=" + static_cast<char>('C' + p) +
                "\nSIGNATURE=TY7300\nOLDERCONTROLLER=1\nSTAGE=ISP\nCAPACITY=1048576\n"
                "BADBLOCKS=7\nFLASHID=" +
                (p == otherMaker ? "EC 3C A9 03 7E 00" : "98 3C 98 B3 76 F2") + "\n";
        if (absent.count(p)) text += "PRESENT=0\n";
    }
    return text;
}

class UpdateCidPage : public mptest::SidePageBenchTest {
protected:
    void SetUp() override {
        SidePageBenchTest::SetUp();
        Put("RAR_UD/Setting.set",
            "[CONTROLLER]\nICVersion=TY6395EN\n[OPTION]\n"
            "MainPageOnlyUpdateCID_Identify_ShowCID=1\n");
        Put("default.ini", "[TEST]\nKeepLastSNSetting=1\n");
        g_ENABLEAUTOTEST = 0;
    }
    void TearDown() override {
        g_ENABLEAUTOTEST = 0;
        g_SN16 = 0;
        for (int p = 0; p <= kMaxPorts; ++p) {
            HubConnect[p] = 0;
            g_PortDeviceFound[p] = 0;
            g_PortDriveId[p] = 0xFF;
        }
        g_AttachKind = 0;
        g_BridgeIoMode = 0;
        SidePageBenchTest::TearDown();
    }
    std::unique_ptr<OnlyUpdateCIDIdentifyPageWidget> MakePage() {
        auto page = std::make_unique<OnlyUpdateCIDIdentifyPageWidget>();
        page->resize(1400, 900);
        page->show();
        return page;
    }
    template <class T = QWidget>
    static T* W(QWidget& page, const char* name) {
        return Child<T>(page, name);
    }
    // The operator fills the identity, the serial rule (length 12) and the CID bytes and ticks
    // every update option.
    static void FillFields(QWidget& page, const char* begin = "AB1234567891",
                           const char* end = "AB1234567999") {
        auto* length = W<QComboBox>(page, "idc1136");
        length->setCurrentIndex(2);
        emit length->activated(2);
        W<QLineEdit>(page, "idc1355")->setText("TYX NEW MODEL");
        W<QLineEdit>(page, "idc1384")->setText("LINE 7 VENDOR");
        W<QLineEdit>(page, "idc1439")->setText("NEWFW1");
        W<QLineEdit>(page, "idc1385")->setText(begin);
        W<QLineEdit>(page, "idc1386")->setText(end);
        W<QLineEdit>(page, "idc1387")->setText("AB##########");
        for (int id = 1069; id <= 1073; ++id) {
            auto* box = W<QCheckBox>(page, ("idc" + std::to_string(id)).c_str());
            if (!box->isChecked()) box->click();
        }
        for (int b = 0; b < 128; ++b) {
            const int id = b < 0x40 ? 1941 + b : b < 0x70 ? 2029 + b - 0x40 : 2078 + b - 0x70;
            W<QLineEdit>(page, ("idc" + std::to_string(id)).c_str())
                ->setText(QStringLiteral("%1").arg(b ^ 0x5A, 2, 16, QChar('0')).toUpper());
        }
    }
    static std::string Cell(OnlyUpdateCIDIdentifyPageWidget& page, int port, int column) {
        page.List()->FlushPending();
        auto* item = page.List()->item(port - 1, column);
        return item ? item->text().toStdString() : std::string();
    }
    // The drive's IDENTIFY page as the older command F0 3F reads it now.
    std::vector<uint8_t> ReadIdentify(int port) {
        DriveHandle h = kInvalidDriveHandle;
        EXPECT_EQ(1, OpenPortDrive(port, &h, 0));
        std::vector<uint8_t> table(512);
        uint8_t block[16] = {0xF0, 0x3F};
        block[11] = 1;
        EXPECT_EQ(
            1, SCSICommandReadByHandle(0, nullptr, nullptr, 0, 0, 0, h, table.data(), 512, block));
        CloseDriveHandle(h);
        return table;
    }
    void ExpectNewIdentity(int port, const std::string& serial) {
        SCOPED_TRACE(port);
        const std::vector<uint8_t> id = ReadIdentify(port);
        const auto at = [&](size_t offset, size_t length) {
            return std::string(id.begin() + offset, id.begin() + offset + length);
        };
        EXPECT_EQ(AtaText(serial, 20, ' '), at(20, 20));
        EXPECT_EQ(AtaText("NEWFW1", 8, ' '), at(46, 8));
        EXPECT_EQ(AtaText("TYX NEW MODEL", 40, ' '), at(54, 40));
        EXPECT_EQ(AtaText("LINE 7 VENDOR ", 62, '\0'), at(258, 62));
        const std::vector<uint8_t> image = Drive(port)->LegacyBootedImage();
        ASSERT_GE(image.size(), 512u);
        for (int b = 0; b < 128; ++b) EXPECT_EQ(b ^ 0x5A, image[384 + b]) << b;
    }
    // Waits until the manual run ends and lets the end-of-run timer restore the page.
    static void FinishManualRun(OnlyUpdateCIDIdentifyPageWidget& page) {
        ASSERT_TRUE(mptest::PumpUntil([] { return g_MpRunActive == 0; }, kWaitMs))
            << "the manual run did not end";
        page.Holder().OnTimer(kUpdateCidManualTimer);
        QCoreApplication::processEvents();
    }
    // Pumps with the auto test's one-second timer handled on every round, until done().
    static bool PumpAuto(OnlyUpdateCIDIdentifyPageWidget& page, const std::function<bool()>& done) {
        return mptest::PumpUntil(
            [&] {
                if (page.Holder().AutoTestRunning || page.Holder().Stopping())
                    page.Holder().OnTimer(kUpdateCidAutoTimer);
                return done();
            },
            kWaitMs);
    }
};

TEST_F(UpdateCidPage, ManualRunRewritesThreeDrivesAndKeepsTheSerialKeys) {
    LoadBench(IspBench(3));
    auto page = MakePage();
    ASSERT_EQ(1, page->Initialised());
    QTest::mouseClick(W<QPushButton>(*page, "idc1937"), Qt::LeftButton);
    for (int p = 1; p <= 3; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ("Ready", Cell(*page, p, COL_STATUS));
        EXPECT_EQ("512 MB", Cell(*page, p, COL_CAPACITY));
        EXPECT_EQ("7", Cell(*page, p, COL_BADBLOCK));
        EXPECT_EQ("TOSHIBA (SLC)", Cell(*page, p, COL_FLASH));
    }
    EXPECT_EQ("Scan Drive", W<QPushButton>(*page, "idc1937")->text().toStdString());
    // The first drive's CID block fills the grid (the generator's image starts with zeros
    // there, the drive's own bytes).
    const std::vector<uint8_t> before = Drive(1)->LegacyBootedImage();
    EXPECT_EQ(QStringLiteral("%1").arg(before[384], 2, 16, QChar('0')).toUpper(),
              W<QLineEdit>(*page, "idc1941")->text());

    FillFields(*page);
    QTest::mouseClick(W<QPushButton>(*page, "idc1936"), Qt::LeftButton);
    EXPECT_EQ("STOP", W<QPushButton>(*page, "idc1936")->text().toStdString());
    EXPECT_FALSE(W<QPushButton>(*page, "idc1937")->isEnabled());
    FinishManualRun(*page);
    EXPECT_TRUE(messages_.Entries().empty());
    for (int p = 1; p <= 3; ++p) {
        EXPECT_EQ("Update Success!", Cell(*page, p, COL_STATUS));
        ExpectNewIdentity(p, "AB123456789" + std::to_string(p));
    }
    EXPECT_EQ("AB1234567894", W<QLineEdit>(*page, "idc1385")->text().toStdString());
    EXPECT_EQ("START", W<QPushButton>(*page, "idc1936")->text().toStdString());
    EXPECT_TRUE(W<QPushButton>(*page, "idc1937")->isEnabled());
    // "Keep SN Setting": the counter and the rule in the station's key order.
    std::string golden;
    {
        std::ifstream in(mptest::SourceFolder() + "/tests/tools/golden/update_cid_default.ini",
                         std::ios::binary);
        golden.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(golden, Read("default.ini"));
    page->List()->FlushPending();
    mptest::SaveScreenshot(*page, "update_cid_after_manual_run");
    mptest::ExpectTextsFit(*page);
    mptest::ExpectCellsFit(*page->List());
    mptest::ExpectListUsesItsWidth(*page->List());
    mptest::ExpectHeadersFit(*page->List());
    mptest::ExpectRowsHoldTheirFont(*page->List());
}

TEST_F(UpdateCidPage, AutoTestUpdatesDrivesAsTheyArriveAndStopStartsNoNewJob) {
    LoadBench(IspBench(3, {2, 3}));
    auto page = MakePage();
    W<QCheckBox>(*page, "idc1359")->click();
    EXPECT_EQ(1, g_ENABLEAUTOTEST);
    FillFields(*page);
    QTest::mouseClick(W<QPushButton>(*page, "idc1936"), Qt::LeftButton);
    ASSERT_EQ(1, page->Holder().AutoTestRunning.load());
    EXPECT_EQ("STOP", W<QPushButton>(*page, "idc1936")->text().toStdString());

    // Count once the job has ended (the status shows before its last commands).
    ASSERT_TRUE(PumpAuto(*page, [&] {
        return Cell(*page, 1, COL_STATUS) == "Update Success!" &&
               page->Holder().PortSlot[1].state == 2;
    })) << Cell(*page, 1, COL_STATUS);
    // The drive stays: its port runs no second job.
    const uint64_t firstCommands = Drive(1)->LegacyCommandCount();
    Drive(2)->SetPresent(true);
    // Started (on a loaded machine the job may already have finished when the pump looks).
    ASSERT_TRUE(PumpAuto(*page, [&] { return page->Holder().PortSlot[2].state != 0; }));
    // STOP while the second drive's job runs: it finishes, and no later drive gets a job.
    QTest::mouseClick(W<QPushButton>(*page, "idc1936"), Qt::LeftButton);
    EXPECT_EQ(0, page->Holder().AutoTestRunning.load());
    EXPECT_EQ("START", W<QPushButton>(*page, "idc1936")->text().toStdString());
    ASSERT_TRUE(
        mptest::PumpUntil([&] { return Cell(*page, 2, COL_STATUS) == "Update Success!"; }, kWaitMs))
        << Cell(*page, 2, COL_STATUS);
    // Once the page is idle again (its last scan pass has ended too), a drive inserted gets
    // nothing.
    ASSERT_TRUE(PumpAuto(
        *page, [&] { return page->Holder().LiveThreads() == 0 && !page->Holder().Stopping(); }));
    Drive(3)->SetPresent(true);
    QTest::qWait(50);
    EXPECT_EQ(0u, Drive(3)->LegacyCommandCount());
    // The auto scan's probe of the idle drive reads its flash ID (a few commands); a second
    // job would send a whole job's worth again.
    EXPECT_LT(Drive(1)->LegacyCommandCount() - firstCommands, firstCommands / 2);
    ExpectNewIdentity(1, "AB1234567891");
    ExpectNewIdentity(2, "AB1234567892");
    EXPECT_EQ("512 M", Cell(*page, 2, COL_CAPACITY));
    EXPECT_EQ("AB1234567893", W<QLineEdit>(*page, "idc1385")->text().toStdString());
    EXPECT_TRUE(messages_.Entries().empty());
}

// Two makers: the manual scan names the first drive's on every row, the auto scan each
// drive's own; the engine then fails the drive whose flash differs from the first one's.
TEST_F(UpdateCidPage, FlashMakerOfTheManualAndTheAutoScan) {
    LoadBench(IspBench(2, {}, 2));
    auto page = MakePage();
    QTest::mouseClick(W<QPushButton>(*page, "idc1937"), Qt::LeftButton);
    EXPECT_EQ("TOSHIBA (SLC)", Cell(*page, 1, COL_FLASH));
    EXPECT_EQ("TOSHIBA (SLC)", Cell(*page, 2, COL_FLASH));
    W<QCheckBox>(*page, "idc1359")->click();
    FillFields(*page);
    QTest::mouseClick(W<QPushButton>(*page, "idc1936"), Qt::LeftButton);
    ASSERT_TRUE(PumpAuto(*page, [&] {
        return page->Holder().PortSlot[1].state == 2 && page->Holder().PortSlot[2].state == 2;
    }));
    QTest::mouseClick(W<QPushButton>(*page, "idc1936"), Qt::LeftButton);  // STOP
    ASSERT_TRUE(mptest::PumpUntil([&] { return page->Holder().LiveThreads() == 0; }, kWaitMs));
    EXPECT_EQ("TOSHIBA (SLC)", Cell(*page, 1, COL_FLASH));
    EXPECT_EQ("SAMSUNG (SLC)", Cell(*page, 2, COL_FLASH));
    EXPECT_EQ("Update Success!", Cell(*page, 1, COL_STATUS));
    EXPECT_EQ("Read FlashID Fail(02)", Cell(*page, 2, COL_STATUS));
    page->List()->FlushPending();
    mptest::ExpectCellsFit(*page->List());
    mptest::SaveScreenshot(*page, "update_cid_after_failed_run");
}

// Sixteen drives found by one pass start sixteen jobs together while the auto scan goes on
// beside them: each takes its own serial and the counter moves on by sixteen.
TEST_F(UpdateCidPage, SixteenAutoJobsTakeSixteenSerials) {
    LoadBench(IspBench(16));
    auto page = MakePage();
    W<QCheckBox>(*page, "idc1359")->click();
    FillFields(*page, "AB1234567001", "AB1234567999");
    QTest::mouseClick(W<QPushButton>(*page, "idc1936"), Qt::LeftButton);
    const auto allDone = [&] {
        for (int p = 1; p <= 16; ++p)
            if (page->Holder().PortSlot[p].state != 2) return false;
        return true;
    };
    ASSERT_TRUE(PumpAuto(*page, allDone)) << "not every job ended";
    QTest::mouseClick(W<QPushButton>(*page, "idc1936"), Qt::LeftButton);  // STOP
    ASSERT_TRUE(mptest::PumpUntil([&] { return page->Holder().LiveThreads() == 0; }, kWaitMs));
    std::set<std::string> serials;
    for (int p = 1; p <= 16; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ("Update Success!", Cell(*page, p, COL_STATUS));
        const std::vector<uint8_t> id = ReadIdentify(p);
        std::string serial(id.begin() + 20, id.begin() + 40);
        for (size_t i = 0; i + 1 < serial.size(); i += 2) std::swap(serial[i], serial[i + 1]);
        serials.insert(serial);
    }
    EXPECT_EQ(16u, serials.size());
    EXPECT_EQ(*serials.begin(), std::string("AB1234567001") + std::string(8, ' '));
    EXPECT_EQ(*serials.rbegin(), std::string("AB1234567016") + std::string(8, ' '));
    EXPECT_EQ("AB1234567017", page->Holder().CurrentSerialText());
}

TEST_F(UpdateCidPage, CidGridFollowsTheSwitch) {
    for (int show : {1, 0}) {
        SCOPED_TRACE(show);
        Put("RAR_UD/Setting.set",
            "[CONTROLLER]\nICVersion=TY6395EN\n[OPTION]\nMainPageOnlyUpdateCID_Identify_ShowCID=" +
                std::to_string(show) + "\n");
        auto page = MakePage();
        EXPECT_EQ(show == 1, W<QGroupBox>(*page, "idc2005")->isVisible());
        EXPECT_EQ(show == 1, W<QCheckBox>(*page, "idc1073")->isVisible());
        EXPECT_EQ(show == 1, W<QLineEdit>(*page, "idc2093")->isVisible());
        EXPECT_EQ(QStringLiteral("00"), W<QLineEdit>(*page, "idc2093")->text());
        // Only hexadecimal digits reach a CID byte: "ZZ" and the sign of "-1" are not taken.
        QLineEdit* byte0 = W<QLineEdit>(*page, "idc1941");
        const std::pair<const char*, const char*> typing[] = {
            {"ZZ", ""}, {"-1", "1"}, {"a5F", "a5"}, {"7g", "7"}};
        for (const auto& [typed, shown] : typing) {
            byte0->clear();
            QTest::keyClicks(byte0, typed);
            EXPECT_EQ(QString::fromLatin1(shown), byte0->text()) << typed;
        }
        EXPECT_EQ(QStringLiteral("0x70"), W<QLabel>(*page, "idc2077")->text());
        EXPECT_EQ(10, page->List()->columnCount());
        EXPECT_EQ(16, page->List()->rowCount());
        if (show) mptest::SaveScreenshot(*page, "update_cid_cid_grid");
    }
}

TEST_F(UpdateCidPage, WrongPackageDisablesEveryControl) {
    Put("RAR_UD/Setting.set", "[CONTROLLER]\nICVersion=TY4810EN\n");
    auto page = MakePage();
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("This package is not TY6395EN's package, please check it.",
              messages_.Entries()[0].text);
    EXPECT_EQ("ERROR", messages_.Entries()[0].caption);
    EXPECT_EQ(0, page->Initialised());
    EXPECT_EQ(0, page->List()->rowCount());
    for (QWidget* w : page->findChildren<QWidget*>())
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    QTest::mouseClick(W<QPushButton>(*page, "idc1936"), Qt::LeftButton);
    EXPECT_EQ(0, g_MpRunActive.load());
    EXPECT_EQ(1u, messages_.Entries().size());
}

TEST_F(UpdateCidPage, SerialRuleControls) {
    auto page = MakePage();
    FillFields(*page);
    auto* end = W<QLineEdit>(*page, "idc1386");
    auto* begin = W<QLineEdit>(*page, "idc1385");
    // The operator leaves an edit.
    const auto leave = [](QLineEdit* edit) {
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(edit, &out);
    };
    // START collects the begin serial; an end typed equal to it is fixed when it loses focus.
    page->Holder().CollectFields(page->ReadFields());
    end->setText("AB1234567891");
    leave(end);
    EXPECT_EQ(QStringLiteral("AB1234567999"), end->text());
    g_SN16 = 1;
    end->setText("AB1234567891");
    leave(end);
    EXPECT_EQ(QStringLiteral("AB1234567FFF"), end->text());
    g_SN16 = 0;
    // A begin serial typed but not collected leaves an equal end alone.
    begin->setText("AB5555555555");
    end->setText("AB5555555555");
    leave(begin);
    EXPECT_EQ(QStringLiteral("AB5555555555"), end->text());

    // Length 12 with a 10-character mask: the stored mask is padded to 13.
    W<QLineEdit>(*page, "idc1387")->setText("AB########");
    auto* length = W<QComboBox>(*page, "idc1136");
    emit length->activated(2);
    EXPECT_STREQ("AB###########", g_SERIALMASK);
    EXPECT_EQ(QStringLiteral("12 Bytes"), W<QComboBox>(*page, "idc1672")->itemText(0));
    EXPECT_EQ(QStringLiteral("12"), W<QLabel>(*page, "idc1169")->text());

    // The method list enables the length list only for counting.
    auto* method = W<QComboBox>(*page, "idc1672");
    method->setCurrentIndex(4);
    emit method->activated(4);
    EXPECT_FALSE(length->isEnabled());
    method->setCurrentIndex(0);
    emit method->activated(0);
    EXPECT_TRUE(length->isEnabled());

    // "Mask Start Pos" typed as 35 shows 20.
    W<QCheckBox>(*page, "idc1048")->click();
    auto* start = W<QLineEdit>(*page, "idc1137");
    start->clear();
    QTest::keyClicks(start, "35");
    EXPECT_EQ(QStringLiteral("20"), start->text());
    EXPECT_EQ(20, g_AUTODATESTART);

    // "Keep SN Setting" off keeps the values; on loads the keys at once.
    Put("default.ini", "[TEST]\nKeepLastSNSetting=0\nSNLEN=14\nSERIALBEGIN=ZZ000000000001\n");
    auto* keep = W<QCheckBox>(*page, "idc1939");
    if (keep->isChecked()) keep->click();
    EXPECT_EQ(12, g_SNLEN);
    keep->click();
    EXPECT_EQ(14, g_SNLEN);
    EXPECT_EQ(QStringLiteral("ZZ000000000001"), begin->text());
    EXPECT_EQ(4, W<QComboBox>(*page, "idc1136")->currentIndex());
}

// An engine whose update step holds until the test lets it go: a job still running when the
// operator acts.
std::atomic<int> g_heldUpdates{0};
std::atomic<bool> g_releaseUpdates{false};
int HeldUpdate(TY6395Test* t) {
    ++g_heldUpdates;
    while (!g_releaseUpdates) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return t->UpdateISP();
}
const LegacySteps& HeldSteps() {
    static const LegacySteps steps = [] {
        LegacySteps s = DefaultLegacySteps();
        s.updateISP = HeldUpdate;
        return s;
    }();
    return steps;
}
// Lets every held update go at the end of a test, passed or failed.
struct ReleaseHeldUpdates {
    ReleaseHeldUpdates() {
        g_heldUpdates = 0;
        g_releaseUpdates = false;
    }
    ~ReleaseHeldUpdates() { g_releaseUpdates = true; }
};

// STOP while a drive's job runs: the page stays busy until the job has ended, so neither a
// scan nor a second START reaches the drive beside its running update.
TEST_F(UpdateCidPage, StopKeepsScanAndStartDisabledUntilTheJobsHaveEnded) {
    ReleaseHeldUpdates release;
    LoadBench(IspBench(1));
    auto page = MakePage();
    page->Holder().EngineSteps = &HeldSteps();
    W<QCheckBox>(*page, "idc1359")->click();
    FillFields(*page);
    auto* start = W<QPushButton>(*page, "idc1936");
    auto* scan = W<QPushButton>(*page, "idc1937");
    QTest::mouseClick(start, Qt::LeftButton);
    ASSERT_TRUE(PumpAuto(*page, [&] { return g_heldUpdates == 1; })) << "no job started";
    // The auto test owns every port, as drives come and go.
    EXPECT_TRUE(PortHeldByRun(1));
    EXPECT_TRUE(PortHeldByRun(16));

    QTest::mouseClick(start, Qt::LeftButton);  // STOP
    QCoreApplication::processEvents();
    EXPECT_EQ(0, page->Holder().AutoTestRunning.load());
    EXPECT_EQ("START", start->text().toStdString());
    EXPECT_EQ("Scan Drive", scan->text().toStdString());
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(scan->isEnabled());
    // What a queued click or key would still do: refused, and nothing reaches the drive.
    const uint64_t commands = Drive(1)->LegacyCommandCount();
    page->Holder().OnButtonStart();
    page->Holder().Scanusb();
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("Thread is running", messages_.Entries()[0].text);
    EXPECT_EQ(0, page->Holder().AutoTestRunning.load());
    EXPECT_EQ(commands, Drive(1)->LegacyCommandCount());
    EXPECT_TRUE(PortHeldByRun(1));

    g_releaseUpdates = true;
    ASSERT_TRUE(PumpAuto(*page, [&] { return start->isEnabled(); }))
        << "the page stayed busy after its job ended";
    EXPECT_TRUE(scan->isEnabled());
    EXPECT_FALSE(PortHeldByRun(1));
    EXPECT_EQ("Update Success!", Cell(*page, 1, COL_STATUS));
    EXPECT_EQ(1, g_heldUpdates.load());
    ExpectNewIdentity(1, "AB1234567891");
}

// An engine that does not end within its own time-outs (counted in its progress timer's
// ticks) fails its port and the run ends; the port takes no second job while that engine
// still has the drive, and its handle is closed once it ends.
TEST_F(UpdateCidPage, AnEngineThatDoesNotEndFailsItsPortAtTheBound) {
    ReleaseHeldUpdates release;
    LoadBench(IspBench(1));
    auto page = MakePage();
    page->Holder().EngineSteps = &HeldSteps();
    QTest::mouseClick(W<QPushButton>(*page, "idc1937"), Qt::LeftButton);
    FillFields(*page);
    // The job's progress timer is the page's own one-second timer as well: the test counts the
    // ticks alone only while the UI thread handles no event, so a start slowed by the machine's
    // load adds no tick of its own.
    QTest::mouseClick(W<QPushButton>(*page, "idc1936"), Qt::LeftButton);
    ASSERT_TRUE(mptest::WaitReal([] { return g_heldUpdates == 1; }, kWaitMs));
    const int bound = UpdateCidJobBoundSeconds();
    // The engine's own time-outs (the reset's two hundred ready checks among them) and a margin.
    EXPECT_GT(bound, 1500);
    EXPECT_LT(bound, 3600);
    for (int tick = 1; tick < bound; ++tick) page->Holder().OnTimer(3);
    // A job that took its bound for reached would end the run at once.
    EXPECT_FALSE(mptest::WaitReal([] { return g_MpRunActive == 0; }, 50))
        << "failed before the bound";
    page->Holder().OnTimer(3);
    ASSERT_NO_FATAL_FAILURE(FinishManualRun(*page));
    EXPECT_EQ(kUpdateCidOverdue, Cell(*page, 1, COL_STATUS));
    EXPECT_TRUE(W<QPushButton>(*page, "idc1936")->isEnabled());
    // The engine still has the drive: its port stays the page's.
    EXPECT_TRUE(PortHeldByRun(1));

    // START again: the port's engine still runs, so the port is refused.
    QTest::mouseClick(W<QPushButton>(*page, "idc1936"), Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(FinishManualRun(*page));
    EXPECT_EQ(kUpdateCidEngineBusy, Cell(*page, 1, COL_STATUS));
    EXPECT_EQ(1, g_heldUpdates.load());
    EXPECT_TRUE(PortHeldByRun(1));

    // A START the drive-use rule refuses (a page action holds a port the auto test would own)
    // leaves the hold on the engine's port as it stands.
    {
        DriveActionHold action;
        ASSERT_TRUE(action.TryHoldPort(5, "ID Table"));
        g_ENABLEAUTOTEST = 1;
        messages_.Clear();
        QTest::mouseClick(W<QPushButton>(*page, "idc1936"), Qt::LeftButton);
        g_ENABLEAUTOTEST = 0;
        ASSERT_EQ(1u, messages_.Entries().size());
        EXPECT_EQ("Thread is running", messages_.Entries()[0].text);
        EXPECT_EQ(0, page->Holder().AutoTestRunning.load());
        EXPECT_TRUE(PortHeldByRun(1)) << "the refused START dropped the engine's port";
        DriveActionHold second;
        EXPECT_FALSE(second.TryHoldPort(1, "ID Table"));
    }

    g_releaseUpdates = true;
    ASSERT_TRUE(mptest::PumpUntil([&] { return page->Holder().LiveThreads() == 0; }, kWaitMs))
        << "the engine's handle was never closed";
    EXPECT_EQ("Update Success!", Cell(*page, 1, COL_STATUS));
    EXPECT_FALSE(PortHeldByRun(1));
}

// "Quit" closes the window the page sits in, the frame's own way out.
TEST_F(UpdateCidPage, QuitClosesTheWindow) {
    QWidget top;
    auto* page = new OnlyUpdateCIDIdentifyPageWidget(&top);
    (void)page;
    top.show();
    ASSERT_TRUE(top.isVisible());
    QTest::mouseClick(W<QPushButton>(top, "idc1938"), Qt::LeftButton);
    EXPECT_FALSE(top.isVisible());
}

}  // namespace
