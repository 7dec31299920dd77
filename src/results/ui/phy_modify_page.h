// The "Phy Modify" tab (shown with [FUNCTION] PHYMODIFY=1): reads and writes one 16-bit
// register of the controller's SATA PHY on the chosen drive. The fields take up to four
// hexadecimal digits; the port list is refilled each time it drops down. Each action runs off
// the UI thread; the page writes to drives, so it does nothing during a production run.
#pragma once

#include <QWidget>

class QComboBox;
class QLineEdit;
class ResultActionRunner;

class CPhyModifyPage : public QWidget {
    Q_OBJECT
public:
    explicit CPhyModifyPage(QWidget* parent = nullptr);
    ~CPhyModifyPage() override;

    void OnButtonRead();
    void OnButtonWrite();
    bool Busy() const;

protected:
    // Esc and Enter never hide the tab page.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QComboBox* m_ComboPort;
    QLineEdit* m_Address;
    QLineEdit* m_Value;
    ResultActionRunner* m_Runner;
};
