// The console firmware build: "mpstation <output folder> <configuration file>" builds the
// downloadable images of one configuration and copies four of them into a folder of the
// program folder, with no window and no display.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// The four images the console build hands out, in copy order.
extern const char* const kConsoleBuildImages[4];

// 1 when "\Config\<name>" is a plain file name that opens for reading.
int ConfigFileExists(const std::string& name);
// Copies the four images from "\CSS\" into "\<folder>\"; 1 on success, 0 at the first failed
// copy (reported on out).
int CopyFwBinsToFolder(const std::string& folder, std::ostream& out);
// arguments: the output folder and the configuration file name (with its extension). 1 when
// the images were built and copied, else 0 with the reason written to out (errors inside the
// image build also go to the message sink, standard error in the console). The caller prints
// the greeting and sets g_CommandLineBuild first (CMpApp::InitInstance).
int GenerateFwBinFromCommandLine(const std::vector<std::string>& arguments, std::ostream& out);
// The same, on standard output.
int GenerateFwBinFromCommandLine(const std::vector<std::string>& arguments);
