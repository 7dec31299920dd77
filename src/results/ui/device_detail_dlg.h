// The Device Detail Information window of one port row: the row's status text and the report
// of the port's last run (step, error and the analysis read from the drive). It opens at once;
// the analysis reads run on a worker and fill the report when they end.
//
// Ownership: the production page keeps one DeviceDetailWindows for its whole life. It keeps
// every window it opened (several per row are allowed), destroys a row's hidden windows at the
// next right click on that row, and destroys every window when the page goes. Esc and the
// close box only hide a window; no window deletes itself.
#pragma once

#include <QDialog>
#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "results/device_detail.h"

class QLineEdit;
class QPlainTextEdit;
class ResultActionRunner;
class DeviceDetailWindows;

class CDeviceDetailDlg : public QDialog {
    Q_OBJECT
public:
    CDeviceDetailDlg(DeviceDetailWindows* owner, int row, int code, int subCode,
                     const std::string& statusText);
    ~CDeviceDetailDlg() override;

    // Caption "[ Port - %d ]", the status box, and the report (ShowStepAndError).
    bool OnInitDialog();
    // Starts the report's reads; the Information box is filled when they end.
    void ShowStepAndError();
    void BuildConfigPath();
    // Esc or the close box: the window is marked closed and hidden.
    void OnCancel();

    int Row() const { return row_; }
    bool Closed() const { return closed_; }
    bool Busy() const;
    // The report as the reads left it (8-bit text; empty until they ended).
    const std::string& Report() const { return reportText_; }

signals:
    void ReportShown();

protected:
    void reject() override { OnCancel(); }

private:
    DeviceDetailWindows* owner_;
    int row_;
    std::string status_;
    DeviceDetailReport report_;
    std::string reportText_;
    bool closed_ = false;
    QLineEdit* statusBox_ = nullptr;
    QPlainTextEdit* infoBox_ = nullptr;
    std::unique_ptr<ResultActionRunner> runner_;  // joined before the report goes
};

class DeviceDetailWindows : public QObject {
    Q_OBJECT
public:
    // The owner of the production page `page` (created as its child on first use).
    static DeviceDetailWindows* For(QWidget* page);
    ~DeviceDetailWindows() override;

    // The right click on a row: the row's closed windows are destroyed, a new one is opened.
    CDeviceDetailDlg* Open(int row, int code, int subCode, const std::string& statusText);
    // Destroys one window and forgets it (and only it).
    void Destroy(CDeviceDetailDlg* window);
    std::vector<CDeviceDetailDlg*> Windows() const;

private:
    explicit DeviceDetailWindows(QWidget* page);
    std::vector<std::unique_ptr<CDeviceDetailDlg>> windows_;
};

// The production page's entry (MainPageDialogs::deviceDetail).
void OpenDeviceDetail(QWidget* page, int row, int code, int subCode, const std::string& status);
