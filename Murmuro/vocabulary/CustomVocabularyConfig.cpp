/*
 * Converts between a custom vocabulary's JSON document and CustomVocabularyConfig. `decode`
 * requires a "terms" array, builds each term through CustomVocabularyTerm::make and reads the
 * optional thresholds. `encode` writes the same keys back and leaves out any optional that is
 * absent.
 */
#include "Murmuro/vocabulary/CustomVocabularyConfig.h"

namespace Murmuro {

namespace {

namespace json = Platform::json;

// An absent array gives nullopt, while a present empty array gives an empty list; the two stay
// distinct through a round trip.
std::optional<std::vector<int>> optionalIds(const json::Json& object, const std::string& key)
{
    const json::Json* array = json::optionalArray(object, key);
    if (!array) {
        return std::nullopt;
    }
    std::vector<int> ids;
    ids.reserve(array->size());
    for (const json::Json& element : *array) {
        // Each element is decoded with the field name as context, so a bad element's error names
        // "tokenIds" or "ctcTokenIds".
        ids.push_back(json::decode<int>(element, key));
    }
    return ids;
}

CustomVocabularyTerm decodeTerm(const json::Json& object)
{
    if (!object.is_object()) {
        throw json::DecodingError(json::DecodingErrorKind::typeMismatch, "terms: expected an object");
    }
    // The term is built through `make` instead of by setting fields, so only the five listed keys
    // are read from each object.
    return CustomVocabularyTerm::make(json::require<std::string>(object, "text"),
        json::optional<float>(object, "weight"), json::optional<std::vector<std::string>>(object, "aliases"),
        optionalIds(object, "tokenIds"), optionalIds(object, "ctcTokenIds"));
}

json::Json encodeTerm(const CustomVocabularyTerm& term)
{
    json::Json object = json::Json::object();
    object["text"] = term.text;
    json::setOptional(object, "weight", term.weight, json::fromFloat);
    json::setOptional(object, "aliases", term.aliases, [](const auto& aliases) { return json::Json(aliases); });
    const auto ids = [](const std::vector<int>& values) { return json::Json(values); };
    json::setOptional(object, "tokenIds", term.tokenIds, ids);
    json::setOptional(object, "ctcTokenIds", term.ctcTokenIds, ids);
    return object;
}

} // namespace

CustomVocabularyConfig CustomVocabularyConfig::decode(const json::Json& document)
{
    if (!document.is_object()) {
        throw json::DecodingError(json::DecodingErrorKind::typeMismatch, "expected an object");
    }
    CustomVocabularyConfig config;
    config.alpha = json::optional<float>(document, "alpha");
    // Terms keep the order they have in the array.
    for (const json::Json& term : json::requireArray(document, "terms")) {
        config.terms.push_back(decodeTerm(term));
    }
    config.minCtcScore = json::optional<float>(document, "minCtcScore");
    config.minSimilarity = json::optional<float>(document, "minSimilarity");
    config.minCombinedConfidence = json::optional<float>(document, "minCombinedConfidence");
    config.minTermLength = json::optional<std::int64_t>(document, "minTermLength");
    return config;
}

json::Json CustomVocabularyConfig::encode() const
{
    json::Json document = json::Json::object();
    json::setOptional(document, "alpha", alpha, json::fromFloat);
    json::Json encodedTerms = json::Json::array();
    for (const auto& term : terms) {
        encodedTerms.push_back(encodeTerm(term));
    }
    document["terms"] = std::move(encodedTerms);
    json::setOptional(document, "minCtcScore", minCtcScore, json::fromFloat);
    json::setOptional(document, "minSimilarity", minSimilarity, json::fromFloat);
    json::setOptional(document, "minCombinedConfidence", minCombinedConfidence, json::fromFloat);
    // minTermLength is written as a 64-bit integer, matching how `decode` reads it.
    json::setOptional(document, "minTermLength", minTermLength, [](std::int64_t value) { return value; });
    return document;
}

} // namespace Murmuro
