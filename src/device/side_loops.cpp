/*
 * Tracks live marks in one mutex-guarded map, keyed by a growing id so that equal holder names
 * stay separate entries.
 */
#include "device/side_loops.h"

#include <map>
#include <mutex>

namespace {

std::mutex g_LoopsLock;
std::map<unsigned long, std::string> g_Loops;
unsigned long g_NextLoop = 1;

}  // namespace

SideLoopMark::SideLoopMark(const std::string& holder) {
    std::lock_guard<std::mutex> hold(g_LoopsLock);
    id_ = g_NextLoop++;
    g_Loops[id_] = holder;
}

SideLoopMark::~SideLoopMark() {
    std::lock_guard<std::mutex> hold(g_LoopsLock);
    g_Loops.erase(id_);
}

bool AnySideLoopRunning(std::string* holder) {
    std::lock_guard<std::mutex> hold(g_LoopsLock);
    if (g_Loops.empty()) return false;
    // Ids grow, so begin() is the oldest mark still alive.
    if (holder) *holder = g_Loops.begin()->second;
    return true;
}
