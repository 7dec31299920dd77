// The PE Test Result page on the simulated bench: its lists and their refill rules, the start
// checks, a device-mode analysis (search, duplicated tag, raw data, logs, the saved ".cfg")
// analysed again from a copy in bin-file mode, a failed serial read and plane read, and STOP
// while the worker is in the search.
#include "results/ui/pe_test_result_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "controls/ui_bridge_qt.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "results/golden_file.h"
#include "results/port_bench.h"
#include "sim/sim_pe_test.h"
#include "support/ui/find_widget.h"
#include "support/ui/pump.h"
#include "support/ui/screenshots.h"
#include "support/ui/text_fit.h"

namespace {

using mptest::Child;

// 2 CH x 2 CE x 2 planes, 8 sectors per page (read size 8 KiB), 128 pages per block, 64 blocks,
// system blocks up to 0Fh. Drive 1: loop 0 at 12h, loop 1 at 15h and again at 20h, three page
// indexes per loop. Drive 2: one plane read refused. Drive 3: the serial read refused.
const char kGeometry[] =
    "STAGE=ISP2\nCHANNELS=2\nCES=2\nPLANES=2\nPAGEKB=4\nPAGESPERBLOCK=128\nPETEST=64/F\n"
    "PEPAGES=3\nPESEED=7\n";
// These repeat the bench geometry and must change with it: 2 planes of 4 KiB give 8192 bytes per
// read, PEPAGES is 3 and PESEED is 7.
constexpr int kReadSize = 8192, kPages = 3, kSeed = 7;

// Builds one numbered section per array entry, so an entry's position is the port number the tests
// pass to Analyse. Add drives at the end; one put in the middle would renumber those after it.
std::string Bench() {
    const std::string g = kGeometry;
    std::string bench;
    // Drive 4 fails its flash ID, drive 5 refuses to open, and drive 6 has strong pages and a
    // serial with path characters. Drive 7 depends on key order: its CES=4 stands before the CES=2
    // of the shared geometry.
    const char* const kDrives[] = {
        "PELOOPS=12:0 15:1 20:1\nPESERIAL=PE-SERIAL-0001\n",
        "PELOOPS=12:0 13:1\nPEFAILREAD=12/1/1\nPESERIAL=PE-SERIAL-0002\n",
        "PELOOPS=12:0 13:1\nPESERIAL=FAIL\n",
        "PELOOPS=12:0\nFLASHIDFAILS=1\n",
        "PELOOPS=12:0\nFAILOPEN=1\n",
        "PELOOPS=30:0\nPESTRONG=1\nPESERIAL=../x/y\n",
        // Unequal counts: 2 channels of 4 CEs each.
        "PELOOPS=12:0\nPESERIAL=PE-SERIAL-0007\nCHANNELS=2\nCES=4\n",
    };
    int n = 0;
    for (const char* keys : kDrives)
        // The first of two equal keys counts: a drive's own keys come before the geometry.
        bench += "[DRIVE" + std::to_string(++n) + "]\n" + keys + kGeometry;
    return bench;
}

// Holds the worker in its first loop-tag read until the test opens it (bounded).
class Gate {
public:
    void Arrive() {
        std::unique_lock<std::mutex> l(m_);
        arrived_ = true;
        // The wait releases the mutex, so the UI thread can call Arrived and Open meanwhile. After
        // 20 seconds it returns even if nobody opened the gate, so a test that failed early does
        // not hang when the worker is joined.
        cv_.wait_for(l, std::chrono::seconds(20), [this] { return open_; });
    }
    // The gate stays open once opened, so an Open that comes before Arrive is not lost: the wait
    // then returns at once.
    void Open() {
        std::lock_guard<std::mutex> l(m_);
        open_ = true;
        cv_.notify_all();
    }
    // Polled from the UI thread while the worker is held, hence the lock.
    bool Arrived() {
        std::lock_guard<std::mutex> l(m_);
        return arrived_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    // Both flags are guarded by m_ and never return to false, so one Gate serves one hold and each
    // test makes its own.
    bool arrived_ = false, open_ = false;
};

// Wraps the reader the page would have used and passes both kinds of read on to it. Only the first
// tag read is delayed, so apart from the pause the analysis sees the same data.
class GateReader : public mp::PeDeviceReader {
public:
    GateReader(std::unique_ptr<mp::PeDeviceReader> inner, Gate* gate)
        : inner_(std::move(inner)), gate_(gate) {}
    int ReadLoopTag(int block, uint8_t* tag) override {
        // The hold comes before the inner read, so while the gate is closed no tag has been read
        // from the drive through this reader.
        if (first_) gate_->Arrive();
        first_ = false;
        return inner_->ReadLoopTag(block, tag);
    }
    int ReadPlanePage(int block, int page, int plane, uint8_t* out) override {
        return inner_->ReadPlanePage(block, page, plane, out);
    }

private:
    std::unique_ptr<mp::PeDeviceReader> inner_;
    // Not owned. The Gate is a local of the test, so the worker must be done with this reader
    // before the test returns.
    Gate* gate_;
    bool first_ = true;
};

// Runs the real page with its worker thread against the simulated drives. The test body is the UI
// thread: it starts an action, pumps events until the page is no longer busy, then reads the
// widgets, the messages and the files written under the program folder.
class PeTestResultPageTest : public mptest::PortBenchTest {
protected:
    void SetUp() override {
        PortBenchTest::SetUp();
        LoadBench(Bench());
    }
    void TearDown() override {
        // The page goes first because its destructor stops and joins the worker, which may still
        // be using a drive of the bench that the base class takes down next.
        page_.reset();
        PortBenchTest::TearDown();
    }
    void Build(int ports) {
        // Ports are assigned before the page is constructed, since the device list is already
        // filled when the constructor returns.
        UseDrivePorts(ports);
        page_ = std::make_unique<CPETestResultPage>();
        // Folder requests go to the scripted chooser, so no modal dialog can block the test.
        page_->SetFileChooser(&chooser_);
        page_->resize(1200, 720);
        page_->show();
    }
    QCheckBox* Check(const char* name) { return Child<QCheckBox>(*page_, name); }
    QComboBox* Combo(const char* name) { return Child<QComboBox>(*page_, name); }
    QPushButton* Button(const char* name) { return Child<QPushButton>(*page_, name); }
    void Choose(const char* combo, int index) {
        Combo(combo)->setCurrentIndex(index);
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex. It is
        // emitted by hand so that the page's handlers run as they would for a real choice.
        emit Combo(combo)->activated(index);
    }
    QStringList Items(const char* combo) {
        QStringList items;
        for (int i = 0; i < Combo(combo)->count(); ++i) items << Combo(combo)->itemText(i);
        return items;
    }
    // Analysis on the port (0: bin-file mode as set), waiting (bounded) for its end.
    void Analyse(int port) {
        // The item texts carry a space at each end, and findText compares the whole text, so the
        // spaces are needed here too.
        if (port)
            Choose("comboDevice",
                   Combo("comboDevice")->findText(QStringLiteral(" Port %1 ").arg(port)));
        // click() does nothing on a disabled button, and the wait below would then end at once. It
        // is the callers' checks of messages and lines that show an analysis really ran.
        Button("buttonAnalysis")->click();
        ASSERT_TRUE(mptest::PumpUntil([this] { return !page_->Busy(); }, 30000))
            << "the analysis never ended";
    }
    // Returns what the list widget shows at this moment. A line the worker has queued but the UI
    // has not yet displayed is absent, so a test that looks during a run has to pump events first.
    std::vector<std::string> Lines() {
        std::vector<std::string> lines;
        auto* list = Child<QListWidget>(*page_, "listAnalysis");
        for (int i = 0; i < list->count(); ++i)
            lines.push_back(list->item(i)->text().toStdString());
        return lines;
    }
    // Compares whole lines, leading and trailing spaces included. It tells that a line occurs at
    // least once, not where or for which loop.
    bool Listed(const std::string& line) {
        const auto lines = Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The list from the first loop's heading on, without the raw-data lines (device mode only).
    std::vector<std::string> LoopReports() {
        std::vector<std::string> out;
        bool on = false, skipBlank = false;
        // Everything before the first loop heading is dropped, because the two modes find their
        // loops differently. From there on, a raw-data line and the single line after it are left
        // out, since bin-file mode saves no raw data and lists neither.
        for (const std::string& line : Lines()) {
            if (line.rfind("<<<  Analysis LOOP", 0) == 0) on = true;
            if (skipBlank) {
                skipBlank = false;
                continue;
            }
            if (line.find("Raw data put at") != std::string::npos) {
                skipBlank = true;
                continue;
            }
            if (on) out.push_back(line);
        }
        return out;
    }
    std::string ListText() {
        std::string text;
        const std::string folder = mp::ProgramFolder();
        for (std::string line : Lines()) {
            // The program folder depends on where the test runs, so it is replaced to let the text
            // be compared with a stored file. The search repeats because a line may name the
            // folder more than once.
            for (size_t at; (at = line.find(folder)) != std::string::npos;)
                line.replace(at, folder.size(), "<station>");
            text += line + "\n";
        }
        return text;
    }
    std::string Rdt(const std::string& name) { return mp::ProgramPath("\\RDT File") + "/" + name; }
    static std::string ReadAll(const std::string& path) {
        std::string text;
        // Reads with a limit of 2^24 bytes, and the result of the read is not looked at. Callers
        // therefore check the size or content themselves.
        mp::ReadFileText(path, &text, 1 << 24);
        return text;
    }

    ScopedQtUiDispatcher dispatcher_;
    ScriptedFileChooser chooser_;
    std::unique_ptr<CPETestResultPage> page_;
};

// A long analysis lists far more lines than the UI can take in one go: they are shown in
// order, in slices with the window's other events handled between them.
TEST_F(PeTestResultPageTest, ManyLinesAreShownInSlicesWithEventsBetween) {
    Build(1);
    constexpr int kLines = 20000;
    std::thread worker([this] {
        for (int i = 0; i < kLines; ++i) page_->QueueLine("line " + std::to_string(i));
    });
    // Joining before any event is handled makes the whole backlog wait at once. The UI thread is
    // blocked here, so the list starts to fill only in the pump below.
    worker.join();
    auto* list = Child<QListWidget>(*page_, "listAnalysis");
    int ticks = 0, ticksWhilePartlyShown = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        if (list->count() > 0 && list->count() < kLines) ++ticksWhilePartlyShown;
    });
    // A zero-interval timer fires whenever the event loop gets a turn. A tick that finds more than
    // 0 but fewer than 20,000 lines proves that other events were handled between two slices.
    tick.start(0);
    ASSERT_TRUE(mptest::PumpUntil([&] { return list->count() == kLines; }, 30000))
        << list->count() << " lines shown";
    EXPECT_GT(ticksWhilePartlyShown, 0) << "every line went in in one call (" << ticks << " ticks)";
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("line 0"));
    EXPECT_EQ(list->item(kLines - 1)->text(), QStringLiteral("line %1").arg(kLines - 1));
}

