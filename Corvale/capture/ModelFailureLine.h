#pragma once

#include <string>

namespace Corvale {

// A model's failure as the page says it, in the engine's own words on one
// short line: the model's folder and its reason ("Decoder.mlmodelc：
// RuntimeError: …"), or the words as they are when they name no model. A
// long reason keeps its first and last lines (Platform::ml::FailureExcerpt);
// the words in full belong in the log.
class ModelFailureLine {
public:
    ModelFailureLine() = delete;

    static std::string of(const std::string& engineWords);
};

} // namespace Corvale
