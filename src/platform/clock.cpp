/*
 * Routes time through one process-wide clock pointer, so a test can swap real time for virtual
 * time. With no clock installed, GetClock falls back to the system clock. The virtual clock keeps
 * an atomic millisecond counter and a start date; sleeping adds to the counter, and calendar time
 * is the start date plus the milliseconds counted since construction.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace mp {
namespace {
SystemClock g_systemClock;
std::atomic<Clock*> g_clock{nullptr};
}  // namespace

uint64_t SystemClock::TickMs() {
    using namespace std::chrono;
    // steady_clock does not jump when the system time is set, so intervals measured with it stay
    // valid.
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
void SystemClock::SleepMs(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
int64_t SystemClock::UnixSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}
LocalDateTime SystemClock::Local() {
    using namespace std::chrono;
    auto now = system_clock::now();
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    return ToLocal(ms / 1000, static_cast<int>(ms % 1000));
}

LocalDateTime ToLocal(int64_t unixSeconds, int millisecond) {
    time_t t = static_cast<time_t>(unixSeconds);
    struct tm tmv{};
    localtime_r(&t, &tmv);
    LocalDateTime d;
    d.year = tmv.tm_year + 1900;
    d.month = tmv.tm_mon + 1;
    d.day = tmv.tm_mday;
    d.hour = tmv.tm_hour;
    d.minute = tmv.tm_min;
    d.second = tmv.tm_sec;
    d.millisecond = millisecond;
    d.weekday = tmv.tm_wday;
    d.yearDay = tmv.tm_yday;
    return d;
}

struct FastClock::Impl {
    std::atomic<uint64_t> ms{0};
    std::atomic<int64_t> startUnix{0};
};

FastClock::FastClock(int64_t startUnixSeconds) : impl_(new Impl) {
    impl_->startUnix = startUnixSeconds;
    impl_->ms = 1000000;  // a tick count that is not zero, like a machine that has run a while
}
FastClock::~FastClock() { delete impl_; }
uint64_t FastClock::TickMs() { return impl_->ms.load(); }
void FastClock::SleepMs(uint32_t ms) {
    impl_->ms.fetch_add(ms);
    // Let other threads run so polling loops make progress in virtual time.
    std::this_thread::yield();
}
int64_t FastClock::UnixSeconds() {
    // The counter starts at 1000000, which is taken off again: a counter of 1002500 is 2 s after
    // the start date, and Local adds 500 ms.
    return impl_->startUnix.load() + static_cast<int64_t>((impl_->ms.load() - 1000000) / 1000);
}
LocalDateTime FastClock::Local() {
    uint64_t ms = impl_->ms.load() - 1000000;
    return ToLocal(impl_->startUnix.load() + static_cast<int64_t>(ms / 1000),
                   static_cast<int>(ms % 1000));
}
void FastClock::Advance(uint64_t ms) { impl_->ms.fetch_add(ms); }
void FastClock::SetUnixSeconds(int64_t s) {
    // Moves the start date back by the seconds already counted, so UnixSeconds returns s now while
    // the tick count runs on without a jump.
    impl_->startUnix = s - static_cast<int64_t>((impl_->ms.load() - 1000000) / 1000);
}

Clock& GetClock() {
    Clock* c = g_clock.load();
    return c ? *c : g_systemClock;
}
void SetClock(Clock* clock) { g_clock.store(clock); }

}  // namespace mp