TEST_F(PeTestResultPageTest, ListsAndTheirRefillRules) {
    Build(3);
    EXPECT_EQ(Items("comboDevice"), QStringList({" Port 1 ", " Port 2 ", " Port 3 "}));
    EXPECT_EQ(page_->SelectedPort(), 1);
    EXPECT_EQ(Combo("comboTotalLoops")->count(), 256);
    // Entry n stands for n + 1 loops, so index 255 is 256 loops and the initial selection is one
    // loop, which gives " ALL " and " 0 " below.
    EXPECT_EQ(Combo("comboTotalLoops")->itemText(255), "256 ");
    EXPECT_EQ(Items("comboTestLoop"), QStringList({" ALL ", " 0 "}));
    EXPECT_EQ(Combo("comboDisplay")->currentText(), "Block");
    EXPECT_EQ(Child<QLineEdit>(*page_, "editThreshold")->maxLength(), 2);
    EXPECT_FALSE(Button("buttonStop")->isEnabled());
    EXPECT_FALSE(Button("buttonSave")->isVisible());
    EXPECT_FALSE(Button("buttonBrowse")->isEnabled());
    EXPECT_TRUE(Button("buttonAnalysis")->isEnabled());

    Choose("comboTotalLoops", 2);
    EXPECT_EQ(Items("comboTestLoop"), QStringList({" ALL ", " 0 ", " 1 ", " 2 "}));
    // Selects a single loop, so that the index 0 expected after the log is ticked must come from
    // the refill.
    Choose("comboTestLoop", 2);
    // A log covers all loops: " ALL " alone, selected.
    Check("checkBlockLog")->click();
    EXPECT_EQ(Items("comboTestLoop"), QStringList({" ALL "}));
    EXPECT_EQ(Combo("comboTestLoop")->currentIndex(), 0);
    Check("checkBlockLog")->click();
    Check("checkRawData")->click();
    EXPECT_EQ(Items("comboTestLoop"), QStringList({" ALL "}));
    // Bin-file mode has no raw data to save.
    Check("checkFromBinFile")->click();
    EXPECT_FALSE(Check("checkRawData")->isChecked());
    EXPECT_FALSE(Check("checkRawData")->isEnabled());
    EXPECT_TRUE(Button("buttonBrowse")->isEnabled());
    // Unticking raw data also lifts its limit on the loop list: " ALL " and the three loops are
    // back.
    EXPECT_EQ(Items("comboTestLoop").size(), 4);

    // The answer is scripted before the click, because the page asks for it while handling the
    // click.
    chooser_.Choose("/some/bin folder");
    Button("buttonBrowse")->click();
    // An ASSERT, since the next line indexes the first request.
    ASSERT_EQ(chooser_.Requests().size(), 1u);
    EXPECT_EQ(chooser_.Requests()[0].request.defaultName, "Select Bin files Directory");
    EXPECT_EQ(Child<QPlainTextEdit>(*page_, "editBinFolder")->toPlainText(), "/some/bin folder");
}

