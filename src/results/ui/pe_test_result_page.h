// The "PE Test Result" tab: analyses the results of a program/erase test a drive's firmware ran
// in loops, read from the drive of a port (its geometry, the block of every loop, the result
// pages plane by plane) or from a folder of saved ".bin" files. The analysis runs on a worker
// thread that never touches a widget: its list lines and progress reach the page through the UI
// dispatcher, the stop and done flags are atomics, and a 100 ms page timer sees the end. While
// it runs every control but STOP is disabled; the page joins the worker at the end and when it
// is destroyed.
#pragma once

#include <QPointer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controls/file_chooser.h"
#include "results/pe_analysis.h"
#include "results/pe_device.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QtTimerService;
class QtUiDispatcher;

constexpr int TIMER_PE_ANALYSIS_POLL = 222;

class CPETestResultPage : public QWidget {
    Q_OBJECT
public:
    explicit CPETestResultPage(QWidget* parent = nullptr);
    ~CPETestResultPage() override;

    // Tests answer the folder chooser; nullptr restores the station's own.
    void SetFileChooser(FileChooser* chooser);
    // Tests may wrap the drive reader of device mode (called on the UI thread at the start).
    using ReaderFactory = std::function<std::unique_ptr<mp::PeDeviceReader>(
        std::unique_ptr<mp::PeDeviceReader> station)>;
    void SetReaderFactory(ReaderFactory factory) { m_ReaderFactory = std::move(factory); }

    void OnSelchangeDevice();
    void OnSelchangeTotalLoops();
    void OnSelchangeTestLoop();
    void OnSelchangeDisplay();
    void OnCheckFromBinFile();
    void OnButtonBrowse();
    void OnButtonAnalysis();
    void OnButtonSave();  // quiet: the same analysis without list output
    void OnButtonStop();

    // From Analysis until the end has run ("Analysis completed").
    bool Busy() const { return m_Running; }
    int SelectedPort() const { return m_SelectedPort; }
    int ProgressStep() const { return m_ProgressStep; }
    const std::string& SerialNumber() const { return m_SerialNumber; }

    // One line of the analysis for the list, from any thread (the analysis's worker); the UI
    // thread shows the queued lines in order, in slices.
    void QueueLine(const std::string& line);

private:
    void OnInitDialog();
    void OnTimer(int timerId);
    void FinishAnalysis();
    void FillTestLoopList();
    void ReadOptionFlags();
    void SetRunControlsEnabled(bool enabled);
    void AppendLine(const std::string& line);
    void DrainLines();
    void Post(std::function<void()> fn);
    void CloseDrive();
    void JoinWorker();
    int PrepareBinFile(std::string* message);
    int PrepareDevice(std::string* message);

    QComboBox* m_ComboDevice;
    QComboBox* m_ComboTotalLoops;
    QLineEdit* m_EditThreshold;
    QComboBox* m_ComboTestLoop;
    QComboBox* m_ComboDisplay;
    QCheckBox* m_CheckMaxTable;
    QCheckBox* m_CheckAverageTable;
    QCheckBox* m_CheckRawData;
    QCheckBox* m_CheckBlockLog;
    QCheckBox* m_CheckPlaneLog;
    QCheckBox* m_CheckFromBin;
    QPushButton* m_ButtonBrowse;
    QPlainTextEdit* m_EditFolder;
    QPushButton* m_ButtonAnalysis;
    QPushButton* m_ButtonStop;
    QPushButton* m_ButtonSave;
    QProgressBar* m_Progress;
    QListWidget* m_List;
    std::unique_ptr<QtTimerService> m_Timers;
    std::unique_ptr<QtUiDispatcher> m_Fallback;  // when the process installed no dispatcher
    QtFileChooser m_OwnChooser;
    FileChooser* m_Chooser;
    ReaderFactory m_ReaderFactory;

    int m_SelectedPort = 255;
    uint8_t m_PortTable[16];
    int m_PortCount = 0;
    int m_SelectedLoop = 0;  // 0 ALL, k: loop k - 1
    int m_TotalLoops = 1;
    int m_Display = 1;  // 0 Plane, 1 Block
    bool m_FromBin = false;
    std::string m_Folder;
    bool m_RawData = false, m_BlockLog = false, m_PlaneLog = false;
    bool m_MaxTable = false, m_AverageTable = false;
    bool m_Quiet = false;
    bool m_Running = false;
    int m_LineCounter = 0;
    int m_ProgressStep = 0;
    std::string m_SerialNumber;

    // What the worker owns while it runs (set before it starts, read again after the join).
    PeDeviceStart m_Drive;
    std::unique_ptr<mp::PeDeviceReader> m_Reader;
    mp::PeRun m_Run;
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_Done{false};
    std::thread m_Worker;

    // Lines the worker produced that the list does not show yet.
    struct PendingLines {
        std::mutex lock;
        std::vector<std::string> lines;
        bool drainPosted = false;  // a DrainLines call is on its way to the UI thread
    };
    PendingLines m_Pending;
    std::vector<std::string> m_Backlog;  // taken from the queue, shown from m_BacklogAt on
    size_t m_BacklogAt = 0;
    bool m_FinishWhenDrained = false;
};
