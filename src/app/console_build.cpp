#include "app/console_build.h"

#include <cstdio>

int GenerateFwBinFromCommandLine(const std::vector<std::string>& arguments) {
    // The console build arrives with the configuration image work; until then a command line
    // is refused rather than reported as done.
    (void)arguments;
    std::fprintf(stderr, "The console firmware build is not available in this build.\n");
    return 0;
}
