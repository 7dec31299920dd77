// Holders of the loaded configuration that the rest of the station reaches.
#pragma once

class CParameterPage;
class CQCSettingPage;

// The one Parameter page object (also the holder of the loaded configuration and of the
// image operations) and the one QC Setting page object; null until constructed.
extern CParameterPage* g_ParameterPage;
extern CQCSettingPage* g_QCSettingPage;

// Drive letters 'A'..'Z' marked in the ignored-volume map.
extern int g_BypassVolume[26];

// State of the Parameter page's "Enable Thermal Throttling" box (0 at page start); the
// "Other Setting" dialog enables one of its controls by it.
extern int g_ThermalThrottlingOn;