TEST_F(PeTestResultPageTest, NoDriveEnablesAnalysisOnlyForBinFiles) {
    Build(0);
    EXPECT_EQ(Combo("comboDevice")->count(), 0);
    // 255 is what the page returns when no port can be selected.
    EXPECT_EQ(page_->SelectedPort(), 255);
    EXPECT_FALSE(Button("buttonAnalysis")->isEnabled());
    EXPECT_FALSE(Button("buttonSave")->isEnabled());
    // An analysis of files needs no drive, so this mode enables the button even with an empty
    // device list. Save stays disabled.
    Check("checkFromBinFile")->click();
    EXPECT_TRUE(Button("buttonAnalysis")->isEnabled());
    EXPECT_FALSE(Button("buttonSave")->isEnabled());
}

TEST_F(PeTestResultPageTest, DeviceAnalysisAndItsBinFileReplay) {
    Build(3);
    Choose("comboTotalLoops", 1);  // L = 2
    Choose("comboDisplay", 0);     // Plane
    // The same limit is used in the expected counts below: 10 itself is not over the threshold, 11
    // is.
    Child<QLineEdit>(*page_, "editThreshold")->setText("10");
    for (const char* box :
         {"checkMaxTable", "checkAverageTable", "checkRawData", "checkBlockLog", "checkPlaneLog"})
        Check(box)->click();
    ASSERT_NO_FATAL_FAILURE(Analyse(1));
    EXPECT_EQ(page_->ProgressStep(), 6);
    EXPECT_EQ(Child<QProgressBar>(*page_, "progressAnalysis")->value(), 100);
    ASSERT_EQ(Texts(), std::vector<std::string>({"Analysis completed"}));
    EXPECT_EQ(messages_.Entries()[0].caption, "PE TEST RESULT");
    EXPECT_EQ(page_->SerialNumber(), "PE-SERIAL-0001");
    EXPECT_TRUE(Listed(" Loop 0 : FBlock = 0x0012"));
    EXPECT_TRUE(Listed(" Loop 1 : FBlock = 0x0015"));
    // Drive 1 carries the tag of loop 1 at 15h and again at 20h. The first one found is analysed;
    // the later one is only reported, and the run still completes.
    EXPECT_TRUE(Listed(" <ERROR> => Loop 1 : FBlock = 0x0020 (Duplicated)"));
    EXPECT_FALSE(Button("buttonStop")->isEnabled());
    EXPECT_TRUE(Button("buttonAnalysis")->isEnabled());
    EXPECT_EQ(ListText(), mptest::ResultsGolden("pe_device_list.txt", ListText()));
    mptest::ExpectTextsFit(*page_);
    mptest::SaveScreenshot(*page_, "pe_test_result_page");

    // The raw data are the result bytes of the first block of each loop, and the summary counts
    // them as the generator made them.
    const int blocks[2] = {0x12, 0x15};
    for (int n = 0; n < 2; ++n) {
        // One result byte per plane page, 3 x 8192 = 24,576 bytes for a loop.
        std::string expect(kPages * kReadSize, '\0');
        int program = 0, unc = 0, over = 0;
        for (size_t i = 0; i < expect.size(); ++i) {
            const uint8_t b = sim::PeResultByte(kSeed, blocks[n], i);
            expect[i] = static_cast<char>(b);
            // The top two bits give the kind of result and the low six a count. 0x8A has 2 on top
            // and is a program fail, 0xC0 has 3 and is uncorrectable, 0x0B has 0 with a count of
            // 11 and is over the threshold. 0x0A, or a byte with 1 on top, adds to none of the
            // three.
            program += b >> 6 == 2;
            unc += b >> 6 == 3;
            over += b >> 6 == 0 && (b & 0x3F) > 10;
        }
        // Compared inside EXPECT_TRUE so that a mismatch does not print two 24 KiB binary strings.
        EXPECT_TRUE(ReadAll(Rdt("PE-SERIAL-0001_PE_LOOP" + std::to_string(n) + ".bin")) == expect)
            << "loop " << n;
        EXPECT_TRUE(
            Listed("  Total program fail page counts (by plane) = " + std::to_string(program)));
        EXPECT_TRUE(
            Listed("  Total uncorrectable fail page counts (by plane) = " + std::to_string(unc)));
        EXPECT_TRUE(Listed("  Total correctable over threshold page counts (by plane) = " +
                           std::to_string(over)));
    }
    const std::string cfg = ReadAll(Rdt("PE-SERIAL-0001.cfg"));
    EXPECT_EQ(cfg, mptest::ResultsGolden("pe_device.cfg", cfg));

    // The same files analysed again in bin-file mode give the same reports, summary and tables.
    const std::vector<std::string> deviceReports = LoopReports();
    const std::string blockLog = ReadAll(Rdt("PE-SERIAL-0001_PE_BLOCK.log"));
    const std::string planeLog = ReadAll(Rdt("PE-SERIAL-0001_PE_PLANE.log"));
    // Without this check, two logs that were never written would read as equal empty strings and
    // the comparison at the end would pass.
    ASSERT_FALSE(blockLog.empty());
    const std::string copy = mp::ProgramPath("\\copy");
    ASSERT_TRUE(mp::MakeFolders(copy));
    // The logs are deliberately not copied: those compared below can only have been written by the
    // second analysis, next to the files it read.
    for (const char* name :
         {"PE-SERIAL-0001.cfg", "PE-SERIAL-0001_PE_LOOP0.bin", "PE-SERIAL-0001_PE_LOOP1.bin"})
        std::filesystem::copy_file(Rdt(name), copy + "/" + name);
    Check("checkFromBinFile")->click();
    Child<QPlainTextEdit>(*page_, "editBinFolder")->setPlainText(QString::fromStdString(copy));
    messages_.Clear();
    ASSERT_NO_FATAL_FAILURE(Analyse(0));
    EXPECT_EQ(page_->ProgressStep(), 12);
    EXPECT_EQ(Texts(), std::vector<std::string>({"Analysis completed"}));
    EXPECT_EQ(LoopReports(), deviceReports);
    EXPECT_EQ(ReadAll(copy + "/PE-SERIAL-0001_PE_BLOCK.log"), blockLog);
    EXPECT_EQ(ReadAll(copy + "/PE-SERIAL-0001_PE_PLANE.log"), planeLog);
}

