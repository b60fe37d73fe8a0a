/*
 * Measures a model load as two growths. The first is this process's peak resident memory while
 * `load` runs on the smallest thread stack. The second is the peak of the model process that the
 * load started, less the server's resident size. That model process is found by reading the server
 * connection's last process before the load and again after it.
 */
#include "Platform/ml/testing/LoadCost.h"

#include "Platform/CallWithStack.h"
#include "Platform/ml/ModelServerConnection.h"
#include "Platform/testing/ResidentMemory.h"
#include "Platform/testing/SmallestThreadStack.h"

#include <algorithm>
#include <string>

namespace Platform::ml {

LoadCost LoadCost::of(const std::function<void()>& load)
{
    ModelServerConnection& server = ModelServerConnection::shared();
    const pid_t before = server.lastProcess();
    LoadCost cost;
    cost.processGrowthBytes = peakResidentGrowth([&] { CallWithStack::run(kSmallestThreadStack, load); });
    const pid_t started = server.lastProcess();
    // An unchanged pid means the load started no new model process, and a negative one means none
    // exists, so only this process's growth is reported.
    if (started == before || started < 0) {
        return cost;
    }
    cost.modelProcess = started;
    cost.end = server.endOf(started);
    // An ended process's recorded peak is used, otherwise the live process's VmHWM figure; the
    // difference is clamped at zero, so a peak of 300 MB against a server at 320 MB counts 0.
    const std::int64_t peak = cost.end ? static_cast<std::int64_t>(cost.end->peakResidentBytes)
                                       : statusBytes("VmHWM:", std::to_string(started));
    cost.modelProcessGrowthBytes
        = std::max<std::int64_t>(0, peak - statusBytes("VmRSS:", std::to_string(server.serverProcess())));
    return cost;
}

std::int64_t LoadCost::memoryBytes() const
{
    return processGrowthBytes.value_or(0) + modelProcessGrowthBytes;
}

} // namespace Platform::ml
