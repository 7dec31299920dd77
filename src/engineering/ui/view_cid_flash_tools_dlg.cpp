// The window's side of the flash inspection and block tools: their buttons, "Check2", and what
// the dump thread and the file dialogs need of the window.
#include <QMetaObject>
#include <QProgressBar>

#include "controls/file_chooser.h"
#include "engineering/ui/hex_edit.h"
#include "engineering/ui/view_cid_dlg.h"

void CViewCIDDlg::ConnectFlashTools() {
    Connect(IDC_BUTTON_DPS, [this] { OnButtonDPS(); });
    Connect(IDC_BUTTON_DBS, [this] { OnButtonDBS(); });
    Connect(IDC_BUTTON_DDS, [this] { OnButtonDDS(); });
    Connect(1397, [this] { OnButtonDFailECC(); });
    Connect(1459, [this] { OnButtonPageTrans(); });
    Connect(1256, [this] { OnButtonGPNext(); });
    Connect(1257, [this] { OnButtonGPPrev(); });
    Connect(1491, [this] { OnButtonTransLBA(); });
    Connect(1492, [this] { OnButtonDumpDRAM(); });
    Connect(1493, [this] { OnButtonEraseCnt(); });
    Connect(1494, [this] { OnButtonSaveEC(); });
    Connect(1441, [this] { OnCheckCheck2(); });
    Connect(2032, [this] { OnButtonWriteBlock(); });
    Connect(2033, [this] { OnButtonWriteRAM(); });
    Connect(1562, [this] { OnButtonSvPgToF(); });
    Connect(IDC_BUTTON_CMP_TLC, [this] { OnButtonCmpTLC(); });
}

void CViewCIDDlg::OnCheckCheck2() {
    m_HexView->SetBytesPerLineKeepLayout(IsChecked(1441) ? 17 : 16);
}

void CViewCIDDlg::PostToUi(std::function<void()> task) {
    // Dropped when the window is gone before the task's turn comes.
    uiQueue_->Post(std::move(task));
}

void CViewCIDDlg::SetProgressPos(int percent) {
    m_Progress->setRange(0, 100);
    m_Progress->setValue(percent);
}

bool CViewCIDDlg::PickOpenFile(const char* filter, const std::string& folder, std::string* path) {
    return ChooseOpen(filter, folder, "", path);
}

bool CViewCIDDlg::PickSaveFile(const char* filter, const std::string& folder,
                               const std::string& name, std::string* path) {
    return ChooseSave(filter, folder, name, path);
}
