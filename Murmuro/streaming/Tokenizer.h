#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace Murmuro {

// The end-of-utterance model set's token table ("vocab.json": a JSON object
// of token texts keyed by decimal id). Immutable once made; any thread may
// read it.
class Tokenizer {
public:
    // Throws the file's read error or Platform::json::DecodingError
    // unchanged, and ASRError::processingFailed when the document is not an
    // object of texts. Keys that are not base-10 integers (an optional sign,
    // then digits, within int) are kept in vocab() only. When two keys name
    // one id ("7" and "+7"), the later in key order ("7") wins.
    explicit Tokenizer(const std::filesystem::path& vocabPath);

    // The texts of the ids found in the table, joined, with every "▁" made a
    // space and spaces and tabs trimmed at both ends (line breaks stay).
    std::string decode(const std::vector<int>& ids) const;

    const std::map<std::string, std::string>& vocab() const noexcept { return vocab_; }
    const std::unordered_map<int, std::string>& idToToken() const noexcept { return idToToken_; }

private:
    std::map<std::string, std::string> vocab_;
    std::unordered_map<int, std::string> idToToken_;
};

} // namespace Murmuro
