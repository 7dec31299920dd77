/*
 * Collects the numbers for a bad block file and runs its making, either from a chosen source file
 * or from nothing. The radios decide which edits are enabled and whose totals are read. Both
 * buttons lead to Generate, which checks the fields, takes in the source, checks the fit, asks for
 * the destination and then draws and writes, skipping the rest after a failure or a cancelled
 * chooser. The full write runs on a second thread while the UI thread goes on handling events, so
 * busy_ has to keep out a second start and the closing of the dialog until it ends.
 */
#include "tools/ui/bad_block_info_file_dlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <chrono>
#include <future>

#include "controls/file_chooser.h"
#include "platform/message_sink.h"

namespace {

// Hands the widget back under its own type, so one expression can create, name and assign it; id
// 1240 gives "idc1240".
template <class W>
W* Named(W* w, int id) {
    w->setObjectName(QStringLiteral("idc%1").arg(id));
    return w;
}

// Keeps the window painted and the progress bar moving while a file is made. Handling events
// on every draw would cost more than the draw, so they are handled every few milliseconds.
class DialogProgress : public BadBlockProgress {
public:
    explicit DialogProgress(QProgressBar* bar) : bar_(bar) { clock_.start(); }
    void Pump() override {
        // A call 5 ms after the last round of events returns at once; from 20 ms on the events are
        // handled.
        if (clock_.elapsed() < 20) return;
        QCoreApplication::processEvents();
        // Restarted after the events, so the time spent handling them does not count towards the
        // next 20 ms.
        clock_.restart();
    }
    void SetProgress(int percent) override {
        if (bar_->value() != percent) bar_->setValue(percent);
    }

private:
    QProgressBar* bar_;
    QElapsedTimer clock_;
};

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

}  // namespace

CBadBlockInfoFileDlg::CBadBlockInfoFileDlg(QWidget* parent, FileChooser* chooser)
    : QDialog(parent), chooser_(chooser) {
    // Only a chooser made here goes into ownChooser_, which the destructor deletes. One passed in
    // stays the caller's and must outlive the dialog.
    if (!chooser_) chooser_ = ownChooser_ = new QtFileChooser;
    setObjectName(QStringLiteral("badBlockInfoFileDlg"));
    setWindowTitle(QStringLiteral("Bad Block Information File..."));

    agand_ = Named(new QRadioButton(QStringLiteral("AGAND")), 1240);
    nonAgand_ = Named(new QRadioButton(QStringLiteral("Non-AGAND")), 1243);
    // The handlers switch the two radios; they are not one exclusive group.
    agand_->setAutoExclusive(false);
    nonAgand_->setAutoExclusive(false);
    agandTotalMu_ = Named(new QLineEdit, 1241);
    pageNo_ = Named(new QLineEdit, 1242);
    agandTotalBb_ = Named(new QLineEdit, 1247);
    nonAgandTotalMu_ = Named(new QLineEdit, 1244);
    nonAgandTotalBb_ = Named(new QLineEdit, 1248);
    add_ = Named(new QPushButton(QStringLiteral("Add BadBlock")), 1245);
    add_->setDefault(true);
    createNew_ = Named(new QPushButton(QStringLiteral("Create New BadBlock")), 1246);
    exit_ = Named(new QPushButton(QStringLiteral("Exit")), 2);
    progress_ = Named(new QProgressBar, 1133);
    progress_->setRange(0, 100);
    progress_->setValue(0);

    // One box per layout: its radio, then its edits with their labels.
    const auto layoutBox = [](QRadioButton* radio, QLineEdit* totalMu, QLineEdit* pageNo,
                              QLineEdit* totalBb) {
        const auto label = [](const char* text) { return new QLabel(QString::fromLatin1(text)); };
        auto* box = new QGroupBox;
        auto* grid = new QGridLayout(box);
        grid->addWidget(radio, 0, 0, 1, 3);
        grid->addWidget(label("Total MU:"), 1, 0);
        grid->addWidget(totalMu, 1, 1);
        // The Non-AGAND box passes null here. Its row 2 becomes a stretching gap, so "Total BB:"
        // stays in row 3 in both boxes.
        if (pageNo) {
            grid->addWidget(label("Page No:"), 2, 0);
            grid->addWidget(pageNo, 2, 1);
            grid->addWidget(label("1G:2 4G:4"), 2, 2);
        } else {
            grid->setRowStretch(2, 1);
        }
        grid->addWidget(label("Total BB:"), 3, 0);
        grid->addWidget(totalBb, 3, 1);
        return box;
    };
    auto* agandBox = layoutBox(agand_, agandTotalMu_, pageNo_, agandTotalBb_);
    auto* nonAgandBox = layoutBox(nonAgand_, nonAgandTotalMu_, nullptr, nonAgandTotalBb_);

    auto* layouts = new QHBoxLayout;
    layouts->addWidget(agandBox);
    layouts->addWidget(nonAgandBox);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add_);
    buttons->addWidget(createNew_);
    buttons->addStretch(1);
    buttons->addWidget(exit_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(layouts);
    layout->addWidget(progress_);
    layout->addLayout(buttons);

    connect(agand_, &QRadioButton::clicked, this, &CBadBlockInfoFileDlg::OnRadioAGAND);
    connect(nonAgand_, &QRadioButton::clicked, this, &CBadBlockInfoFileDlg::OnRadioNonAGAND);
    connect(add_, &QPushButton::clicked, this, &CBadBlockInfoFileDlg::OnButtonAddBadBlock);
    connect(createNew_, &QPushButton::clicked, this,
            &CBadBlockInfoFileDlg::OnButtonCreateNewBadBlock);
    connect(exit_, &QPushButton::clicked, this, &CBadBlockInfoFileDlg::reject);
    OnInitDialog();
}

