// The bypass-volume map "C:\TYX_Port_Info\BypassVol.map", [MAP] VOL: the drive letters the
// drive scan leaves out, written "D,E," (each letter C..Z followed by a comma).
#pragma once

#include <string>

std::string BypassVolumeMapFile();
// Every entry of g_BypassVolume cleared.
void ClearBypassVolumes();
// ticked[i] stands for letter 'C' + i: sets g_BypassVolume, creates the map's folder (a
// failure is reported and the write still tried), writes [MAP] VOL and asks the production
// page to show it. Returns the value written.
std::string SaveBypassVolumes(const int ticked[24]);
