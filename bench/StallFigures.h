#pragma once

#include "GuiStallMeter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Corvale::bench {

// The stalls a benchmark's iterations measured, as it reports them:
// "longest_stall_ms", the GUI thread's longest gap; "floor_ms", the longest
// gap of the idle loop beside it; "above_floor_ms", the median over the
// iterations of how far each one's stall rose above its own floor, the
// figure a stall goal applies to. On a virtual machine the host takes a
// core away for several milliseconds now and then, whatever the priority,
// and such a spike hits one loop and not the other: the median keeps one
// iteration's spike from deciding the figure, while a stall the work causes
// recurs in every iteration. The label names the priority the loops ran at,
// after what the benchmark's figure leaves out, if anything.
class StallFigures {
public:
    void add(const GuiStallMeter& meter)
    {
        longest_ = std::max(longest_, meter.longestGap().count());
        floor_ = std::max(floor_, meter.floor().count());
        aboveFloor_.push_back(meter.aboveFloor().count());
        priority_ = std::max(priority_, meter.priority());
    }

    void report(benchmark::State& state, const std::string& leftOut = {}) const
    {
        state.counters["longest_stall_ms"] = longest_;
        state.counters["floor_ms"] = floor_;
        state.counters["above_floor_ms"] = medianAboveFloor();
        const std::string meter = std::string("stall loops at ") + RealTimePriority::name(priority_) + " priority";
        state.SetLabel(leftOut.empty() ? meter : "leaves out " + leftOut + "; " + meter);
    }

private:
    double medianAboveFloor() const
    {
        if (aboveFloor_.empty()) {
            return 0;
        }
        std::vector<double> sorted = aboveFloor_;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t middle = sorted.size() / 2;
        return sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    }

    double longest_ = 0;
    double floor_ = 0;
    std::vector<double> aboveFloor_;
    RealTimePriority::Level priority_ = RealTimePriority::Level::realTime;
};

} // namespace Corvale::bench
