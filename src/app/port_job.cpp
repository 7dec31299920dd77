/*
 * Holds the table of port jobs, clears it for a new start and scans its states for a port still at
 * work.
 */
#include "app/port_job.h"

#include <cstring>

#include "device/device_tables.h"

PortJob g_PortJob[17];

// Call only while the port has no worker: idle would hide it from AnyPortJobRunning.
void PortJob::Reset(int portNumber, void* page) {
    port = portNumber;
    state = JOB_IDLE;
    result = 0;
    timedOut = 0;
    // Identity texts are cleared too, so a shorter text never ends in a previous run's tail.
    memset(serial, 0, sizeof serial);
    memset(recordSerial, 0, sizeof recordSerial);
    memset(wwn, 0, sizeof wwn);
    memset(model, 0, sizeof model);
    memset(psid, 0, sizeof psid);
    memset(ppid, 0, sizeof ppid);
    memset(msid, 0, sizeof msid);
    wwnFromBarcode = modelGiven = wwnFromIndicator = wwnGiven = psidGiven = msidGiven = 0;
    // A port outside 1..kMaxPorts gets type 0 instead of indexing the table.
    transportType = static_cast<TRANSPORT_TYPE>(
        portNumber >= 1 && portNumber <= kMaxPorts ? g_PortTransportType[portNumber] : 0);
    owner = page;
}

void ResetPortJobs(void* page) {
    for (int p = 1; p <= kMaxPorts; ++p) g_PortJob[p].Reset(p, page);
}

// StartPortWorker sets JOB_RUNNING before creating the thread, so a just-started port already
// counts.
bool AnyPortJobRunning() {
    for (int p = 1; p <= kMaxPorts; ++p)
        if (g_PortJob[p].state == JOB_RUNNING) return true;
    return false;
}
