// The LBA step replay of the engineering window: a recorded log of LBA reads and writes parsed
// into a list of steps that the window runs one per click.
//
// A log line counts only when it ends in CR LF. It is a step when it holds "Write" (tried first)
// or "Read" after its first character; from that keyword on, the first and the second run of
// spaces start two fields (the LBA, then the rest of the line: the sector count), each of which,
// with its spaces removed, must start with a decimal digit. Other lines, and lines longer than
// kLbaLogLineMax characters, are ignored.
#pragma once

#include <functional>
#include <string>

struct LbaStep {
    int IsWrite = 0;  // 1 write, 0 read
    int StepNo = 0;   // 1, 2, 3 ... in file order; the head is 0
    int Lba = 0;
    int Count = 0;
    LbaStep* pPrev = nullptr;
    LbaStep* pNext = nullptr;
};

inline constexpr size_t kLbaLogLineMax = 1024;
inline constexpr const char* kLbaLogFilter = "Log Files (*.Log)|*.Log|All Files(*.*)|*.*||";
inline constexpr const char* kLbaReplayIdleCaption = "LBA Sequential Read / Write";

// One line without its CR LF; 1 and the step's fields when it is a step, else 0.
int ParseLbaLogLine(const std::string& line, LbaStep* step);
// A new list (head node 0, then the steps of the log in order). progress, when set, is told the
// share of the text parsed in percent.
LbaStep* BuildStepList(const std::string& text, const std::function<void(int)>& progress);
// Frees every node after the head, then the head; null does nothing.
void FreeStepList(LbaStep* head);
// Node k of the list, or null.
LbaStep* FindStep(LbaStep* head, int k);
// The replay caption for step k: "%s LBA:%.7d Len:%.5d " of the step after it, or the idle
// caption when k is the last step or not in the list.
std::string StepCaption(LbaStep* head, int k);
