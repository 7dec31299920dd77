// The assembly check of the "Assembly Verification" page: up to eight assembled drives that run
// their final firmware are read back and compared with the expected values of their model
// (serial number from the bar code, capacity, firmware revision, blocks marked bad at run time,
// DDR PLL frequency). This holder keeps the page's state and does the work; the Qt page over
// it only shows it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/transport.h"
#include "tools/side_scan.h"

// The expected values of a model: [VERIFICATION] of "<program folder>\QOR\<model>.ini".
struct AssemblyModel {
    uint32_t capacity = 0;    // CAPACITY, sectors; a 32-bit key
    uint32_t runtimeBad = 0;  // RUNTIME_BAD: marked bad blocks must stay below it
    uint8_t ddrCode = 0;      // DDR_PLL_FREQUENCY_MHZ as a code of the PLL table
    char fwVer[9] = {};       // FW_VER padded with blanks to 8 characters
};

// How the check reaches the drives: the port's drive and the older transport's vendor read.
struct AssemblyReadOps {
    std::function<int(int port, DriveHandle* handle, int lock)> openPortDrive;
    std::function<int(int port, DriveHandle handle, int unlock)> closePortDrive;
    std::function<int(DriveHandle handle, const uint8_t* block16, void* buffer, uint32_t length)>
        vendorRead;
};
AssemblyReadOps DefaultAssemblyReadOps();

class CAssemblyVerificationPage {
public:
    static constexpr int kPorts = 8;
    // Port states: 0 nothing or a failure, 1..4 checks passed before the first failing one,
    // 5 every check passed, 6 drive ready after a scan.
    static constexpr int kStateAllPassed = 5;
    static constexpr int kStateReady = 6;

    // The model folder as the model list found it.
    enum class ModelFolder { kMissing, kEmpty, kFound };

    // Reads the tester port mapping and resets the page state. Returns 1.
    int OnInitDialog();

    // The scan of "Scan Drive" (and of the first mouse move): the plain rebuild and the port
    // status pass; each port's state line shows its status. Returns 0 when a scan was running.
    int ScanDrives(SideScanSink* sink, const SideScanOps& ops);
    // Shows a status of the pass in the port's state (6 for ready, else 0).
    void ShowScanStatus(int port, SideScanStatus status);

    // Takes the serial numbers the bar-code dialog holds (by port - 1, 64 bytes each). Returns
    // 1 when at least one of ports 1..8 has one.
    int TakeBarcodeSerials(const char serials[][64]);

    // Reads the model's file and checks every port, handling the window's events between ports
    // (PumpMessages); a stop request ends it after the port in hand.
    void CompareAll(const std::string& model, const AssemblyReadOps& ops);
    // Empties every state line and detail text; the port states stay.
    void ClearScreen();
    // Port states back to 0 and the texts emptied (a scan or a compare starts).
    void ResetPorts();

    static uint8_t DdrPllMhzToCode(int mhz);
    static int DdrPllCodeToMhz(uint8_t code);
    static std::string AssemblyModelFile(const std::string& model);
    static AssemblyModel ReadModel(const std::string& model);
    // Names of the model files (the part of each *.ini name before its first '.').
    static ModelFolder ListModels(std::vector<std::string>* names);

    int PortState(int port) const { return state_[port]; }
    const std::string& StateText(int port) const { return stateText_[port]; }
    const std::string& Detail(int port) const { return detail_[port]; }
    const char* BarcodeSerial(int port) const { return barcode_[port]; }
    int firstMove = 0;
    // Set by the page while CompareAll runs when its window asks to close.
    bool stopRequested = false;

private:
    void ComparePort(int port, const AssemblyModel& model, const AssemblyReadOps& ops);

    int state_[kPorts + 1] = {};
    char barcode_[kPorts + 1][33] = {};
    std::string stateText_[kPorts + 1];
    std::string detail_[kPorts + 1];
};
