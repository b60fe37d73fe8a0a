/*
 * Keeps the program's side of a state held in a model's process: its number there and the header
 * of each input it is known to hold. Use allows only one prediction or copy at a time.
 * noteAnswered and heldInputs refresh the headers, and checkHeld holds each answer to them.
 */
#include "Platform/ml/HostedState.h"

#include "Platform/PlatformError.h"

#include <algorithm>
#include <set>

namespace Platform::ml {

HostedState::HostedState(std::shared_ptr<ModelHostConnection> connection, std::uint64_t number)
    : connection(std::move(connection))
    , number(number)
{
}

HostedState::~HostedState()
{
    // Destroying the object asks the process to drop the state by its number.
    connection->dropState(number);
}

HostedState::Use::Use(const HostedState& state)
    : state_(state)
{
    // exchange tests and sets the flag in one step, so of two Uses begun at once only one throws.
    // The thrower's destructor never runs, which leaves the other's flag set.
    if (state_.inUse_.exchange(true)) {
        throw PlatformError("MLModel", -1, "The model state is in use by another prediction");
    }
}

HostedState::Use::~Use()
{
    state_.inUse_ = false;
}

FeatureMap HostedState::heldInputs(const CancellationToken& token) const
{
    const Use use(*this);
    HostRequest request;
    request.kind = HostRequest::Kind::heldInputs;
    request.state = number;
    auto reply = connection->call(std::move(request), {}, token);
    checkHeld(reply.reply.outputs);
    FeatureMap held;
    // Rebuilt from this accepted answer alone, so the headers are known again.
    held_.clear();
    for (std::size_t i = 0; i < reply.outputs.size(); ++i) {
        const ArrayHeader& header = reply.reply.outputs[i];
        held_.emplace(header.name, header);
        held.emplace(header.name, FeatureValue::withMultiArray(std::move(reply.outputs[i])));
    }
    heldKnown_ = true;
    return held;
}

void HostedState::noteAnswered(const std::vector<ArrayHeader>& held)
{
    std::set<std::string> renewed;
    for (const ArrayHeader& header : held) {
        held_.insert_or_assign(header.name, header);
        renewed.insert(header.name);
    }
    noteRenewed(std::move(renewed));
}

void HostedState::checkHeld(const std::vector<ArrayHeader>& answered) const
{
    for (const ArrayHeader& header : answered) {
        const auto known = held_.find(header.name);
        // With headers unknown, only a name among the carried inputs is accepted. With them known,
        // the name must be held with an equal header, and the count must match.
        if (!heldKnown_) {
            const bool carriedInput = std::any_of(
                carried().begin(), carried().end(), [&](const auto& pair) { return pair.second == header.name; });
            if (!carriedInput) {
                connection->refuseAnswer("it answered the held input " + header.name + ", which is not carried");
            }
        } else if (known == held_.end()) {
            connection->refuseAnswer("it answered the held input " + header.name + ", which its state does not hold");
        } else if (known->second != header) {
            connection->refuseAnswer("it answered the held input " + header.name + " other than its state holds it");
        }
    }
    if (heldKnown_ && answered.size() != held_.size()) {
        connection->refuseAnswer("it left out held inputs of its state");
    }
}

} // namespace Platform::ml
