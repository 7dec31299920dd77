// The access-code prompt in front of configuration editing and the engineering window. The
// caller sets the engineering mode, runs it and reads m_Accepted; what to say on a refusal is
// the caller's business.
#pragma once

#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;

class CPasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit CPasswordDlg(QWidget* parent = nullptr);

    // Runs the prompt modally; returns at once with m_Accepted = 1 when the station's settings
    // skip the prompt. The modal result carries no meaning: read m_Accepted.
    int Run();

    int m_Accepted = 0;
    int m_EngineeringMode = 0;

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void OnOK();

private:
    std::string m_SettingFilePath;
    QLineEdit* m_Edit;
    QPushButton* m_Ok;
    QPushButton* m_Cancel;
};

// Runs the prompt in its normal mode for a configuration page's "Edit Config": 1 when the code
// opened it, else "Password error!" is shown and 0 returned.
int AskConfigPassword();
