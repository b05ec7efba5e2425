// A main for benchmark suites that compare a reflected native with a plain engine function:
// runs the suite as usual, then prints "reflected/plain: R.RRx" from the CPU times of the two
// named benchmarks measured in this run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace RatioReport {

class CReporter : public benchmark::ConsoleReporter
{
public:
    CReporter(const char* szReflected, const char* szPlain) : ConsoleReporter(OO_Tabular), m_Reflected(szReflected), m_Plain(szPlain) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            double dCpu = run.GetAdjustedCPUTime();
            if (run.benchmark_name() == m_Reflected)
                m_dReflected = dCpu;
            else if (run.benchmark_name() == m_Plain)
                m_dPlain = dCpu;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatio() const
    {
        if (m_dReflected > 0.0 && m_dPlain > 0.0)
            printf("reflected/plain: %.2fx\n", m_dReflected / m_dPlain);
    }

private:
    std::string m_Reflected;
    std::string m_Plain;
    double m_dReflected = 0.0;
    double m_dPlain = 0.0;
};

inline int Main(int argc, char** argv, const char* szReflected, const char* szPlain)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CReporter reporter(szReflected, szPlain);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio();
    benchmark::Shutdown();
    return 0;
}

} // namespace RatioReport

#define RATIO_REPORT_MAIN(REFLECTED, PLAIN) \
    int main(int argc, char** argv) { return RatioReport::Main(argc, argv, REFLECTED, PLAIN); }