TEST_F(PeTestResultPageTest, UnequalChannelAndCeCountsAreNamedAsTheDriveHasThem) {
    Build(7);
    ASSERT_NO_FATAL_FAILURE(Analyse(7));
    ASSERT_EQ(Texts(), std::vector<std::string>({"Analysis completed"}));
    // The other drives have as many channels as CEs, so a mix-up of the two would not show there.
    // Here it would turn 2 x 4 into 4 x 2 and name channels C and D.
    EXPECT_TRUE(Listed(" 8 Die = 2 CH x 4 CE"));
    // Every listed position lies on channel A or B; CEs 2 and 3 appear.
    bool ce3 = false;
    for (const std::string& line : Lines()) {
        EXPECT_EQ(std::string::npos, line.find(": CHC")) << line;
        EXPECT_EQ(std::string::npos, line.find(": CHD")) << line;
        ce3 |= line.find(" - CE3") != std::string::npos;
    }
    // Guards the loop above, which would also pass if no position were listed at all.
    EXPECT_TRUE(ce3);
}

TEST_F(PeTestResultPageTest, FailedReadsOfTheSerialAndOfAPlane) {
    Build(3);
    Check("checkRawData")->click();
    ASSERT_NO_FATAL_FAILURE(Analyse(3));
    // A refused serial does not stop the run. A name made from the port number takes its place,
    // also in the file names.
    EXPECT_EQ(page_->SerialNumber(), "SerialNumber__Port03");
    EXPECT_TRUE(mp::FileExists(Rdt("SerialNumber__Port03.cfg")));
    EXPECT_TRUE(mp::FileExists(Rdt("SerialNumber__Port03_PE_LOOP0.bin")));

    // The refused plane read is reported with its lost range; the analysis goes on with zeros.
    ASSERT_NO_FATAL_FAILURE(Analyse(2));
    // The drive refuses block 12h, page index 1, plane 1. In the stream that is 1 x 8192 + 1 x
    // 4096 = 12,288, and the plane's 4096 bytes end at 16,384. A block takes 128 pages x 8 planes
    // over all dies = 1024 bytes, so the lost range runs from 12 (0x0c) to 16 (0x10).
    EXPECT_TRUE(Listed(" <ERROR> Read fail => (FBlock, GHP, plane) = (0x0012, 0x0001, 1) "));
    // Stream bytes 12,288 to 16,384, mapped as the stream's own positions.
    EXPECT_TRUE(Listed(" <ERROR> (FBlock, page) = (0x000c ~ 0x0010, 0x00) => Result is lost!! "));
    EXPECT_TRUE(Listed(" ===== 5. Summary =================================================="));
    const std::string raw = ReadAll(Rdt("PE-SERIAL-0002_PE_LOOP0.bin"));
    // The file keeps its full length: the lost part is filled, not left out, so the data after it
    // stay at their offsets.
    ASSERT_EQ(raw.size(), size_t(kPages * kReadSize));
    EXPECT_EQ(raw.substr(kReadSize + 4096, 4096), std::string(4096, '\0'));
    // Plane 0 of the same page index was read normally, so only the refused plane is zero.
    EXPECT_EQ(static_cast<uint8_t>(raw[kReadSize]), sim::PeResultByte(kSeed, 0x12, kReadSize));
}

