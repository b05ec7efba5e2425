#include "GameClock.h"

#include <cmath>

namespace {

constexpr int64_t MINUTES_PER_HOUR = 60;
constexpr int64_t HOURS_PER_DAY = 24;
constexpr int64_t MINUTES_PER_DAY = MINUTES_PER_HOUR * HOURS_PER_DAY;
// Beyond this the double no longer holds whole units exactly; such values are refused.
constexpr double LARGEST_EXACT = 9.0e15;

int64_t FloorDiv(int64_t value, int64_t divisor)
{
    int64_t quotient = value / divisor;
    return (value % divisor < 0) ? quotient - 1 : quotient;
}

int64_t FloorMod(int64_t value, int64_t divisor)
{
    int64_t remainder = value % divisor;
    return remainder < 0 ? remainder + divisor : remainder;
}

// The day counter wraps as a 32-bit counter does instead of overflowing.
int32_t AddDays(int32_t day, int64_t days)
{
    return static_cast<int32_t>(static_cast<uint32_t>(day) + static_cast<uint32_t>(days));
}

} // namespace

void CGameClock::Advance(double dSeconds)
{
    if (!(m_dMinuteDuration > 0.0) || !std::isfinite(m_dMinuteDuration) || !(dSeconds > 0.0))
        return;
    double progress = m_dProgress + dSeconds / m_dMinuteDuration * PROGRESS_PER_MINUTE;
    if (!std::isfinite(progress))
        return;
    double wholeMinutes = std::floor(progress / PROGRESS_PER_MINUTE);
    m_dProgress = std::fmod(progress, PROGRESS_PER_MINUTE);
    // A very short minute can pass more minutes in one frame than an integer holds: whole
    // days are taken off in floating point first, and the day counter wraps.
    double wholeDays = std::floor(wholeMinutes / MINUTES_PER_DAY);
    double restMinutes = wholeMinutes - wholeDays * MINUTES_PER_DAY;
    m_iDay = AddDays(m_iDay, static_cast<int64_t>(std::fmod(wholeDays, 4294967296.0)));
    AddMinutes(static_cast<int64_t>(restMinutes));
}

void CGameClock::SetHour(int32_t hour)
{
    m_ucHour = 0;
    AddHours(hour);
}

void CGameClock::SetMinute(int32_t minute)
{
    m_ucMinute = 0;
    AddMinutes(minute);
}

void CGameClock::SetSecond(double dSecond)
{
    double units = std::trunc(dSecond / 60.0 * PROGRESS_PER_MINUTE);
    if (!std::isfinite(units) || std::fabs(units) > LARGEST_EXACT)
        return;
    int64_t whole = static_cast<int64_t>(units);
    int64_t perMinute = static_cast<int64_t>(PROGRESS_PER_MINUTE);
    m_dProgress = static_cast<double>(FloorMod(whole, perMinute));
    AddMinutes(FloorDiv(whole, perMinute));
}

double CGameClock::GetSecond() const
{
    return std::trunc(m_dProgress) / PROGRESS_PER_MINUTE * 60.0;
}

void CGameClock::AddMinutes(int64_t minutes)
{
    int64_t total = m_ucMinute + minutes;
    m_ucMinute = static_cast<uint8_t>(FloorMod(total, MINUTES_PER_HOUR));
    AddHours(FloorDiv(total, MINUTES_PER_HOUR));
}

void CGameClock::AddHours(int64_t hours)
{
    int64_t total = m_ucHour + hours;
    m_ucHour = static_cast<uint8_t>(FloorMod(total, HOURS_PER_DAY));
    m_iDay = AddDays(m_iDay, FloorDiv(total, HOURS_PER_DAY));
}
