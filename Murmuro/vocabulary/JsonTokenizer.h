#pragma once

#include "Platform/json/Json.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Murmuro {

// Encodes text the way a SentencePiece-converted "tokenizer.json" says:
// added tokens are matched first, the rest goes through the normalizers
// (Sequence, Prepend, Replace of a string, NFC, NFKC, Lowercase, Strip;
// Precompiled read as NFKC), the Metaspace pre-tokenizer and the Unigram
// (Viterbi over piece scores, unknown and byte fallback) or BPE (merge
// ranks) model. Special tokens are never added around the ids. Any other
// component is refused, because ids that differ from the model's vocabulary
// would make boosting silently find nothing. Immutable; thread-safe.
class JsonTokenizer {
public:
    class Unsupported : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Throws Unsupported (or Platform::json::DecodingError for a malformed
    // member) when the description holds anything not listed above.
    explicit JsonTokenizer(const Platform::json::Json& description);
    ~JsonTokenizer();

    std::vector<int> encode(const std::string& text) const;

    // One normalizer step; defined with the reader.
    struct Normalizer;

private:
    struct Metaspace {
        std::string replacement = "\xE2\x96\x81";
        // "always", "first" or "never".
        std::string prependScheme = "always";
        bool split = true;
    };
    struct Piece {
        int id = 0;
        double score = 0;
    };

    void readAddedTokens(const Platform::json::Json& description);
    void readModel(const Platform::json::Json& model);
    void readUnigram(const Platform::json::Json& model);
    void readBpe(const Platform::json::Json& model);

    void encodeSection(const std::string& section, bool first, std::vector<int>& ids) const;
    std::vector<std::string> preTokenized(std::string normalized, bool first) const;
    void encodeWord(const std::string& word, std::vector<int>& ids) const;
    void encodeUnigram(const std::string& word, std::vector<int>& ids) const;
    void encodeBpe(const std::string& word, std::vector<int>& ids) const;
    // Byte-fallback tokens of one character, or the unknown id.
    void encodeUnknown(const std::string& character, std::vector<int>& ids) const;

    std::vector<std::pair<std::string, int>> addedTokens_;
    std::vector<std::unique_ptr<Normalizer>> normalizers_;
    std::optional<Metaspace> metaspace_;
    bool isBpe_ = false;
    std::unordered_map<std::string, Piece> pieces_;
    std::size_t longestPiece_ = 0;
    std::optional<int> unkId_;
    double unkScore_ = 0;
    bool byteFallback_ = false;
    bool fuseUnk_ = false;
    std::map<std::pair<std::string, std::string>, std::size_t> mergeRanks_;
};

} // namespace Murmuro
