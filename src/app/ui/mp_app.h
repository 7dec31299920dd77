// The application object: desktop start-up, the console build hand-off and the exit code.
#pragma once

#include <string>
#include <vector>

class CMpApp {
public:
    // Runs the station; returns the exit code the station reports (see ExitInstance).
    int InitInstance(const std::vector<std::string>& arguments);
    // The exit code: the failed-port mask with [OPTION] OpenMP on, else 0.
    int ExitInstance();
    bool StartupFailed() const { return startupFailed_; }

private:
    bool startupFailed_ = false;
};
