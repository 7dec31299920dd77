/*
 * Lets the user choose, for one configuration, which of four SMART attributes are to read as 0.
 * Keys, captions and boxes share one index; OnInitDialog loads the boxes once the path is set, and
 * OnOK alone writes them back, as 0 or 1.
 */
#include "config/ui/smart_option_dlg.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

#include "device/switch_block.h"

namespace {
const char* const kKeys[4] = {"Smart5Be0", "SmartC3Be0", "SmartC4Be0", "SmartC7Be0"};
const char* const kTexts[4] = {"0x5 Disable Marked Bad Count", "0xC3 Hardware ECC Recovered",
                               "0xC4 Reallocation Event Count", "0xC7 UDMA CRC Error"};
}  // namespace

CSmartOptionDlg::CSmartOptionDlg(QWidget* parent) : ConfigDialogBase(parent) {
    setObjectName("SmartOptionDlg");
    setWindowTitle("Marwick Setting");
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Smart Alway be 0 Setting", this);
    auto* inner = new QVBoxLayout(group);
    for (int i = 0; i < 4; ++i) {
        m_Boxes[i] = NewCheck(kKeys[i], kTexts[i]);
        inner->addWidget(m_Boxes[i]);
    }
    layout->addWidget(group);
    layout->addWidget(OkCancel());
}

int CSmartOptionDlg::DoModalEdit(const std::string& configPath) {
    SetConfigPath(configPath);
    OnInitDialog();
    return exec();
}

void CSmartOptionDlg::OnInitDialog() {
    for (int i = 0; i < 4; ++i) m_Boxes[i]->setChecked(ReadInt("CID", kKeys[i], 0) != 0);
    // This has to follow the loading loop: clearing the hidden box makes OK write Smart5Be0 as 0
    // even when the configuration held 1.
    if (g_ShowSmartOption) {
        setWindowTitle("Smart Option");
        m_Boxes[0]->setChecked(false);
        m_Boxes[0]->setVisible(false);
    }
}

void CSmartOptionDlg::OnOK() {
    for (int i = 0; i < 4; ++i) WriteInt("CID", kKeys[i], m_Boxes[i]->isChecked() ? 1 : 0);
    accept();
}
