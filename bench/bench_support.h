#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::bench {

// The fastest of a benchmark's repetitions: the figure least disturbed by other work on the machine.
inline double fastest(const std::vector<double>& times) {
    return *std::min_element(times.begin(), times.end());
}

// Keeps each benchmark's fastest run (its "min" statistic) so the pairs can be compared at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Aggregate && run.aggregate_name == "min") {
                // "BM_List_plain/iterations:1/repeats:5/real_time_min" is kept as "BM_List_plain".
                const std::string name = run.benchmark_name();
                times[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

// Initializes Google Benchmark with the repetitions of all benchmarks interleaved in random order and only the
// aggregates printed, unless the command line says otherwise.
inline void initializeInterleaved(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    static std::string interleave = "--benchmark_enable_random_interleaving=true";
    static std::string aggregates = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {interleave.data(), aggregates.data()});
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
}

// Prints "name  a ms / b ms = ratio" for each pair (first / second) that ran and returns false when a ratio is above
// the limit.
inline bool printRatios(const RatioReporter& reporter, const std::vector<std::pair<const char*, const char*>>& pairs,
                        double limit) {
    bool within = true;
    for (const auto& [over, under] : pairs) {
        const auto a = reporter.times.find(over);
        const auto b = reporter.times.find(under);
        if (a == reporter.times.end() || b == reporter.times.end()) {
            continue; // filtered out
        }
        const double ratio = a->second / b->second;
        std::printf("  %-32s %8.2f ms / %8.2f ms = %.2f%s\n", over, a->second, b->second, ratio,
                    ratio > limit ? "  OVER THE LIMIT" : "");
        within = within && ratio <= limit;
    }
    return within;
}

} // namespace tavrin::bench
