/*
 * Copies a recognition result with rescored text and term lists, and converts results to and from
 * JSON objects. toJson always writes the four scalar fields and writes each optional member only
 * when it holds a value. fromJson reads the scalars as required keys and treats a missing or null
 * optional key as absent. Token timings and performance metrics are passed to the fromJson and
 * toJson of their own types.
 */
#include "Murmuro/asr/ASRResult.h"

namespace Murmuro {

namespace json = Platform::json;

ASRResult ASRResult::withRescoring(std::string newText, std::optional<std::vector<std::string>> detected,
    std::optional<std::vector<std::string>> applied) const
{
    // Starting from a full copy keeps confidence, durations, timings and metrics. Only the three
    // given fields change, and a term list passed as nullopt replaces an existing one.
    ASRResult result = *this;
    result.text = std::move(newText);
    result.ctcDetectedTerms = std::move(detected);
    result.ctcAppliedTerms = std::move(applied);
    return result;
}

json::Json ASRResult::toJson() const
{
    json::Json object {
        { "text", text },
        { "confidence", json::fromFloat(confidence) },
        { "duration", duration },
        { "processingTime", processingTime },
    };
    // An empty but present vector still produces an empty array, so absent and empty stay distinct
    // in the JSON.
    if (tokenTimings) {
        json::Json timings = json::Json::array();
        for (const auto& timing : *tokenTimings) {
            timings.push_back(timing.toJson());
        }
        object["tokenTimings"] = std::move(timings);
    }
    if (performanceMetrics) {
        object["performanceMetrics"] = performanceMetrics->toJson();
    }
    if (ctcDetectedTerms) {
        object["ctcDetectedTerms"] = *ctcDetectedTerms;
    }
    if (ctcAppliedTerms) {
        object["ctcAppliedTerms"] = *ctcAppliedTerms;
    }
    return object;
}

ASRResult ASRResult::fromJson(const json::Json& object)
{
    ASRResult result;
    result.text = json::require<std::string>(object, "text");
    result.confidence = json::require<float>(object, "confidence");
    result.duration = json::require<double>(object, "duration");
    result.processingTime = json::require<double>(object, "processingTime");
    // A null value is treated like a missing key, so a document that writes null for an absent
    // field decodes to nullopt instead of failing.
    if (const auto timings = object.find("tokenTimings"); timings != object.end() && !timings->is_null()) {
        // Any non-array value is rejected with a type mismatch before it is iterated.
        if (!timings->is_array()) {
            throw json::DecodingError(
                json::DecodingError::Kind::typeMismatch, "Expected an array for \"tokenTimings\"");
        }
        std::vector<TokenTiming> decoded;
        // Elements are decoded in order, so the vector keeps the token order of the array.
        for (const auto& timing : *timings) {
            decoded.push_back(TokenTiming::fromJson(timing));
        }
        result.tokenTimings = std::move(decoded);
    }
    if (const auto metrics = object.find("performanceMetrics"); metrics != object.end() && !metrics->is_null()) {
        result.performanceMetrics = ASRPerformanceMetrics::fromJson(*metrics);
    }
    result.ctcDetectedTerms = json::optional<std::vector<std::string>>(object, "ctcDetectedTerms");
    result.ctcAppliedTerms = json::optional<std::vector<std::string>>(object, "ctcAppliedTerms");
    return result;
}

} // namespace Murmuro
