// The schedule characters of the copy-compare tests and the pattern files they name, shared by
// both engines; they live with the one check of the copy-compare settings.
#pragma once

#include "config/setting_bounds.h"
