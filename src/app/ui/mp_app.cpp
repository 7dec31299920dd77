#include "app/ui/mp_app.h"

#include <cstdio>

#include "app/app_startup.h"
#include "app/console_build.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/ui/main_frame_dlg.h"
#include "app/unproduced_drives.h"
#include "controls/message_pump.h"
#include "device/drive_handle.h"
#include "device/storage_backend.h"
#include "sim/bench.h"

int CMpApp::InitInstance(const std::vector<std::string>& arguments) {
    g_CommandLineBuild = 0;
    if (!arguments.empty()) {
        std::printf("Hello to Generate FW Bin\r\n");
        std::fflush(stdout);
        g_CommandLineBuild = 1;
        startupFailed_ = !GenerateFwBinFromCommandLine(arguments);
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
    // The frame is gone and with it every worker and engine: a simulated bench keeps what
    // this run wrote on its drives, also for a drive whose last handle was never closed.
    if (sim::Bench* bench = CurrentBench(); bench && !bench->SaveAll())
        std::fprintf(stderr, "The simulated bench could not save every drive's state\n");
    // The unattended run leaves a line for every drive it saw but did not produce.
    if (g_OpenMP && !WriteUnproducedDriveLog())
        std::fprintf(stderr, "The not-produced drive log could not be written\n");
    return ExitCodeOf(g_OpenMP);
}
