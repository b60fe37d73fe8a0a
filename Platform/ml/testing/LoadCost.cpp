#include "Platform/ml/testing/LoadCost.h"

#include "Platform/CallWithStack.h"
#include "Platform/testing/ResidentMemory.h"
#include "Platform/testing/SmallestThreadStack.h"

namespace Platform::ml {

LoadCost LoadCost::of(const std::filesystem::path& folder, const std::function<void()>& load)
{
    LoadCost cost;
    cost.processGrowthBytes = peakResidentGrowth([&] { CallWithStack::run(kSmallestThreadStack, load); });
    const auto trial = ModelAdmission::shared().lastTrial();
    if (trial && trial->file == folder / "model.pt") {
        cost.trial = trial;
    }
    return cost;
}

std::int64_t LoadCost::memoryBytes() const
{
    const std::uint64_t trialBytes
        = trial ? trial->verdict.trialPeakResidentBytes + trial->verdict.serverPeakResidentBytes : 0;
    return processGrowthBytes.value_or(0) + static_cast<std::int64_t>(trialBytes);
}

} // namespace Platform::ml
