// "Show Training Window Value": for the drive on a chosen port, the flash-interface training
// window value the controller recorded for each channel and CE, as a 4 x 8 table of text.
// Modal; the read runs off the UI thread and only reads the drive. Enter does nothing; Esc and
// the close box end it.
#pragma once

#include <QDialog>
#include <string>

class QComboBox;
class QPlainTextEdit;
class ResultActionRunner;

class CTrainingWindowDlg : public QDialog {
    Q_OBJECT
public:
    explicit CTrainingWindowDlg(QWidget* parent = nullptr);
    ~CTrainingWindowDlg() override;

    void OnButtonReadTrainingWindow();
    bool Busy() const;
    // The table as read (lines ending in CR LF); the edit shows it line by line.
    const std::string& Text() const { return m_Text; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QComboBox* m_ComboPort;
    QPlainTextEdit* m_Edit;
    ResultActionRunner* m_Runner;
    std::string m_Text;
};

// The production page's "Show Training Windows": the dialog, modal, without an owner window.
void RunTrainingWindowDialog();