CBadBlockInfoFileDlg::~CBadBlockInfoFileDlg() { delete ownChooser_; }

int CBadBlockInfoFileDlg::exec() {
    // Each opening goes back to the AGAND layout, while the edits keep what was typed the last
    // time.
    OnInitDialog();
    return QDialog::exec();
}

void CBadBlockInfoFileDlg::reject() {
    // Escape and the window's close button arrive here too. Closing during a run would let exec()
    // finish while Generate is still on the stack, so the request is dropped.
    if (!busy_) QDialog::reject();
}

void CBadBlockInfoFileDlg::OnInitDialog() { OnRadioAGAND(); }

void CBadBlockInfoFileDlg::OnRadioAGAND() {
    // With auto-exclusion off, clicking a radio that is already checked unchecks it, so it is set
    // again here. setChecked does not emit clicked, so the handler does not call itself.
    agand_->setChecked(true);
    nonAgand_->setChecked(false);
    agandTotalMu_->setEnabled(true);
    pageNo_->setEnabled(true);
    agandTotalBb_->setEnabled(true);
    nonAgandTotalMu_->setEnabled(false);
    nonAgandTotalBb_->setEnabled(false);
}

void CBadBlockInfoFileDlg::OnRadioNonAGAND() {
    agand_->setChecked(false);
    nonAgand_->setChecked(true);
    agandTotalMu_->setEnabled(false);
    pageNo_->setEnabled(false);
    agandTotalBb_->setEnabled(false);
    nonAgandTotalMu_->setEnabled(true);
    nonAgandTotalBb_->setEnabled(true);
}

void CBadBlockInfoFileDlg::OnButtonAddBadBlock() { Generate(true); }

void CBadBlockInfoFileDlg::OnButtonCreateNewBadBlock() { Generate(false); }

BadBlockFields CBadBlockInfoFileDlg::ReadFields() const {
    BadBlockFields f;
    f.agand = agand_->isChecked();
    f.totalMu = Text(f.agand ? agandTotalMu_ : nonAgandTotalMu_);
    // Read for both layouts, although the edit is disabled under Non-AGAND; f.agand tells the
    // generator which layout was chosen.
    f.pageNo = Text(pageNo_);
    f.totalBb = Text(f.agand ? agandTotalBb_ : nonAgandTotalBb_);
    return f;
}

void CBadBlockInfoFileDlg::SetBusy(bool busy) {
    busy_ = busy;
    // The casts give the braced list a single element type. The edits are not locked: Generate
    // works on the copies from ReadFields, so typing during a run does not change that run.
    for (QWidget* w : {static_cast<QWidget*>(add_), static_cast<QWidget*>(createNew_),
                       static_cast<QWidget*>(exit_), static_cast<QWidget*>(agand_),
                       static_cast<QWidget*>(nonAgand_)})
        w->setEnabled(!busy);
}

void CBadBlockInfoFileDlg::Generate(bool fromSource) {
    // Events are handled during a run, so another call can arrive before the first one returns.
    if (busy_) return;
    SetBusy(true);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    BadBlockGenerator gen;
    std::string error;
    FileChooserRequest request;
    request.filter = kBadBlockFileFilter;
    std::string source, dest;
    // Everything typed and read is checked before the destination is asked for, so a refused
    // input leaves every file as it was.
    bool ok = gen.CheckFields(ReadFields(), &error);
    bool cancelled = false;
    if (ok && fromSource) {
        // Cancelling counts as ok, which keeps the error message at the end for real failures; the
        // cancelled flag is what skips the remaining steps.
        cancelled = !chooser_->ChooseOpenFile(request, &source);
        ok = cancelled || gen.ReadSource(source, &error);
    } else if (ok) {
        gen.NoSource();
    }
    // Has to follow ReadSource or NoSource, since the check gets nothing but the generator's own
    // state to go by.
    if (ok && !cancelled) ok = gen.CheckFits(&error);
    if (ok && !cancelled) cancelled = !chooser_->ChooseSaveFile(request, &dest);
    if (ok && !cancelled) {
        DialogProgress progress(progress_);
        // With nothing to write, both the draw and the worker thread are skipped, but the chosen
        // destination is still handled.
        if (!gen.WritesFile()) {
            ok = WriteEmptyBadBlockFile(dest, &error);
        } else {
            // Runs on the UI thread, where its progress calls may touch the bar and handle events.
            // The same holds for gen.Writes below, which is evaluated while the lambda is being
            // built, before the worker starts.
            gen.Draw(&progress);
            // A full file takes seconds to write; the window stays alive meanwhile.
            auto written =
                std::async(std::launch::async, [&dest, &error, writes = gen.Writes(&progress)] {
                    return WriteBadBlockFile(dest, writes, &error);
                });
            // The worker uses dest and error by reference, so this scope must not be left, nor
            // error read, before it is done. Each round waits at most 20 ms and then handles
            // events.
            while (written.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
                QCoreApplication::processEvents();
            ok = written.get();
        }
    }
    if (!ok) mp::ShowMessage(error, "ERROR", mp::MB_OK | mp::MB_ICONERROR);
    // Failure and cancelling come through here as well, so the bar is emptied and the buttons are
    // enabled again.
    progress_->setValue(0);
    SetBusy(false);
}
