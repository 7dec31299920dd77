// The production page ("Test", or "QC" in the QC-station mode), always the first tab.
//
// For now it holds what the frame and the configuration pages need of it: the start-up read
// of the tool settings into the switch block with the conflict checks, the configuration list
// with its summary, the ignored-volume display and the page timers. The port list, port
// buttons, scan and run control join it with the run-control work.
#pragma once

#include <QWidget>
#include <memory>

#include "app/run_globals.h"
#include "app/switch_block.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QtTimerService;

class CMainPage : public QWidget, public IMainPage {
    Q_OBJECT
public:
    explicit CMainPage(QWidget* parent = nullptr);
    ~CMainPage() override;

    // Reads the settings and fills the page; false after a fatal setting conflict (the
    // message has been shown and the station must end).
    bool OnInitDialog();

    void FillConfigList() override;
    void RestoreConfigSelection() override;
    void ShowConfigSummary(const char* configName) override;
    void ShowBypassVolumes() override;
    void KillPageTimer(int timerId) override;

    // Page timers by id (any thread); OnTimer runs on the UI thread.
    void SetPageTimer(int timerId, unsigned periodMs);
    const MainPageSettingMembers& Settings() const { return settings_; }

protected:
    virtual void OnTimer(int timerId);

private slots:
    void OnSelchangeConfigList(int index);

private:
    MainPageSettingMembers settings_;
    QComboBox* configList_;
    QPlainTextEdit* summary_;
    QLabel* bypassVolumes_;
    std::unique_ptr<QtTimerService> timers_;
};
