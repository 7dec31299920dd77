// The "LTS Info" tab: reads the LTS record of the chosen drive and shows the total run time and
// a large coloured verdict ("LTS PASS !" in blue; a failed run, a missing record or an empty
// field in red). The read runs off the UI thread; the page never writes to a drive.
#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class ResultActionRunner;
struct LtsVerdict;

class CLtsInfoPage : public QWidget {
    Q_OBJECT
public:
    explicit CLtsInfoPage(QWidget* parent = nullptr);
    ~CLtsInfoPage() override;

    void OnButtonShowLtsInfo();
    bool Busy() const;
    // Both verdict flags set: the verdict is drawn in blue, otherwise in red.
    bool VerdictBlue() const { return m_VerdictPass && m_VerdictSignature; }
    QColor VerdictColor() const;

    // Shows a decoded record (verdict, flags and, with a run time, the run-time field).
    void ShowVerdict(const LtsVerdict& verdict);

protected:
    // The port selector is filled at the first paint that finds a port with a drive.
    void paintEvent(QPaintEvent* event) override;
    // Enter does nothing; Esc never hides the tab page.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ClearVerdict();

    QComboBox* m_ComboPort;
    QLabel* m_Verdict;
    QLineEdit* m_RunTime;
    ResultActionRunner* m_Runner;
    bool m_FillOnce = true;
    bool m_VerdictPass = false;
    bool m_VerdictSignature = false;
};
