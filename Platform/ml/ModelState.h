#pragma once

#include "Platform/CancellationToken.h"
#include "Platform/ml/FeatureProvider.h"

#include <map>
#include <set>
#include <string>

namespace Platform::ml {

// What a stateful model carries from one prediction to the next within one
// run: a decoder's key-value cache, say. Model::makeState makes a fresh one
// per run; every prediction of the run gets it, reads it and leaves it
// updated. The entries stay inside the runtime between predictions; the
// caller never sees or copies them.
//
// A state belongs to the model that made it and serves one prediction at a
// time (a second at once is refused); it lives as long as its owner keeps
// it.
class ModelState {
public:
    virtual ~ModelState();

    ModelState(const ModelState&) = delete;
    ModelState& operator=(const ModelState&) = delete;

    // A TorchScript model keeps state when its module has a method
    // `make_state(self) -> Dict[str, Tensor]` giving the initial entries.
    // Its forward then takes every entry beside the features, named with
    // this prefix ("state:keys" for the entry "keys"), and returns the
    // entries it changed under the same names, which replace them. No
    // feature name begins with the prefix.
    static inline const std::string entryPrefix = "state:";

    // A model whose interface hands what it carries out as an output and
    // takes it back as an input (a key/value cache, a recurrent state) keeps
    // that in a state too, where the module has no make_state: once the
    // caller names the pair here, each prediction with the state keeps the
    // output instead of answering it, and every later one takes the kept
    // value as the input, unless given that input itself. A prediction that
    // does not answer the output leaves the value held before. So what the
    // model carries stays where the model runs, as entries do; the first
    // prediction is given the starting values as features.
    void carry(const std::string& output, const std::string& input) { carried_.insert_or_assign(output, input); }
    // Output by output, the inputs they become.
    const std::map<std::string, std::string>& carried() const { return carried_; }

    // The carried inputs whose outputs the last prediction with the state
    // answered, and which it now holds anew.
    const std::set<std::string>& renewed() const { return renewed_; }

    // Every carried input the state holds, as features of their own (for a
    // model in a process of its own, copied out of it): to hand them to
    // another model. Throws PlatformError (domain "MLModel") as a prediction
    // does, and when a prediction uses the state meanwhile. None by default.
    virtual FeatureMap heldInputs(const CancellationToken& = {}) const { return {}; }

protected:
    ModelState() = default;

    // For the model, after each prediction with the state.
    void noteRenewed(std::set<std::string> inputs) { renewed_ = std::move(inputs); }

private:
    std::map<std::string, std::string> carried_;
    std::set<std::string> renewed_;
};

} // namespace Platform::ml
