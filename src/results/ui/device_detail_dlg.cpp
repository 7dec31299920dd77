/*
 * Shows one port's status and report in modeless windows and manages how long they live.
 * OpenDeviceDetail finds or creates the page's DeviceDetailWindows, which builds a dialog,
 * initialises it and shows it at once. The dialog starts the report on its runner and fills the
 * box when the text is ready. Closing only marks and hides a window; the list frees it later, so a
 * read in progress keeps its objects.
 */
#include "results/ui/device_detail_dlg.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "results/ui/result_action.h"
#include "results/ui/ssd_text_view.h"

// The status text is cut to its first 1023 characters. With no Qt parent, the dialog is freed by
// the list in DeviceDetailWindows.
CDeviceDetailDlg::CDeviceDetailDlg(DeviceDetailWindows* owner, int row, int code, int subCode,
                                   const std::string& statusText)
    : QDialog(nullptr),  // a top-level window, not owned by the page
      owner_(owner),
      row_(row),
      status_(statusText.substr(0, 1023)),
      report_(row, code, subCode) {
    setWindowTitle(QStringLiteral("Device Detail Information"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Status / ErrorCode :"), this));
    statusBox_ = new QLineEdit(this);
    statusBox_->setObjectName(QStringLiteral("statusBox"));
    statusBox_->setReadOnly(true);
    layout->addWidget(statusBox_);
    layout->addWidget(new QLabel(QStringLiteral("Information :"), this));
    infoBox_ = new QPlainTextEdit(this);
    infoBox_->setObjectName(QStringLiteral("informationBox"));
    infoBox_->setReadOnly(true);
    infoBox_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    infoBox_->setLineWrapMode(QPlainTextEdit::NoWrap);
    infoBox_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(infoBox_, 1);
    resize(640, 520);
    // Only the report box waits for the reads: Esc and the close box work meanwhile.
    runner_ = std::make_unique<ResultActionRunner>(infoBox_);
}

CDeviceDetailDlg::~CDeviceDetailDlg() {
    // A read still running ends before the report it writes goes.
    runner_.reset();
}

// Rows count from 0 and ports from 1, so row 0 is captioned Port - 1. The config path is built
// before the reads start, so report_ is not used from two sides at once.
bool CDeviceDetailDlg::OnInitDialog() {
    setWindowTitle(QString::asprintf("[ Port - %d ]", row_ + 1));
    statusBox_->setText(QString::fromStdString(status_));
    BuildConfigPath();
    ShowStepAndError();
    return true;
}

void CDeviceDetailDlg::BuildConfigPath() { report_.BuildConfigPath(); }

void CDeviceDetailDlg::ShowStepAndError() {
    // Both lambdas share this string, so the running read does not touch reportText_, which
    // Report() exposes. The second lambda updates a widget and therefore has to run on the GUI
    // thread.
    auto text = std::make_shared<std::string>();
    runner_->Start([this, text] { *text = report_.ShowStepAndError(); },
                   [this, text] {
                       reportText_ = *text;
                       SetStationText(infoBox_, reportText_);
                       // Emitted last, so a listener finds both Report() and the box already
                       // filled.
                       emit ReportShown();
                   });
}

// reject() leads here instead of to QDialog's own version, so the dialog's finished and rejected
// signals are not sent.
void CDeviceDetailDlg::OnCancel() {
    closed_ = true;
    hide();
}

bool CDeviceDetailDlg::Busy() const { return runner_->Busy(); }

DeviceDetailWindows::DeviceDetailWindows(QWidget* page) : QObject(page) {
    setObjectName(QStringLiteral("deviceDetailWindows"));
}

// Searching direct children only keeps one list per page; as a child of the page, it is deleted
// together with it.
DeviceDetailWindows* DeviceDetailWindows::For(QWidget* page) {
    if (auto* found = page->findChild<DeviceDetailWindows*>(QString(), Qt::FindDirectChildrenOnly))
        return found;
    return new DeviceDetailWindows(page);
}

DeviceDetailWindows::~DeviceDetailWindows() { windows_.clear(); }

CDeviceDetailDlg* DeviceDetailWindows::Open(int row, int code, int subCode,
                                            const std::string& statusText) {
    // Destroy erases from windows_, which would invalidate the loop's iterators, so the hidden
    // windows are collected first. Visible windows of the row stay open.
    std::vector<CDeviceDetailDlg*> closed;
    for (const auto& w : windows_)
        if (w->Row() == row && w->Closed()) closed.push_back(w.get());
    for (CDeviceDetailDlg* w : closed) Destroy(w);
    windows_.push_back(std::make_unique<CDeviceDetailDlg>(this, row, code, subCode, statusText));
    CDeviceDetailDlg* window = windows_.back().get();
    window->OnInitDialog();
    window->show();
    return window;
}

// Erasing the entry deletes the window, so the caller's pointer is dead afterwards. A pointer not
// in the list is ignored.
void DeviceDetailWindows::Destroy(CDeviceDetailDlg* window) {
    const auto it = std::find_if(windows_.begin(), windows_.end(),
                                 [window](const auto& w) { return w.get() == window; });
    if (it != windows_.end()) windows_.erase(it);
}

// The list keeps ownership: these pointers hold only until Open or Destroy frees a window.
std::vector<CDeviceDetailDlg*> DeviceDetailWindows::Windows() const {
    std::vector<CDeviceDetailDlg*> out;
    for (const auto& w : windows_) out.push_back(w.get());
    return out;
}

// A missing page or a row outside 0 to 15 is ignored without a message.
void OpenDeviceDetail(QWidget* page, int row, int code, int subCode, const std::string& status) {
    if (!page || row < 0 || row >= 16) return;
    DeviceDetailWindows::For(page)->Open(row, code, subCode, status);
}
