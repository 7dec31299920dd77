/*
 * Offers one check box for each drive letter from C to Z and hands the ticks over as 24 flags on
 * OK. The constructor calls OnInitDialog itself, so each new dialog starts with no letter ticked.
 */
#include "config/ui/ignore_volume_dlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QVBoxLayout>

#include "config/bypass_volume_map.h"
#include "platform/ui_bridge.h"

CIgnoreVolumeDlg::CIgnoreVolumeDlg(QWidget* parent) : ConfigDialogBase(parent) {
    setObjectName("IgnoreVolumeDlg");
    setWindowTitle("Ignore Volume Settings");
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    for (int i = 0; i < 24; ++i) {
        // 0 gives C and 23 gives Z, six to a row: I (i = 6) starts the second row.
        const QString letter = QString(QChar('C' + i));
        m_Letters[i] = NewCheck(("Volume" + letter).toLatin1().constData(), letter + ":");
        grid->addWidget(m_Letters[i], i / 6, i % 6);
    }
    m_All = NewCheck("SelectAllVolumes", "Select All Volumes");
    layout->addLayout(grid);
    layout->addWidget(m_All);
    layout->addWidget(OkCancel());
    connect(m_All, &QCheckBox::clicked, this, [this](bool on) {
        for (QCheckBox* box : m_Letters) box->setChecked(on);
    });
    OnInitDialog();
}

void CIgnoreVolumeDlg::OnInitDialog() {
    ClearBypassVolumes();
    for (QCheckBox* box : m_Letters) box->setChecked(false);
}

void CIgnoreVolumeDlg::OnOK() {
    int ticked[24];
    for (int i = 0; i < 24; ++i) ticked[i] = m_Letters[i]->isChecked() ? 1 : 0;
    SaveBypassVolumes(ticked);
    accept();
}

int CIgnoreVolumeDlg::RunFromAnyThread() {
    int result = 0;
    // Widgets must be created on the UI thread, so the dialog is built inside the call; result is
    // captured by reference, which relies on the call waiting.
    mp::InvokeOnUi([&result] {
        CIgnoreVolumeDlg dlg;
        result = dlg.exec();
    });
    return result;
}
