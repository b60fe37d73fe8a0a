/*
 * Reads a JSON object of texts as the vocabulary, then keeps the entries whose key parses as an
 * integer as the id table. decode joins the tokens for the known ids, turns word-start markers
 * into spaces and trims whitespace at both ends.
 */
#include "Murmuro/streaming/Tokenizer.h"

#include "Murmuro/shared/ASRError.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/json/Json.h"
#include "Platform/text/TrimmedText.h"

#include <charconv>
#include <optional>

namespace Murmuro {

namespace {

const std::string kWordStart = "\u2581";

// "12" gives 12, "+12" gives 12 and "-5" gives -5. "", "--5", "+-5" and "12a" give nullopt.
std::optional<int> parsedId(const std::string& key)
{
    std::string_view digits = key;
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || negative)) {
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.front() == '+' || digits.front() == '-') {
        return std::nullopt;
    }
    // The sign is parsed with the digits so that INT_MIN still fits.
    const std::string text = (negative ? "-" : "") + std::string(digits);
    int id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return id;
}

} // namespace

Tokenizer::Tokenizer(const std::filesystem::path& vocabPath)
{
    const Platform::json::Json document = Platform::json::parse(Platform::readWholeFile(vocabPath));
    if (!document.is_object()) {
        throw ASRError::processingFailed("Vocabulary is not a JSON object: " + vocabPath.string());
    }
    // Any entry that is not a string rejects the whole file.
    for (const auto& [key, value] : document.items()) {
        if (!value.is_string()) {
            throw ASRError::processingFailed("Vocabulary entry '" + key + "' is not a text: " + vocabPath.string());
        }
        vocab_[key] = value.get<std::string>();
    }
    // Non-numeric keys are ignored. If two keys parse to the same id, such as "5" and "+5", the
    // one visited later wins.
    for (const auto& [key, token] : vocab_) {
        if (const auto id = parsedId(key)) {
            idToToken_[*id] = token;
        }
    }
}

std::string Tokenizer::decode(const std::vector<int>& ids) const
{
    std::string text;
    // Ids missing from the table are skipped silently.
    for (const int id : ids) {
        const auto found = idToToken_.find(id);
        if (found != idToToken_.end()) {
            text += found->second;
        }
    }
    // Each replacement is a single byte, so the search resumes just past the inserted space.
    for (auto at = text.find(kWordStart); at != std::string::npos; at = text.find(kWordStart, at + 1)) {
        text.replace(at, kWordStart.size(), " ");
    }
    // Trimming removes the space that a marker at the start of the text would leave.
    return std::string(Platform::text::trimmed(std::string_view(text), Platform::text::TrimmedSet::whitespaces));
}

} // namespace Murmuro
