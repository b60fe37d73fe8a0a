#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace Corvale {

// The four steps a review run narrows the workday's transcript through, in
// the order a run passes them; steps compare by that order.
class ReviewPipelineStep {
public:
    enum Case {
        // All transcript fragments of the selection.
        allFragments = 0,
        // The on-device analysis.
        localReview = 1,
        // The key content sent to the cloud review.
        cloudReview = 2,
        // The practice cards produced.
        cards = 3,
    };

    constexpr ReviewPipelineStep(Case value)
        : value_(value)
    {
    }
    constexpr operator Case() const { return value_; }

    static const std::array<ReviewPipelineStep, 4>& allCases();

    constexpr int rawValue() const { return static_cast<int>(value_); }
    // None for anything but 0 to 3.
    static std::optional<ReviewPipelineStep> fromRawValue(std::int64_t rawValue);

private:
    Case value_;
};

} // namespace Corvale

template <> struct std::hash<Corvale::ReviewPipelineStep> {
    std::size_t operator()(Corvale::ReviewPipelineStep step) const noexcept
    {
        return std::hash<int>()(step.rawValue());
    }
};
