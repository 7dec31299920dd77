// The one clock behind every fixed wait, reset wait, polling loop and time-out.
//
// Production code never calls sleep or reads the system clock directly; it asks this
// service. Tests install a fast clock in which a sleep returns at once and moves virtual time
// forward, so a 1 s reset wait or a 30 s time-out costs nothing in real time.
#pragma once

#include <cstdint>
#include <ctime>

namespace mp {

struct LocalDateTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
    int weekday = 4;  // 0 Sunday
    int yearDay = 0;  // 0-based day of the year
};

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds on a monotonic scale (the station's tick count).
    virtual uint64_t TickMs() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
    // Seconds since 1970 (UTC), for seeds and time stamps.
    virtual int64_t UnixSeconds() = 0;
    virtual LocalDateTime Local() = 0;
};

// The real clock.
class SystemClock : public Clock {
public:
    uint64_t TickMs() override;
    void SleepMs(uint32_t ms) override;
    int64_t UnixSeconds() override;
    LocalDateTime Local() override;
};

// Virtual time: sleeps advance it at once. Thread-safe. Starts at the given local date.
class FastClock : public Clock {
public:
    explicit FastClock(int64_t startUnixSeconds = 1781000000);
    ~FastClock() override;
    FastClock(const FastClock&) = delete;
    FastClock& operator=(const FastClock&) = delete;
    uint64_t TickMs() override;
    void SleepMs(uint32_t ms) override;
    int64_t UnixSeconds() override;
    LocalDateTime Local() override;
    void Advance(uint64_t ms);
    void SetUnixSeconds(int64_t s);

private:
    struct Impl;
    Impl* impl_;
};

Clock& GetClock();
// Installs a clock for the whole process (nullptr restores the system clock). Not owned.
void SetClock(Clock* clock);

inline uint64_t TickMs() { return GetClock().TickMs(); }
inline void SleepMs(uint32_t ms) { GetClock().SleepMs(ms); }
inline LocalDateTime LocalNow() { return GetClock().Local(); }

// Local calendar fields of a Unix time (the machine's time zone).
LocalDateTime ToLocal(int64_t unixSeconds, int millisecond = 0);

class ScopedClock {
public:
    explicit ScopedClock(Clock* c) { SetClock(c); }
    ~ScopedClock() { SetClock(nullptr); }
};

}  // namespace mp
