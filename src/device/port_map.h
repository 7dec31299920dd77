// The fixed USB port map: each of the 16 port slots stores the key of one physical USB port in
// FixUsbPort.set, and a scan shows a drive at the slot holding the key of the port it is
// plugged into. Also the tester port mapping of the tool settings file.
#pragma once

#include <string>

// "<letter>:\TYX_Port_Info\FixUsbPort.set" for the [FIXUSBPORT] PortInfo_RootPath value.
std::string FixUsbPortSetPath(const std::string& portInfoRootPath);
// The start-up reader: loads the slot keys, or creates the folder and an empty file. Returns
// 0 after the error message when neither can be created (the station must stop).
int LoadFixUsbPortMap(const std::string& portInfoRootPath);
// Writes "PORTINDEX%d" = "%d" for every slot with a key, as a learning scan does.
int SaveFixUsbPortMap(const std::string& portInfoRootPath);
// Refreshes the fixed-port tables from a walk; learn 1 gives new vendor drives free slots.
int SearchUsbPort(int learn);
// [TESTER_PORT_MAPPING] of the tool settings file into g_ENABLE_PORT_MAPPING and
// g_TesterPortMap.
void LoadTesterPortMapping();
