#pragma once

#include <filesystem>
#include <functional>
#include <memory>

namespace Murmuro {

// The CTC model's tokenizer, built from a model folder's "tokenizer.json" and
// "tokenizer_config.json". The vocabulary-boosting subsystem supplies it; the
// recogniser only passes it along.
class CtcTokenizer {
public:
    // Loads the tokenizer of a CTC model folder. Throws when "tokenizer.json"
    // is absent or no tokenizer can be built from the files.
    using Load = std::function<std::shared_ptr<const CtcTokenizer>(const std::filesystem::path& modelFolder)>;

    virtual ~CtcTokenizer() = default;

protected:
    CtcTokenizer() = default;
};

} // namespace Murmuro
