// The USB host-controller and hub walk of the fixed-port mode: every hub port gets a number in
// walk order (its port key), and each connected drive that answers the controller's vendor-mode
// entry is recorded with its disk interface path and the key of the port it sits in.
#pragma once

#include <string>

constexpr int kUsbPathSize = 512;

// Walks the tree; fills up to 16 paths and keys and returns their number. registryMode
// selects a start that only old Windows releases had; it is ignored here.
int BuildUsbPortMap(char paths[16][kUsbPathSize], int keys[16], int registryMode);
// Walks the root hub of one host controller; 0 when it cannot be opened or described.
int EnumerateHostControllerSearch(const std::string& hostController);
// Numbers and examines the ports of one hub, then walks its child hubs.
int GetPortDataSearch(const std::string& hub, int portCount, int depth);
