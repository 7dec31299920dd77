// The console firmware build: a command line of an output folder and a configuration file
// name builds the downloadable images and copies them into that folder.
#pragma once

#include <string>
#include <vector>

// Returns 1 when the images were copied.
int GenerateFwBinFromCommandLine(const std::vector<std::string>& arguments);
