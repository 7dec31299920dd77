// Checks a Start makes on the selected configuration file before it builds anything from it:
// a file that holds no [TEST] section is refused with a message saying so, and values that the
// Parameter page would never write (a time-out beyond its edit field, a serial length outside
// its list, copy-compare values its dialog and track bars do not offer) are refused by key and
// range before any drive is touched.
#pragma once

#include <string>

// 1 when the configuration can be run; else shows why and returns 0.
int CheckConfigurationForStart(const std::string& configPath);
