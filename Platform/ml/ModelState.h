#pragma once

#include <string>

namespace Platform::ml {

// What a stateful model carries from one prediction to the next within one
// run: a decoder's key-value cache, say. Model::makeState makes a fresh one
// per run; every prediction of the run gets it, reads it and leaves it
// updated. The entries stay inside the runtime between predictions; the
// caller never sees or copies them.
//
// A state belongs to the model that made it and serves one prediction at a
// time; it lives as long as its owner keeps it.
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

protected:
    ModelState() = default;
};

} // namespace Platform::ml
