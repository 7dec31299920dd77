/*
 * Turns a recorded text log into a doubly linked list of steps and looks steps up by number.
 * BuildStepList cuts the text into lines, passes the complete ones to ParseLbaLogLine and appends
 * a node when that returns 1. The head is a placeholder numbered 0, so an empty log still gives a
 * list. The caller owns the list and releases it with FreeStepList.
 */
#include "engineering/lba_step_list.h"

#include <cctype>
#include <climits>
#include <cstdio>

namespace {

// The leading decimal digits of text (spaces removed first), or -1 when it does not start
// with one; values beyond int are held at INT_MAX.
long long LeadingDecimal(const std::string& text) {
    // Dropping the spaces first joins digit groups: "1 024 x" packs to "1024x" and gives 1024.
    std::string packed;
    for (char c : text)
        if (c != ' ') packed += c;
    if (packed.empty() || !std::isdigit(static_cast<unsigned char>(packed[0]))) return -1;
    long long value = 0;
    for (size_t i = 0; i < packed.size() && std::isdigit(static_cast<unsigned char>(packed[i]));
         ++i) {
        value = value * 10 + (packed[i] - '0');
        // Capping after each digit keeps the next multiplication within long long, however many
        // digits follow.
        if (value > INT_MAX) value = INT_MAX;
    }
    return value;
}

}  // namespace

int ParseLbaLogLine(const std::string& line, LbaStep* step) {
    int isWrite = 1;
    size_t at = line.find("Write", 1);
    if (at == std::string::npos) {
        isWrite = 0;
        at = line.find("Read", 1);
        if (at == std::string::npos) return 0;
    }
    size_t blank1 = line.find(' ', at);
    if (blank1 == std::string::npos) return 0;
    size_t start1 = line.find_first_not_of(' ', blank1);
    if (start1 == std::string::npos) return 0;
    size_t blank2 = line.find(' ', start1);
    if (blank2 == std::string::npos) return 0;
    // For " Write 100 8" the keyword is at 1, start1 is 7 and blank2 is 10, so the LBA is 100 and
    // the rest, " 8", gives 8.
    long long lba = LeadingDecimal(line.substr(start1, blank2 - start1));
    long long count = LeadingDecimal(line.substr(blank2));
    if (lba < 0 || count < 0) return 0;
    step->IsWrite = isWrite;
    step->Lba = static_cast<int>(lba);
    step->Count = static_cast<int>(count);
    return 1;
}

LbaStep* BuildStepList(const std::string& text, const std::function<void(int)>& progress) {
    LbaStep* head = new LbaStep;
    LbaStep* tail = head;
    std::string line;
    bool tooLong = false;
    int shown = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A buffer filled to the limit can happen to end in CR, so tooLong is checked as well. The
        // CR itself takes one of the kLbaLogLineMax places.
        if (c == '\n' && !line.empty() && line.back() == '\r' && !tooLong) {
            line.pop_back();
            LbaStep parsed;
            if (ParseLbaLogLine(line, &parsed)) {
                LbaStep* node = new LbaStep(parsed);
                node->StepNo = tail->StepNo + 1;
                node->pPrev = tail;
                tail->pNext = node;
                tail = node;
            }
        }
        if (c == '\n') {
            line.clear();
            tooLong = false;
        } else if (line.size() < kLbaLogLineMax) {
            line += c;
        } else {
            tooLong = true;  // the rest of this line is ignored, and the line with it
        }
        int percent = static_cast<int>((i + 1) * 100 / text.size());
        // One call per changed percentage; shown starts at -1 so that 0 is reported too.
        if (progress && percent != shown) progress(shown = percent);
    }
    return head;
}

void FreeStepList(LbaStep* head) {
    if (!head) return;
    LbaStep* node = head->pNext;
    while (node) {
        // The link must be read before its node is deleted.
        LbaStep* next = node->pNext;
        delete node;
        node = next;
    }
    delete head;
}

LbaStep* FindStep(LbaStep* head, int k) {
    for (LbaStep* node = head; node; node = node->pNext)
        if (node->StepNo == k) return node;
    return nullptr;
}

std::string StepCaption(LbaStep* head, int k) {
    LbaStep* node = FindStep(head, k);
    if (!node || !node->pNext) return kLbaReplayIdleCaption;
    // With k = 0 the head is found and step 1 is described; an LBA of 1234 prints as 0001234.
    const LbaStep* next = node->pNext;
    char text[96];
    snprintf(text, sizeof text, "%s LBA:%.7d Len:%.5d ", next->IsWrite ? "Write" : "Read ",
             next->Lba, next->Count);
    return text;
}
