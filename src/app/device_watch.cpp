/*
 * Encodes the visible drives as 48 characters, 24 disk flags then 24 letter types, and reports
 * when that string changes.
 */
#include "app/device_watch.h"

#include "device/storage_backend.h"

std::string DeviceSnapshot() {
    mp::StorageSystem& storage = DeviceStorage();
    std::string snapshot;
    for (int n = 0; n < 24; ++n) {
        const int number = storage.DeviceNumberOfPath("\\\\.\\PhysicalDrive" + std::to_string(n));
        snapshot += number >= 0 ? '1' : '0';
    }
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        snapshot += static_cast<char>('0' + storage.DriveTypeOfLetter(letter));
    }
    return snapshot;
}

void DeviceWatch::Reset() { last_ = DeviceSnapshot(); }

bool DeviceWatch::Changed() {
    std::string now = DeviceSnapshot();
    // Before any Reset, last_ is empty, so the first call returns true.
    if (now == last_) return false;
    last_ = std::move(now);
    return true;
}
