// The switch block is read by the device, configuration and engine libraries as well, so it
// lives with the device tables.
#pragma once

#include "device/switch_block.h"
