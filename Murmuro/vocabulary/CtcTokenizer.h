#pragma once

#include "Platform/KindedError.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Murmuro {

class JsonTokenizer;

enum class CtcTokenizerErrorKind {
    tokenizerNotFound,
    missingFile,
    initializationFailed,
    applicationSupportNotFound,
};

// The CTC model's tokenizer, built from a model folder's "tokenizer.json" and
// "tokenizer_config.json". Immutable once loaded; `encode` may be called
// from any thread.
class CtcTokenizer {
public:
    class Error : public Platform::KindedError<CtcTokenizerErrorKind> {
    public:
        static Error tokenizerNotFound(const std::filesystem::path& folder);
        static Error missingFile(const std::string& name, const std::filesystem::path& folder);
        // `detail` is the reader's own description of what it rejected.
        static Error initializationFailed(const std::string& detail);
        static Error applicationSupportNotFound();

        std::string errorDescription() const { return what(); }

    private:
        Error(Kind kind, const std::string& description)
            : KindedError(kind, description)
        {
        }
    };

    // Loads the tokenizer of a CTC model folder.
    using Load = std::function<std::shared_ptr<const CtcTokenizer>(const std::filesystem::path& modelFolder)>;

    // Throws Error: tokenizerNotFound without "tokenizer.json",
    // missingFile without "tokenizer_config.json", initializationFailed when
    // the files hold something the reader does not support.
    static std::shared_ptr<const CtcTokenizer> load(const std::filesystem::path& modelFolder);
    // The same for the small model's cache folder.
    static std::shared_ptr<const CtcTokenizer> load();

    explicit CtcTokenizer(std::shared_ptr<const JsonTokenizer> tokenizer);
    virtual ~CtcTokenizer();

    // The CTC vocabulary's ids of `text`, without special tokens. Never fails.
    virtual std::vector<int> encode(const std::string& text) const;

protected:
    CtcTokenizer() = default;

private:
    static std::filesystem::path getCtcModelDirectory();

    std::shared_ptr<const JsonTokenizer> hfTokenizer_;
};

} // namespace Murmuro
