// The port selector's combo variants and the action runner that keeps the window alive while
// a result page's action waits for a drive.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "controls/ui_bridge_qt.h"
#include "device/device_tables.h"
#include "device/run_globals.h"
#include "device/storage_backend.h"
#include "results/result_access.h"
#include "results/three_ports.h"
#include "results/ui/port_selector.h"
#include "results/ui/result_action.h"
#include "support/bench_fixture.h"
#include "support/ui/pump.h"

namespace {

// Checks two helpers the result pages share, against a device table in which a scan found ports 2,
// 5 and 9. The selector tests fill real combo boxes and read the chosen port back by the different
// read-back modes. The runner test starts an action whose drive opens all fail, and pumps events
// on the test's thread until the completion callback sets a flag. A fake storage ties the two
// threads together: its first open waits until that pumping has served a timer.
class ResultAccessUiTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        g_MpRunActive = 0;
        mptest::ScanFoundThreePorts();
    }
    static QStringList Texts(const QComboBox& combo) {
        QStringList t;
        for (int i = 0; i < combo.count(); ++i) t << combo.itemText(i);
        return t;
    }
    // An item without numeric data reads as 0 here, so it cannot pass for one of the expected
    // ports.
    static QList<int> Data(const QComboBox& combo) {
        QList<int> d;
        for (int i = 0; i < combo.count(); ++i) d << combo.itemData(i).toInt();
        return d;
    }
    // As a member it exists before SetUp runs and until after TearDown, so it covers the whole
    // test body.
    ScopedQtUiDispatcher dispatcher_;
};

TEST_F(ResultAccessUiTest, EachVariantFillsItsWay) {
    using V = PortSelectorVariant;
    const QStringList plain{"Port 2", "Port 5", "Port 9"};
    // Port 9 has no drive letter, so its text is the same in both lists.
    const QStringList lettered{"Port 2 ( E: )", "Port 5 ( F: )", "Port 9"};
    struct Case {
        V variant;
        QStringList texts;
    } cases[] = {{V::kIdTable, plain},
                 {V::kTrainingWindow, plain},
                 {V::kPhyModify, lettered},
                 {V::kSelfTestResult, lettered},
                 {V::kMarkBadOrFlash, lettered}};
    for (const Case& c : cases) {
        QComboBox combo;
        // The selected leftover carries 12, so a fill that kept it would show up in the texts, the
        // data and the port read back.
        combo.addItem("stale", 12);
        combo.setCurrentIndex(0);
        EXPECT_EQ(3, FillPortSelector(&combo, c.variant));
        EXPECT_EQ(c.texts, Texts(combo));
        // The extra parentheses keep the commas in the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((QList<int>{2, 5, 9}), Data(combo));
        EXPECT_EQ(0, combo.currentIndex());
        EXPECT_EQ(2, SelectedPort(&combo, PortReadBack::kCurrentSelection));
    }
    // The LTS Info list is never emptied: new items are appended, and the first of them is
    // selected when the list was empty.
    QComboBox lts;
    FillPortSelector(&lts, V::kLtsInfo);
    EXPECT_EQ(lettered, Texts(lts));
    EXPECT_EQ(0, lts.currentIndex());

    // Nothing scanned: an empty list, no port.
    for (int p = 1; p <= kMaxPorts; ++p) HubConnect[p] = 0;
    QComboBox empty;
    empty.addItem("stale", 3);
    EXPECT_EQ(0, FillPortSelector(&empty, V::kIdTable));
    EXPECT_EQ(0, empty.count());
    EXPECT_EQ(0, SelectedPort(&empty, PortReadBack::kCurrentSelection));
}

TEST_F(ResultAccessUiTest, TypedTextSelectsNothing) {
    QComboBox combo;
    combo.setEditable(true);
    FillPortSelector(&combo, PortSelectorVariant::kPhyModify);
    EXPECT_EQ(2, SelectedPort(&combo, PortReadBack::kSelectedText));
    // setEditText leaves the current index at 0, so the text now names port 5 while the index
    // still points at port 2. Neither read-back mode may settle for one of them: both give 0.
    combo.setEditText("Port 5 ( F: )");
    EXPECT_EQ(0, SelectedPort(&combo, PortReadBack::kSelectedText));
    EXPECT_EQ(0, SelectedPort(&combo, PortReadBack::kPortInRange));
    // Choosing an item by index puts its own text back into the edit field, so text and selection
    // agree again and port 5 is returned.
    combo.setCurrentIndex(1);
    EXPECT_EQ(5, SelectedPort(&combo, PortReadBack::kSelectedText));
}

// A drive that never appears: every open fails. The first try waits until the UI thread has
// handled an event, which it can only do while the action runs elsewhere.
class NeverThereStorage : public mp::StorageSystem {
public:
    // Atomic because the UI thread sets it while the action's thread polls it.
    std::atomic<bool> uiServed{false};
    std::unique_ptr<mp::StorageDevice> Open(const std::string&, uint32_t* error) override {
        {
            // The lock covers only the push, so Tries() is not held up while an open waits below.
            std::lock_guard<std::mutex> g(lock_);
            tries.push_back(mp::TickMs());
        }
        // The limit is real time, so an open that is never served still returns. Once uiServed is
        // set, later tries skip the wait.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!uiServed && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        *error = 2;
        return nullptr;
    }
    int DeviceNumberOfPath(const std::string&) override { return -1; }
    int DriveTypeOfLetter(char) override { return 1; }
    char SystemLetter() override { return 'C'; }
    char LetterOfFolder(const std::string&) override { return 0; }
    std::vector<uint64_t> Tries() {
        std::lock_guard<std::mutex> g(lock_);
        return tries;
    }

private:
    std::mutex lock_;
    std::vector<uint64_t> tries;
};

TEST_F(ResultAccessUiTest, RetryingOpenRunsOffTheUiThread) {
    NeverThereStorage storage;
    SetDeviceStorage(&storage);
    QWidget page;
    auto* button = new QPushButton("Read", &page);
    ResultActionRunner runner(&page);
    // Starts as kDone so that the kOpenFailed expected at the end can only come from the action.
    AccessResult result = AccessResult::kDone;
    bool done = false;
    ASSERT_TRUE(runner.Start(
        [&] { result = WithDriveIdDrive(5, AccessTrigger::kButton, [](const ResultDrive&) {}); },
        [&] { done = true; }));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(runner.Start([] {}));  // no second action while one runs
    // The timer can fire only once events are pumped. Until then the first open keeps waiting,
    // which keeps the action running during the two checks above.
    QTimer::singleShot(0, [&] { storage.uiServed = true; });
    ASSERT_TRUE(mptest::PumpUntil([&] { return done; }, 20000)) << "the action never ended";
    EXPECT_TRUE(storage.uiServed);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(AccessResult::kOpenFailed, result);
    const std::vector<uint64_t> tries = storage.Tries();
    ASSERT_EQ(22u, tries.size());
    // 22 tries leave 21 gaps, 31500 ms by mp::TickMs in all. The comparison has no tolerance, so
    // the real time spent waiting in the first open must not show in that clock.
    for (size_t i = 1; i < tries.size(); ++i) EXPECT_EQ(1500u, tries[i] - tries[i - 1]) << i;
    // The storage is a local object, so it is unregistered before it goes out of scope.
    SetDeviceStorage(nullptr);
}

}  // namespace