// A hostile serial stays inside "RDT File"; strong-page reads carry their flag (the drive
// refuses them otherwise).
TEST_F(PeTestResultPageTest, StrongPagesAndAHostileSerial) {
    Build(6);
    ASSERT_NO_FATAL_FAILURE(Analyse(6));
    // Both slashes of "../x/y" become underscores, which leaves a single file name with no folder
    // part.
    EXPECT_EQ(page_->SerialNumber(), ".._x_y");
    EXPECT_TRUE(mp::FileExists(Rdt(".._x_y.cfg")));
    EXPECT_TRUE(Listed(" Whole Drive Strong page = Enable"));
    EXPECT_TRUE(Listed(" Loop 0 : FBlock = 0x0030"));
    EXPECT_TRUE(Listed(" ===== 5. Summary =================================================="));
}

// Leaving the page while the worker runs stops and joins it; the drive is free again.
TEST_F(PeTestResultPageTest, DestroyedWhileRunning) {
    Build(1);
    Gate gate;
    page_->SetReaderFactory([&gate](std::unique_ptr<mp::PeDeviceReader> station) {
        return std::make_unique<GateReader>(std::move(station), &gate);
    });
    Button("buttonAnalysis")->click();
    // Waits until the worker is inside its first tag read, so the page is certain to be destroyed
    // in the middle of a search.
    ASSERT_TRUE(mptest::PumpUntil([&gate] { return gate.Arrived(); }, 10000));
    // Opened before the reset because the destructor joins the worker on this thread. With the
    // gate closed, the join would last until the gate's own 20-second limit.
    gate.Open();
    page_.reset();
    // Handles events the worker may have posted before it ended; none of them may reach the
    // destroyed page.
    QApplication::processEvents();
    // A second page analyses the same drive to its end, which shows that the first one let go of
    // it.
    Build(1);
    ASSERT_NO_FATAL_FAILURE(Analyse(1));
    EXPECT_TRUE(Listed(" Loop 0 : FBlock = 0x0012"));
}

