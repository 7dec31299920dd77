// The station's one top-level window: its caption, the signed-firmware start, the tab
// control with the pages, and the ignored-volume check thread.
#pragma once

#include <QDialog>
#include <atomic>
#include <functional>
#include <thread>

#include "app/switch_block.h"
#include "platform/dynlib.h"

class CMainTabCtrl;

class CMainFrameDlg : public QDialog {
    Q_OBJECT
public:
    explicit CMainFrameDlg(QWidget* parent = nullptr);
    ~CMainFrameDlg() override;

    // Settings, signed-firmware start, pages, caption and the volume check. False when the
    // start failed (its message has been shown); the frame is then closed.
    bool OnInitDialog();
    // OnInitDialog, then the modal loop. Returns the dialog result. A close asked for while
    // the window was being made (a stop signal during a start-up box) ends it at once.
    int RunModal();
    // What a stop signal does (SIGTERM, SIGINT): every box open ends with the answer nobody
    // gave, every window closes, and the station ends as Quit ends it; also before the window
    // is up.
    static void CloseStationOnSignal();

    CMainTabCtrl* Tabs() const { return tabs_; }
    bool StartupFailed() const { return startupFailed_; }
    const FrameSettingMembers& Settings() const { return settings_; }
    // Waits (pumping UI events) until the volume check thread has ended.
    void WaitVolumeCheck();
    // Every end of the window (Quit, CLOSE_AP, its close box, a stop signal, the automatic
    // close after a run) ends the station: boxes open or still to come answer at once.
    void done(int result) override;

    // The ignored-volume dialog that the check opens when the map lists no volume; set by
    // the configuration UI once that dialog exists.
    static std::function<void()> s_ignoreVolumeDialog;

private:
    // The size the pages need, within the screen's free area.
    void OpenAtPagesSize();
    void BypassVolumeCheckThread();

    CMainTabCtrl* tabs_;
    FrameSettingMembers settings_;
    mp::DynLib signLib_;
    bool startupFailed_ = false;
    std::thread volumeCheck_;
    std::atomic<bool> volumeCheckDone_{true};
};
