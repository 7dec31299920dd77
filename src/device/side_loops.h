// The side pages' loops over the ports ("QC Start" of the QC Test and QC Tool pages, "Compare
// All" of the assembly page) read the scan's port tables (HubConnect, the drive ids) port after
// port, between pumped events. A scan meanwhile would rewrite those tables under them, so the
// production scan is refused while such a loop runs, as Start is. Every loop marks itself here
// for its whole length.
#pragma once

#include <string>

class SideLoopMark {
public:
    explicit SideLoopMark(const std::string& holder);
    ~SideLoopMark();
    SideLoopMark(const SideLoopMark&) = delete;
    SideLoopMark& operator=(const SideLoopMark&) = delete;

private:
    unsigned long id_;
};

// Whether a side loop runs now; *holder names one of them.
bool AnySideLoopRunning(std::string* holder = nullptr);
