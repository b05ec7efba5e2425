// The in-game clock: advancing by real time and the script setters' carries.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "GameClock.h"

namespace {

struct tClockCase
{
    const char* m_szName;
    std::function<void(CGameClock&)> m_Setup;
    std::function<void(CGameClock&)> m_Change;
    int32_t m_iDay;
    int m_iHour;
    int m_iMinute;
    double m_dProgress;
};

void At(CGameClock& clock, int32_t hour, int32_t minute, double progressSeconds = 0.0)
{
    clock.SetHour(hour);
    clock.SetMinute(minute);
    clock.SetSecond(progressSeconds);
}

TEST(GameClockTest, ChangesCarryIntoLargerUnits)
{
    const tClockCase cases[] = {
        {"a 61.5 s frame at one second a minute", [](CGameClock&) {}, [](CGameClock& c) { c.Advance(61.5); }, 0, 1, 1, 500},
        {"two thousandths past 23:59 and 999", [](CGameClock& c) { At(c, 23, 59); c.Advance(0.999); },
            [](CGameClock& c) { c.Advance(0.002); }, 1, 0, 0, 1},
        {"minute 125 at 10:xx", [](CGameClock& c) { At(c, 10, 7); }, [](CGameClock& c) { c.SetMinute(125); }, 0, 12, 5, 0},
        {"minute -1 at 00:xx", [](CGameClock& c) { At(c, 0, 30); }, [](CGameClock& c) { c.SetMinute(-1); }, -1, 23, 59, 0},
        {"hour -1", [](CGameClock&) {}, [](CGameClock& c) { c.SetHour(-1); }, -1, 23, 0, 0},
        {"hour 49", [](CGameClock&) {}, [](CGameClock& c) { c.SetHour(49); }, 2, 1, 0, 0},
        {"second 90", [](CGameClock& c) { At(c, 5, 10); }, [](CGameClock& c) { c.SetSecond(90); }, 0, 5, 11, 500},
        {"second -1 at 00:00", [](CGameClock&) {}, [](CGameClock& c) { c.SetSecond(-1); }, -1, 23, 59, 984},
        {"a two-second minute", [](CGameClock&) {}, [](CGameClock& c) { c.m_dMinuteDuration = 2.0; c.Advance(3.0); }, 0, 0, 1, 500},
        {"a zero minute stands still", [](CGameClock&) {}, [](CGameClock& c) { c.m_dMinuteDuration = 0.0; c.Advance(5.0); }, 0, 0, 0, 0},
        {"a negative minute stands still", [](CGameClock&) {}, [](CGameClock& c) { c.m_dMinuteDuration = -1.0; c.Advance(5.0); }, 0, 0, 0, 0},
        {"a negative frame stands still", [](CGameClock&) {}, [](CGameClock& c) { c.Advance(-5.0); }, 0, 0, 0, 0},
        {"a not-a-number frame stands still", [](CGameClock&) {},
            [](CGameClock& c) { c.Advance(std::numeric_limits<double>::quiet_NaN()); }, 0, 0, 0, 0},
        {"an infinite second is ignored", [](CGameClock& c) { At(c, 3, 4); },
            [](CGameClock& c) { c.SetSecond(std::numeric_limits<double>::infinity()); }, 0, 3, 4, 0},
        {"a tiny minute passes whole days", [](CGameClock&) {},
            [](CGameClock& c) { c.m_dMinuteDuration = 1e-30; c.Advance(0.0625); }, -1, -1, -1, -1},
    };
    for (const tClockCase& c : cases)
    {
        SCOPED_TRACE(c.m_szName);
        CGameClock clock;
        c.m_Setup(clock);
        int32_t dayBefore = clock.GetDay();
        c.m_Change(clock);
        if (c.m_iHour < 0)
        {
            // Only bounds can be asserted for an absurd duration: the fields stay in range.
            EXPECT_LT(clock.GetHour(), 24);
            EXPECT_LT(clock.GetMinute(), 60);
            EXPECT_GE(clock.GetProgress(), 0.0);
            EXPECT_LT(clock.GetProgress(), 1000.0);
            continue;
        }
        EXPECT_EQ(clock.GetDay() - dayBefore, c.m_iDay);
        EXPECT_EQ(clock.GetHour(), c.m_iHour);
        EXPECT_EQ(clock.GetMinute(), c.m_iMinute);
        EXPECT_NEAR(clock.GetProgress(), c.m_dProgress, 1e-6);
    }
}

TEST(GameClockTest, SecondReadsWholeThousandths)
{
    CGameClock clock;
    clock.Advance(0.5006); // progress 500.6
    EXPECT_DOUBLE_EQ(clock.GetSecond(), 30.0);
}

} // namespace
