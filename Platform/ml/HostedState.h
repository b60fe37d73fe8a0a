#pragma once

#include "Platform/ml/ModelHostConnection.h"
#include "Platform/ml/ModelState.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Platform::ml {

// A state kept in a model's process (see HostedModel), by its number there,
// with what the program knows it holds: each carried input its predictions
// kept, by the type and shape the process answered.
//
// It serves one use at a time, a prediction or a copy of its held inputs: a
// second at once is refused, since two predictions that both read and renew
// what it carries would lose one's renewal.
class HostedState final : public ModelState {
public:
    HostedState(std::shared_ptr<ModelHostConnection> connection, std::uint64_t number);
    ~HostedState() override;

    // Copied out of the process. An answer other than what the state holds
    // (an input it does not hold or leaves out, another type or shape) ends
    // the process as any answer it must not give does.
    FeatureMap heldInputs(const CancellationToken& token = {}) const override;

    // The state in use while this lives.
    class Use {
    public:
        explicit Use(const HostedState& state);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        const HostedState& state_;
    };

    // After a prediction with the state, in use: the held inputs its answer
    // renewed.
    void noteAnswered(const std::vector<ArrayHeader>& held);
    // After a prediction with the state that threw: the process may have
    // renewed what it holds all the same (a cancelled prediction's answer is
    // not read).
    void noteUnanswered() { heldKnown_ = false; }

    const std::shared_ptr<ModelHostConnection> connection;
    const std::uint64_t number;

private:
    void checkHeld(const std::vector<ArrayHeader>& answered) const;

    mutable std::atomic<bool> inUse_ { false };
    // Written only in use. By input name.
    mutable std::map<std::string, ArrayHeader> held_;
    // False when what it holds is known by name alone: the carried inputs.
    mutable bool heldKnown_ = true;
};

} // namespace Platform::ml
