/*
 * Asks for an access code in a modal box and leaves the verdict in m_Accepted. Run fixes the
 * settings path, which both the skip test and OnOK read, then either answers at once or shows the
 * box. OnOK hands the typed text to PasswordAccepted and closes the box whatever the verdict;
 * AskConfigPassword wraps one such run and reports a refusal.
 */
#include "config/ui/password_dlg.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "config/password_rules.h"
#include "device/switch_block.h"
#include "platform/message_sink.h"
#include "platform/paths.h"

CPasswordDlg::CPasswordDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("PasswordDlg");
    setWindowTitle("Password");
    setModal(true);
    m_Edit = new QLineEdit(this);
    m_Edit->setObjectName("PasswordEdit");
    m_Edit->setEchoMode(QLineEdit::Password);
    m_Edit->setMaxLength(255);
    m_Edit->setAccessibleName("Password");
    m_Ok = new QPushButton("OK", this);
    m_Ok->setObjectName("PasswordOk");
    m_Ok->setDefault(true);
    // Only the caption's close box ends the prompt without OK.
    m_Cancel = new QPushButton("Cancel", this);
    m_Cancel->setObjectName("PasswordCancel");
    m_Cancel->setEnabled(false);
    m_Cancel->setVisible(false);
    auto* row = new QHBoxLayout(this);
    row->addWidget(m_Edit, 1);
    row->addWidget(m_Ok);
    connect(m_Ok, &QPushButton::clicked, this, &CPasswordDlg::OnOK);
}

int CPasswordDlg::Run() {
    m_SettingFilePath = mp::ProgramPath("\\RAR_UD\\Setting.set");
    if (PasswordPromptSkipped(m_SettingFilePath)) {
        m_Accepted = 1;
        return QDialog::Accepted;
    }
    // A dialog that is run again starts with an empty field, not with the previous entry.
    m_Edit->clear();
    return exec();
}

void CPasswordDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // The code field keeps the keyboard whenever the prompt is redrawn.
    m_Edit->setFocus();
}

void CPasswordDlg::OnOK() {
    // Run normally sets the path; this covers an OK that arrives without it.
    if (m_SettingFilePath.empty()) m_SettingFilePath = mp::ProgramPath("\\RAR_UD\\Setting.set");
    const std::string text = m_Edit->text().left(254).toStdString();
    m_Accepted = PasswordAccepted(text, m_EngineeringMode, g_ENABLENEWPSD, m_SettingFilePath);
    accept();
}

// A box closed from its caption does not pass through OnOK, so the fresh dialog's m_Accepted is
// still 0 and counts as a refusal.
int AskConfigPassword() {
    CPasswordDlg dlg;
    dlg.m_EngineeringMode = 0;
    dlg.Run();
    if (dlg.m_Accepted) return 1;
    mp::ShowMessage("Password error!", mp::kApplicationName);
    return 0;
}
