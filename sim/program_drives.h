// Which drives a program talks to, chosen once by the program itself at its start: the
// simulated bench that MPSTATION_BENCH names, or the machine's own disks. The device library
// only keeps what is installed (storage, USB tree, formatter); the station's main, the
// developer tools and the test support decide it here, so the device layer never reaches up
// into the simulator.
#pragma once

namespace sim {
class Bench;
}

// Reads MPSTATION_BENCH and installs its bench as the storage, USB tree and formatter of the
// whole process; without it the machine's own disks stay in use. A named bench that cannot be
// loaded is said on standard error and leaves the process with no drives at all: it never
// falls back to the real disks. Returns false in that case. Call once, before any drive is
// used.
bool InstallProgramDrives();

// Installs a bench as the process's drives: its storage, its USB tree and a formatter that
// uses its disk tools. nullptr puts the machine's own back. Not owned.
void InstallBench(sim::Bench* bench);

// The bench in use (installed by either call above), else null.
sim::Bench* CurrentBench();

// Writes the state of every drive of the bench in use beside its bench file (a run's written
// sectors and stages, also of a drive whose last handle was never closed). True when there is
// no bench or every drive was saved.
bool SaveCurrentBench();
