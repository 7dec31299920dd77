/*
 * Defines the globals, all null or zero before any code runs.
 */
#include "config/config_globals.h"

CParameterPage* g_ParameterPage = nullptr;
CQCSettingPage* g_QCSettingPage = nullptr;
int g_BypassVolume[26] = {};
int g_ThermalThrottlingOn = 0;
