// The shared in-game clock: day, hour, minute and the progress through the current minute,
// advanced by real time at a configurable minute length. Plain value; main thread only.
#pragma once

#include <cstdint>

class CGameClock
{
public:
    static constexpr double PROGRESS_PER_MINUTE = 1000.0;

    // Advances by dSeconds of real time. A minute duration that is not a positive finite
    // number stands the clock still rather than dividing by it.
    void Advance(double dSeconds);

    // The setters carry over- and underflow into the larger units with floor division, so
    // negative values count backwards (hour -1 is hour 23 of the day before).
    void SetHour(int32_t hour);
    // Replaces the minute and carries into the hour and day.
    void SetMinute(int32_t minute);
    // Replaces the progress (whole thousandths) and carries into the minute, hour and day.
    // Values that are not finite, or too large to count in minutes, are ignored.
    void SetSecond(double dSecond);
    void SetDay(int32_t day) { m_iDay = day; }
    // Whole thousandths of the minute, as seconds.
    double GetSecond() const;

    int32_t GetDay() const { return m_iDay; }
    uint8_t GetHour() const { return m_ucHour; }
    uint8_t GetMinute() const { return m_ucMinute; }
    double GetProgress() const { return m_dProgress; }

    double m_dMinuteDuration = 1.0;

private:
    // Adds whole minutes (any sign) to the clock with carries into hour and day.
    void AddMinutes(int64_t minutes);
    void AddHours(int64_t hours);

    int32_t m_iDay = 0;
    uint8_t m_ucHour = 0;
    uint8_t m_ucMinute = 0;
    double m_dProgress = 0.0;
};
