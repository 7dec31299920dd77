#include "app/ui/mp_app.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <memory>

#include "app/app_startup.h"
#include "app/console_build.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/ui/main_frame_dlg.h"
#include "app/unproduced_drives.h"
#include "controls/message_pump.h"
#include "controls/ui_bridge_qt.h"
#include "device/drive_handle.h"

namespace {

int g_quitSignalPipe[2] = {-1, -1};

void OnQuitSignal(int) {
    const char byte = 1;
    const ssize_t written = write(g_quitSignalPipe[1], &byte, 1);
    (void)written;
}

// SIGTERM (an operator's kill, a service stop) and SIGINT end the station as Quit does: the
// window closes, the workers stop at their next step, the logs are closed and the exit line
// is printed. The handler only wakes the UI thread; a second signal ends the process at once.
class QuitOnSignal {
public:
    QuitOnSignal() {
        if (pipe2(g_quitSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        notifier_ = std::make_unique<QSocketNotifier>(g_quitSignalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] {
            char drain[16];
            while (read(g_quitSignalPipe[0], drain, sizeof drain) > 0) {
            }
            std::fprintf(stderr, "A stop signal: the station closes as Quit does\n");
            std::fflush(stderr);
            CMainFrameDlg::CloseStationOnSignal();
        });
        struct sigaction action = {};
        action.sa_handler = OnQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        sigaction(SIGTERM, &action, &oldTerm_);
        sigaction(SIGINT, &action, &oldInt_);
        installed_ = true;
    }
    ~QuitOnSignal() {
        if (installed_) {
            sigaction(SIGTERM, &oldTerm_, nullptr);
            sigaction(SIGINT, &oldInt_, nullptr);
        }
        notifier_.reset();
        for (int& fd : g_quitSignalPipe) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }
    QuitOnSignal(const QuitOnSignal&) = delete;
    QuitOnSignal& operator=(const QuitOnSignal&) = delete;

private:
    std::unique_ptr<QSocketNotifier> notifier_;
    struct sigaction oldTerm_ = {}, oldInt_ = {};
    bool installed_ = false;
};

}  // namespace

int CMpApp::InitInstance(const std::vector<std::string>& arguments) {
    g_CommandLineBuild = 0;
    RemoveStaleTemporaryFiles();
    if (!arguments.empty()) {
        std::printf("Hello to Generate FW Bin\r\n");
        std::fflush(stdout);
        g_CommandLineBuild = 1;
        startupFailed_ = !GenerateFwBinFromCommandLine(arguments);
        return 0;
    }
    // Without a display nobody could ever choose the settings a missing file leaves out: the
    // station would wait for ever.
    const QString platform = QGuiApplication::platformName();
    if (const std::string problem = ToolSettingsProblem();
        !problem.empty() && (platform == "offscreen" || platform == "minimal")) {
        std::fprintf(stderr, "%s, and without a display nobody can operate it: it ends\n",
                     problem.c_str());
        startupFailed_ = true;
        return 0;
    }
    // Long loops on the UI thread (the engineering window, the side pages) handle the
    // window's events through this pump while the station runs.
    SetMessagePump(mpui::PumpUiEvents);
    {
        QuitOnSignal quitOnSignal;
        CMainFrameDlg frame;
        frame.RunModal();
        startupFailed_ = frame.StartupFailed();
    }
    SetMessagePump(nullptr);
    return 0;
}

int CMpApp::ExitInstance() {
    // The unattended run leaves a line for every drive it saw but did not produce.
    if (g_OpenMP && !WriteUnproducedDriveLog())
        std::fprintf(stderr, "The not-produced drive log could not be written\n");
    return ExitCodeOf(g_OpenMP);
}
