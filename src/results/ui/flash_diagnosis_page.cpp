/*
 * Reads bad-block and erase-count data from the drive at the selected port, shows it as counts or
 * saves it to a file, and restores bad blocks from a saved file. Each action takes its port on the
 * UI thread and leaves the drive access to m_Runner. The reading actions hand their result through
 * a shared object to a follow-up function, which does the widgets, the file chooser and the
 * messages. The restore has no follow-up and reaches the UI from the worker through its hooks.
 * Action handlers return at once while the runner is busy.
 */
#include "results/ui/flash_diagnosis_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>
#include <memory>

#include "config/flash_database.h"
#include "device/switch_block.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "results/bad_restore.h"
#include "results/text_format.h"
#include "results/ui/port_selector.h"
#include "results/ui/result_action.h"
#include "results/ui/result_list.h"

namespace {

const char* const kChannelNames[8] = {"A", "B", "C", "D", "E", "F", "G", "H"};
// Label and pattern pairs parted by "|" and closed by "||", the form MFC file dialogs use.
const char kBadFilesFilter[] = "Bad Files (*.Bad)|*.Bad|All Files(*.*)|*.*||";

QPushButton* NewButton(QWidget* parent, const char* name, const char* text) {
    auto* b = new QPushButton(QString::fromLatin1(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

}  // namespace

CFlashDiagnosisPage::CFlashDiagnosisPage(QWidget* parent)
    : QWidget(parent), m_Runner(new ResultActionRunner(this)), m_Chooser(&m_OwnChooser) {
    setObjectName(QStringLiteral("flashDiagnosisPage"));
    setFont(QFont(QStringLiteral("Arial"), 10));

    m_ComboPort = new QComboBox(this);
    m_ComboPort->setObjectName(QStringLiteral("comboPort"));
    m_ComboPort->setMinimumWidth(120);
    m_ComboFlash = new QComboBox(this);
    m_ComboFlash->setObjectName(QStringLiteral("comboFlash"));
    m_ComboFlash->setMinimumWidth(260);
    m_Progress = new QProgressBar(this);
    m_Progress->setObjectName(QStringLiteral("progressRestore"));
    m_Progress->setValue(0);

    auto* top = new QHBoxLayout();
    top->addWidget(new QLabel(QStringLiteral("Disk"), this));
    top->addWidget(m_ComboPort);
    top->addSpacing(16);
    top->addWidget(new QLabel(QStringLiteral("Flash"), this));
    top->addWidget(m_ComboFlash);
    auto* select = NewButton(this, "buttonSelectFlash", "Select Flash");
    top->addWidget(select);
    top->addStretch(1);

    // The count grid: rows CE 0 to CE 7, columns A to H under "CH".
    auto* gridBox = new QGridLayout();
    gridBox->addWidget(new QLabel(QStringLiteral("CH"), this), 0, 0);
    for (int ch = 0; ch < 8; ++ch) {
        auto* head = new QLabel(QString::fromLatin1(kChannelNames[ch]), this);
        head->setAlignment(Qt::AlignCenter);
        gridBox->addWidget(head, 0, ch + 1);
    }
    for (int ce = 0; ce < 8; ++ce) {
        gridBox->addWidget(new QLabel(QStringLiteral("CE %1").arg(ce), this), ce + 1, 0);
        for (int ch = 0; ch < 8; ++ch) {
            auto* cell = new QLineEdit(this);
            cell->setObjectName(QStringLiteral("editCe%1Ch%2").arg(ce).arg(ch));
            cell->setReadOnly(true);
            cell->setAlignment(Qt::AlignCenter);
            cell->setMaximumWidth(60);
            // Stored by CE and channel from 0, while the layout is shifted by one for the
            // headings: CE 2 of channel E is m_Grid[2][4] and sits in layout cell row 3, column 5.
            m_Grid[static_cast<size_t>(ce)][static_cast<size_t>(ch)] = cell;
            gridBox->addWidget(cell, ce + 1, ch + 1);
        }
    }
    // Column 9 lies to the right of the last channel (column 8) and takes the spare width, so the
    // cells stay close together.
    gridBox->setColumnStretch(9, 1);
    auto* totalRow = new QHBoxLayout();
    totalRow->addWidget(new QLabel(QStringLiteral("Total Bad Block Sum:"), this));
    m_Total = new QLineEdit(this);
    m_Total->setObjectName(QStringLiteral("editTotal"));
    m_Total->setReadOnly(true);
    m_Total->setMaximumWidth(100);
    totalRow->addWidget(m_Total);
    totalRow->addStretch(1);

    auto* buttons = new QVBoxLayout();
    // Each row ties an object name and caption to the method the button calls. The order of the
    // rows is the order on the page.
    const struct {
        const char* name;
        const char* text;
        void (CFlashDiagnosisPage::*slot)();
    } kButtons[] = {
        {"buttonOriginalDiagnosis", "Bad Block (Original) Diagnosis",
         &CFlashDiagnosisPage::ShowOriginalBadCounts},
        {"buttonOriginalNewDiagnosis", "Bad Block (Original+NEW+Runtime) Diagnosis",
         &CFlashDiagnosisPage::ShowOriginalNewBadCounts},
        {"buttonRunTimeDiagnosis", "Bad Block (RunTime) Diagnosis",
         &CFlashDiagnosisPage::ShowRunTimeBadCounts},
        {"buttonByCauseDiagnosis", "Bad Block (by cause) Diagnosis",
         &CFlashDiagnosisPage::ShowBadCountsByCause},
        {"buttonSaveBinOriginal", "Save Bin (Original)", &CFlashDiagnosisPage::SaveOriginalBadBin},
        {"buttonSaveBinOriginalNew", "Save Bin (Ori.+ New)",
         &CFlashDiagnosisPage::SaveOriginalNewBadBin},
        {"buttonRestoreBadFromBin", "Restore Bad From Bin",
         &CFlashDiagnosisPage::RestoreBadFromBin},
        {"buttonSaveEraseCount", "Save Erase Count", &CFlashDiagnosisPage::OnButtonSaveEraseCount},
        {"buttonSaveEraseCountAllBlock", "Save Erase Count(All Block)",
         &CFlashDiagnosisPage::OnButtonSaveEraseCountAllBlock},
    };
    for (const auto& b : kButtons) {
        auto* button = NewButton(this, b.name, b.text);
        connect(button, &QPushButton::clicked, this, b.slot);
        buttons->addWidget(button);
    }
    buttons->addWidget(m_Progress);
    buttons->addStretch(1);
    connect(select, &QPushButton::clicked, this, &CFlashDiagnosisPage::OnButtonSelectFlash);

    // The by-cause list: "CH" 45 left, "A" to "H" 110 centred, rows "CE 0" to "CE 7".
    m_CauseList = NewResultList(this, "listByCause");
    // Column 0 holds the CE label, so channel n is in column n + 1 here and in ShowCauses.
    ListColumns columns = {{"CH", 45}};
    for (const char* name : kChannelNames) columns.push_back({name, 110});
    SetListColumns(m_CauseList, columns);
    for (int c = 1; c <= 8; ++c)
        m_CauseList->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignCenter);
    m_CauseList->setRowCount(8);
    // The row labels are set once. ShowCauses writes columns 1 to 8 only, so they survive every
    // refresh.
    for (int ce = 0; ce < 8; ++ce)
        m_CauseList->setItem(ce, 0, new QTableWidgetItem(QStringLiteral("CE %1").arg(ce)));

    auto* left = new QVBoxLayout();
    left->addLayout(gridBox);
    left->addLayout(totalRow);
    left->addWidget(new QLabel(QStringLiteral("Bad Block Counts"), this));
    left->addWidget(
        new QLabel(QStringLiteral("     ECC Fail / Prog Fail / Erase Fail / Early Retire"), this));
    left->addWidget(m_CauseList, 1);
    auto* body = new QHBoxLayout();
    body->addLayout(left, 1);
    body->addLayout(buttons);
    auto* page = new QVBoxLayout(this);
    page->addLayout(top);
    page->addLayout(body, 1);
    FillPortCombo();
}

CFlashDiagnosisPage::~CFlashDiagnosisPage() {
    // The runner waits for a running action, which may still ask the page's chooser: it goes
    // while the page's members are there.
    delete m_Runner;
}

void CFlashDiagnosisPage::FillPortCombo() {
    FillPortSelector(m_ComboPort, PortSelectorVariant::kMarkBadOrFlash);
}

bool CFlashDiagnosisPage::Busy() const { return m_Runner->Busy(); }

// Null brings back the page's own chooser, so m_Chooser is never null. The page does not delete a
// chooser it is given; that one must stay alive while actions can use it.
void CFlashDiagnosisPage::SetFileChooser(FileChooser* chooser) {
    m_Chooser = chooser ? chooser : &m_OwnChooser;
}

// Reads the combo box, so it belongs on the UI thread. The actions call it before Start and pass
// the number on, and a later change of the selection does not affect a running action.
int CFlashDiagnosisPage::OpenSelectedPort() const {
    return SelectedPort(m_ComboPort, PortReadBack::kPortInRange);
}

void CFlashDiagnosisPage::keyPressEvent(QKeyEvent* event) {
    if (!SwallowPageKey(event)) QWidget::keyPressEvent(event);
}

// These six slots differ only in the DiagAction they pass. RunAction uses it to read, and
// AfterRead uses it again to pick the view or the save.
void CFlashDiagnosisPage::ShowOriginalBadCounts() { RunAction(DiagAction::kOriginalView); }
void CFlashDiagnosisPage::ShowOriginalNewBadCounts() { RunAction(DiagAction::kOriginalNewView); }
void CFlashDiagnosisPage::ShowRunTimeBadCounts() { RunAction(DiagAction::kRunTimeView); }
void CFlashDiagnosisPage::ShowBadCountsByCause() { RunAction(DiagAction::kByCauseView); }
void CFlashDiagnosisPage::SaveOriginalBadBin() { RunAction(DiagAction::kSaveOriginal); }
void CFlashDiagnosisPage::SaveOriginalNewBadBin() { RunAction(DiagAction::kSaveOriginalNew); }

void CFlashDiagnosisPage::RunAction(DiagAction action) {
    if (m_Runner->Busy()) return;
    const int port = OpenSelectedPort();
    // Shared by both functions: the worker fills it, and it lives until the follow-up has used it.
    auto read = std::make_shared<DiagRead>();
    m_Runner->Start(
        [action, port, read] { *read = RunDiagRead(action, port, AccessTrigger::kButton); },
        [this, action, read] { AfterRead(action, *read); });
}

void CFlashDiagnosisPage::AfterRead(DiagAction action, const DiagRead& read) {
    if (!read.ok) return;  // the message was shown; the views keep what they showed
    switch (action) {
        // Both views are the same count over different data, so one branch serves them.
        case DiagAction::kOriginalView:
        case DiagAction::kOriginalNewView:
            ShowGrid(CountBadBlockBin(read.data.data(), read.data.size(), read.planes));
            break;
        case DiagAction::kRunTimeView:
            ShowGrid(CountRunTimeRecord(read.data.data(), read.data.size()));
            break;
        case DiagAction::kByCauseView:
            ShowCauses(CountRecordByCause(read.data.data(), read.data.size()));
            break;
        // For a save the bytes go to the file as they were read, without any counting.
        case DiagAction::kSaveOriginal:
        case DiagAction::kSaveOriginalNew:
            SaveBadBin(action, read);
            break;
    }
}

void CFlashDiagnosisPage::ShowGrid(const BadGrid& grid) {
    // Counts are padded to three digits: 7 shows as 007, while 1234 keeps its four.
    for (size_t ce = 0; ce < 8; ++ce)
        for (size_t ch = 0; ch < 8; ++ch)
            m_Grid[ce][ch]->setText(QString::fromStdString(FormatText("%03d", grid[ce][ch])));
    // Summed from the grid just shown, so the total belongs to the same view as the cells. It is
    // not padded.
    m_Total->setText(QString::number(GridTotal(grid)));
}

void CFlashDiagnosisPage::ShowCauses(const CauseGrid& causes) {
    for (size_t ce = 0; ce < 8; ++ce)
        for (size_t ch = 0; ch < 8; ++ch) {
            // The four numbers follow the caption above the list: ECC, program and erase failures,
            // then early retire. Counts of 2, 0, 1 and 5 show as "2 / 0 / 1 / 5".
            const auto& c = causes[ce][ch];
            auto* item = new QTableWidgetItem(
                QString::fromStdString(FormatText("%d / %d / %d / %d", c[0], c[1], c[2], c[3])));
            item->setTextAlignment(Qt::AlignCenter);
            // The list takes ownership of the item and deletes the one it replaces, so repeated
            // views do not pile up items.
            m_CauseList->setItem(static_cast<int>(ce), static_cast<int>(ch) + 1, item);
        }
}

void CFlashDiagnosisPage::SaveBadBin(DiagAction action, const DiagRead& read) {
    FileChooserRequest request;
    request.filter = kBadFilesFilter;
    request.defaultName = action == DiagAction::kSaveOriginal ? "BadBlockLog_1" : "BadBlockLog_2";
    request.folder = mp::ProgramFolder();
    std::string chosen;
    // Cancelling ends the save without a message, and the data read is dropped.
    if (!m_Chooser->ChooseSaveFile(request, &chosen)) return;
    // The extension rule runs on the chosen name, so the write must use target and not chosen.
    const std::string target = WithExtensionRule(chosen, ".Bad");
    if (!mp::WriteFileBytes(target, read.data.data(), read.data.size())) {
        mp::ShowMessage(DiagSaveFailText(action), "");
        return;
    }
    mp::ShowMessage(DiagSaveDoneText(action), "");
}

void CFlashDiagnosisPage::RestoreBadFromBin() {
    if (m_Runner->Busy()) return;
    // The progress hook passes percentages, so the bar needs the range 0 to 100.
    m_Progress->setRange(0, 100);
    const int port = OpenSelectedPort();
    const std::string folder = mp::ProgramFolder();
    // The worker gets copies of what it needs from the page (port, folder, parameter, chooser,
    // runner) and not the page itself, so nothing here is read from another thread later.
    const uint8_t flashParameter = m_FlashParameter;
    ResultActionRunner* runner = m_Runner;
    FileChooser* chooser = m_Chooser;
    // A QPointer turns null when the bar is destroyed, so an update that arrives after that does
    // nothing.
    QPointer<QProgressBar> bar = m_Progress;
    RestoreBadHooks hooks;
    // The chooser opens on the UI thread while the worker holds the drive open.
    hooks.chooseFile = [runner, chooser, folder](std::string* path) {
        FileChooserRequest request;
        request.filter = kBadFilesFilter;
        request.defaultName = "BadBlockLog";
        request.folder = folder;
        // The request goes through the same ChooseSaveFile as the saves; this marks that the file
        // is to be read.
        request.readsFile = true;
        std::string chosen;
        bool ok = false;
        // The lambda writes chosen and ok by reference, so the call has to be complete before the
        // next line uses them. That is why this is Invoke and not Post.
        runner->Invoke([&] { ok = chooser->ChooseSaveFile(request, &chosen); });
        // The path is written only after a choice. On cancel the caller's string stays as it was
        // and the false result tells it so.
        if (ok) *path = WithExtensionRule(chosen, ".Bad");
        return ok;
    };
    // The second button, No, is the default, so Enter pressed without reading does not confirm.
    // Any answer but Yes counts as a refusal.
    hooks.confirm = [](const std::string& question) {
        return mp::ShowMessage(question, mp::kApplicationName,
                               mp::MB_YESNO | mp::MB_ICONQUESTION | mp::MB_DEFBUTTON2) == mp::IDYES;
    };
    hooks.progress = [runner, bar](int percent) {
        // Posted, because the worker needs no answer from the bar. The percentage and the pointer
        // are captured by value, as the hook has returned by the time they are used.
        runner->Post([bar, percent] {
            if (bar) bar->setValue(percent);
        });
    };
    // The leading :: selects the free function; without it the name would find this method.
    m_Runner->Start([port, folder, flashParameter, hooks] {
        ::RestoreBadFromBin(port, AccessTrigger::kButton, folder, flashParameter, hooks);
    });
}

void CFlashDiagnosisPage::OnButtonSaveEraseCount() { SaveEraseCount(false); }
void CFlashDiagnosisPage::OnButtonSaveEraseCountAllBlock() { SaveEraseCount(true); }

// The drive is read first and the file name asked afterwards, so a failed read never opens the
// chooser. allBlocks does not change what is read, only the report and the suggested file name.
void CFlashDiagnosisPage::SaveEraseCount(bool allBlocks) {
    if (m_Runner->Busy()) return;
    const int port = OpenSelectedPort();
    auto in = std::make_shared<EraseCountInputs>();
    auto ok = std::make_shared<bool>(false);
    m_Runner->Start(
        [port, in, ok] { *ok = ReadEraseCountInputs(port, AccessTrigger::kButton, in.get()); },
        [this, allBlocks, in, ok] {
            if (!*ok) return;
            FileChooserRequest request;
            request.filter = "TXT Files (*.txt)|*.txt|All Files(*.*)|*.*||";
            request.defaultName = allBlocks ? "TotalFBlock_EraseCnt_AllBk" : "TotalFBlock_EraseCnt";
            request.folder = mp::ProgramFolder();
            std::string chosen;
            if (!m_Chooser->ChooseSaveFile(request, &chosen)) return;
            // Built only once a file has been chosen, so a cancelled save does no work on the
            // report.
            const std::vector<uint8_t> area = BuildEraseCountReport(*in, allBlocks);
            const std::string target = WithExtensionRule(chosen, ".txt");
            if (!mp::WriteFileBytes(target, area.data(), area.size())) {
                mp::ShowMessage("Save Total FBlock Erase Count File Fail!!", "");
                return;
            }
            mp::ShowMessage("Save Total FBlock Erase Count File Success!!", "");
        });
}

void CFlashDiagnosisPage::OnButtonSelectFlash() {
    // With an empty port list there is no drive to ask, and the present flash list is left as it
    // is.
    if (m_Runner->Busy() || m_ComboPort->count() == 0) return;
    // The old names go before the read starts, so after a failed read the list stays empty instead
    // of showing the flash of another drive.
    std::memset(m_FlashNames, 0, sizeof m_FlashNames);
    m_FlashCount = 0;
    m_ComboFlash->clear();
    const int port = OpenSelectedPort();
    const std::string db = mp::ProgramPath(kFlashDbRelativePath);
    const int beta = mp::ProfileInt(SettingFilePath(), "FUNCTION", "UseBetaDataBase", 0);
    auto names = std::make_shared<std::vector<std::string>>();
    auto read = std::make_shared<bool>(false);
    m_Runner->Start(
        [port, db, beta, names, read] {
            *read = LookUpDriveFlash(port, AccessTrigger::kButton, db, beta, names.get());
        },
        [this, names, read] {
            if (!*read) return;
            for (const std::string& name : *names) {
                // A name longer than its row is cut and still ends in NUL. The combo box shows the
                // stored text, so a cut name looks the same in both places.
                std::snprintf(m_FlashNames[m_FlashCount], sizeof m_FlashNames[0], "%s",
                              name.c_str());
                // Array and combo box are filled in step from 0, so entry n of the list is
                // m_FlashNames[n].
                m_ComboFlash->addItem(QString::fromLocal8Bit(m_FlashNames[m_FlashCount]));
                ++m_FlashCount;
            }
            // Reached only when the drive was read but the lookup gave no name. A failed read has
            // already returned above without this message.
            if (m_FlashCount == 0) {
                mp::ShowMessage("WARNING!! Flash Not Support", mp::kApplicationName);
                return;
            }
            // The first name is preselected, so a single match needs no further step.
            m_ComboFlash->setCurrentIndex(0);
            // With several matches the message comes first and the list opens after it. Three
            // names give "Found 3 Flash, Please Select Your Flash", and the first stays selected
            // until the user picks another.
            if (m_FlashCount >= 2) {
                mp::ShowMessage(
                    FormatText("Found %d Flash, Please Select Your Flash", m_FlashCount),
                    mp::kApplicationName);
                m_ComboFlash->showPopup();
            }
        });
}
