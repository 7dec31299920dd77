#include "app/ui/mp_app.h"

#include <QGuiApplication>
#include <cstdio>

#include "app/app_startup.h"
#include "app/console_build.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/ui/main_frame_dlg.h"
#include "app/unproduced_drives.h"
#include "controls/message_pump.h"
#include "device/drive_handle.h"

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
