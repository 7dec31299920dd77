// The engineering window's flash maintenance and test buttons, and the dialogs they open.
#include <QProgressBar>

#include "config/ui/copy_compare_dlg.h"
#include "controls/file_chooser.h"
#include "engineering/ui/engineering_small_dlgs.h"
#include "engineering/ui/view_cid_dlg.h"
#include "engineering/view_cid_file_tools.h"

namespace {
constexpr int kCopyCmpProgress = 1133;
}

void CViewCIDDlg::ConnectMaintenanceTools() {
    Connect(1094, [this] { OnButtonEraseAll(); });
    Connect(1084, [this] { OnButtonEraseInfo(); });
    Connect(2031, [this] { OnButtonReadPAR(); });
    Connect(1246, [this] { OnButtonPageNext(); });
    Connect(1247, [this] { OnButtonPagePrev(); });
    Connect(1249, [this] { OnButtonChunkNext(); });
    Connect(1250, [this] { OnButtonChunkPrev(); });
    Connect(1251, [this] { OnButtonRetryNext(); });
    Connect(1252, [this] { OnButtonRetryPrev(); });
    Connect(1253, [this] { OnButtonBlockNext(); });
    Connect(1254, [this] { OnButtonBlockPrev(); });
    Connect(1255, [this] { OnButtonSet(); });
    Connect(IDC_BUTTON_PATTERN, [this] { OnButtonPattern(); });
    Connect(1317, [this] { OnButtonCopyCmp(); });
    Connect(1323, [this] { OnButtonDumpFullDisk(); });
    Connect(1329, [this] { OnButtonFillData(); });
    Connect(IDC_BUTTON_CHUNK_ECC, [this] { OnButtonChunkECC(); });
    Connect(IDC_BUTTON_CHANGE_SMART, [this] { OnButtonChangeSmartData(); });
}

// The dialog edits its own copy of the record. The caller's record is overwritten after DoModal
// returns 1, so closing the dialog in another way leaves it as it was and gives 0.
int CViewCIDDlg::RunDebugSettingDialog(DebugSettingRecord* record) {
    CDebugSettingDlg dlg(this);
    dlg.m_Record = *record;
    if (dlg.DoModal() != 1) return 0;
    *record = dlg.m_Record;
    return 1;
}

// DoModalEdit needs places for four values, but this caller wants the order alone: the other three
// start at 0 and are dropped on return.
int CViewCIDDlg::EditCopyCmpOrder(std::string* order) {
    CSetCopyCompareDlg dlg;
    int failMode = 0, randomOrder = 0, sectors = 0;
    return dlg.DoModalEdit(order, &failMode, &randomOrder, &sectors, ArgSetFile::UiPath()) == 1;
}

int CViewCIDDlg::ChooseDumpFile(std::string* path) {
    return ChooseSave(kBinFileFilter, "", "", path) ? 1 : 0;
}

// qobject_cast yields null when the item is missing or is not a progress bar, and the call then
// does nothing.
void CViewCIDDlg::SetCopyCmpProgressPos(int percent) {
    if (auto* bar = qobject_cast<QProgressBar*>(Item(kCopyCmpProgress))) bar->setValue(percent);
}

// exec blocks until the dialog closes, so the owner pointer and the file chooser must be set
// before it, and the dialog can live on the stack.
void CViewCIDDlg::OnButtonChunkECC() {
    CDumpChunkECCDlg dlg;
    dlg.m_pOwner = this;
    dlg.SetFileChooser(m_pFileChooser);
    dlg.exec();
}

void CViewCIDDlg::OnButtonChangeSmartData() {
    CChangeSmartDataDlg dlg;
    dlg.m_pOwner = this;
    dlg.exec();
}