TEST_F(PeTestResultPageTest, StartChecksLeaveThePageIdle) {
    Build(5);
    const std::string empty = mp::ProgramPath("\\empty");
    ASSERT_TRUE(mp::MakeFolders(empty));
    const std::string zero = mp::ProgramPath("\\zero");
    ASSERT_TRUE(mp::MakeFolders(zero));
    std::vector<uint8_t> reply(1024, 0);
    reply[43] = 0x11;  // 8 sectors, 128 pages; no blocks
    // The extension is in capitals on purpose: the file has to be found although the message for
    // an empty folder speaks of *.cfg.
    ASSERT_TRUE(mp::WriteFileBytes(zero + "/SN.CFG", reply.data(), reply.size()));
    const struct {
        int port;  // 0: bin-file mode on folder
        std::string folder;
        std::string message;
    } kCases[] = {
        {4, "", "Can't get FlashID information"},
        {5, "", "Open disk handle fail"},
        {0, empty, "No device information (*.cfg) found in <" + empty + ">"},
        {0, zero, "Blocks is 0: the PE test results cannot be analysed"},
    };
    for (const auto& c : kCases) {
        messages_.Clear();
        // The click toggles the box, so it is made only once. Nothing switches the mode back, so
        // the bin-file cases have to come after the device cases.
        if (c.port == 0 && !Check("checkFromBinFile")->isChecked())
            Check("checkFromBinFile")->click();
        Child<QPlainTextEdit>(*page_, "editBinFolder")
            ->setPlainText(QString::fromStdString(c.folder));
        ASSERT_NO_FATAL_FAILURE(Analyse(c.port));
        // Exactly one message: a refused start reports its reason and does not add "Analysis
        // completed". The ASSERT also protects the index below.
        ASSERT_EQ(messages_.Entries().size(), 1u) << c.message;
        EXPECT_EQ(messages_.Entries()[0].text, c.message);
        EXPECT_EQ(messages_.Entries()[0].caption, "ERROR");
        EXPECT_FALSE(Button("buttonStop")->isEnabled());
        EXPECT_TRUE(Button("buttonAnalysis")->isEnabled());
    }
}

