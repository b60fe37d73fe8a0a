#pragma once

#include "Murmuro/pockettts/RandomNumberGenerator.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace Murmuro::testing {

// Gives the scripted values first, then SplitMix64 values from `seed`.
// Copies continue identically, so two copies stand for two generators in
// the same state.
class ScriptedRandomNumberGenerator final : public RandomNumberGenerator {
public:
    explicit ScriptedRandomNumberGenerator(std::deque<std::uint64_t> script = {}, std::uint64_t seed = 0)
        : script_(std::move(script))
        , state_(seed)
    {
    }

    std::uint64_t next() override
    {
        ++drawCount_;
        if (!script_.empty()) {
            const std::uint64_t value = script_.front();
            script_.pop_front();
            return value;
        }
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Values handed out so far.
    std::size_t drawCount() const noexcept { return drawCount_; }
    std::size_t scriptedValuesLeft() const noexcept { return script_.size(); }

    bool operator==(const ScriptedRandomNumberGenerator& other) const
    {
        return script_ == other.script_ && state_ == other.state_;
    }

private:
    std::deque<std::uint64_t> script_;
    std::uint64_t state_;
    std::size_t drawCount_ = 0;
};

} // namespace Murmuro::testing
