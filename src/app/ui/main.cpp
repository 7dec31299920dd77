// The station's desktop program.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_startup.h"
#include "app/message_echo.h"
#include "app/port_worker.h"
#include "app/ui/main_frame_dlg.h"
#include "app/ui/mp_app.h"
#include "config/ui/ignore_volume_dlg.h"
#include "controls/ui_bridge_qt.h"
#include "sim/program_drives.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty() && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
        !std::getenv("QT_QPA_PLATFORM")) {
        std::fprintf(stderr,
                     "No display found. Start the station on a desktop, or run it without a "
                     "window system as:\n  QT_QPA_PLATFORM=offscreen %s\n",
                     argv[0]);
        return 1;
    }
    // The console firmware build runs before any Qt object exists, so it needs no display.
    if (!arguments.empty()) {
        CMpApp build;
        build.InitInstance(arguments);
        return build.StartupFailed() ? 1 : 0;
    }
    // The drives this station talks to: the bench MPSTATION_BENCH names, else the machine's.
    InstallProgramDrives();
    QApplication app(argc, argv);
    ScopedQtUiDispatcher dispatcher;
    QtMessageSink boxes;
    EchoingMessageSink messages(&boxes);
    mp::ScopedMessageSink installMessages(&messages);

    // The start-up volume check asks the operator for the volumes to ignore when the map
    // lists none; the frame's worker thread hands this to the UI thread.
    CMainFrameDlg::s_ignoreVolumeDialog = [] {
        CIgnoreVolumeDlg dialog;
        dialog.exec();
    };

    CMpApp station;
    station.InitInstance(arguments);
    const int code = station.ExitInstance();
    // The frame is gone and with it every worker and engine: a simulated bench keeps what this
    // run wrote on its drives, also for a drive whose last handle was never closed.
    if (!SaveCurrentBench())
        std::fprintf(stderr, "The simulated bench could not save every drive's state\n");
    if (station.StartupFailed()) {
        std::printf("MPSTATION_STARTUP_FAILED\n");
        return kStartupFailedStatus;
    }
    // An automation host reads the full code here; the exit status keeps only 8 bits.
    std::printf("%s\n", ExitCodeLine(code).c_str());
    if (LingeringEngineCount() > 0) {
        // An engine whose drive stopped answering is still inside its command: the process
        // ends without tearing down the drives and pages it may still reach.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(ExitStatusOf(code));
    }
    return ExitStatusOf(code);
}