TEST_F(PeTestResultPageTest, StopDuringTheSearch) {
    Build(1);
    Gate gate;
    // Set before the analysis starts, so that the worker gets the wrapped reader.
    page_->SetReaderFactory([&gate](std::unique_ptr<mp::PeDeviceReader> station) {
        return std::make_unique<GateReader>(std::move(station), &gate);
    });
    Button("buttonAnalysis")->click();
    ASSERT_TRUE(mptest::PumpUntil([&gate] { return gate.Arrived(); }, 10000))
        << "the search never started";
    EXPECT_TRUE(page_->Busy());
    EXPECT_TRUE(Button("buttonStop")->isEnabled());
    EXPECT_FALSE(Button("buttonAnalysis")->isEnabled());
    EXPECT_FALSE(Combo("comboDevice")->isEnabled());
    // The UI thread keeps handling events while the worker is held.
    bool fired = false;
    QTimer::singleShot(0, [&fired] { fired = true; });
    EXPECT_TRUE(mptest::PumpUntil([&fired] { return fired; }, 5000));
    // The heading is displayed while the worker is still held, so lines reach the list during the
    // run and not only at its end.
    EXPECT_TRUE(mptest::PumpUntil(
        [this] { return Listed("<<<  Search PE test result recording FBlock index  >>>"); }, 5000));
    // Stop is pressed while the gate is closed, so the request is already there when the worker
    // goes on. In the other order the search could finish first.
    Button("buttonStop")->click();
    gate.Open();
    ASSERT_TRUE(mptest::PumpUntil([this] { return !page_->Busy(); }, 30000));
    EXPECT_EQ(Lines().back(), " *********** User break analysis action ***********");
    for (const std::string& line : Lines())
        EXPECT_EQ(line.find("Analysis LOOP"), std::string::npos);
    // The hold was at the first tag read, so the search was broken off before it reported the loop
    // at 12h.
    EXPECT_FALSE(Listed(" Loop 0 : FBlock = 0x0012"));
    // A run broken off by the user ends with the same message as a full one; only the last list
    // line tells them apart.
    EXPECT_EQ(Texts(), std::vector<std::string>({"Analysis completed"}));
    EXPECT_TRUE(Button("buttonAnalysis")->isEnabled());
}

TEST_F(PeTestResultPageTest, SaveRunsQuietly) {
    Build(1);
    // Called directly, because the button is hidden on this page.
    page_->OnButtonSave();
    ASSERT_TRUE(mptest::PumpUntil([this] { return !page_->Busy(); }, 30000));
    EXPECT_TRUE(Lines().empty());
    EXPECT_EQ(Texts(), std::vector<std::string>({"Analysis completed"}));
    // The next analysis lists again.
    ASSERT_NO_FATAL_FAILURE(Analyse(1));
    // The quiet mode belongs to the save run alone and must not carry over to the next analysis.
    EXPECT_FALSE(Lines().empty());
}

}  // namespace
