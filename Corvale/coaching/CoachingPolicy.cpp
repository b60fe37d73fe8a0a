/*
 * Converts a coaching policy to and from its JSON object. toJson writes all six fields, with the
 * date through the platform's date encoder and the two rule sets through their own toJson.
 * fromJson requires the same six keys and throws a DecodingError on the first one that is missing
 * or has the wrong type.
 */
#include "Corvale/coaching/CoachingPolicy.h"

namespace Corvale {

namespace json = Platform::json;

// Compilation stops if the base prompt's length, not counting its terminating null, changes.
static_assert(sizeof(CoachingPolicy::baseCloudPrompt) - 1 == 1741, "the base prompt is 1,741 bytes");

namespace {

// Throws keyNotFound when the key is absent, valueNotFound when it holds null, and typeMismatch
// when the parent or the value is not an object.
const json::Json& requireObject(const json::Json& parent, const std::string& key)
{
    if (!parent.is_object()) {
        throw json::DecodingError(json::DecodingError::Kind::typeMismatch, "Expected an object around \"" + key + "\"");
    }
    const auto member = parent.find(key);
    if (member == parent.end()) {
        throw json::DecodingError(json::DecodingError::Kind::keyNotFound, "No value associated with key \"" + key + "\"");
    }
    if (!member->is_object()) {
        throw json::DecodingError(member->is_null() ? json::DecodingError::Kind::valueNotFound : json::DecodingError::Kind::typeMismatch,
            "Expected an object at \"" + key + "\"");
    }
    return *member;
}

} // namespace

json::Json CoachingPolicy::toJson() const
{
    return json::Json {
        { "version", version },
        { "revision", revision },
        { "updatedAt", json::encodeDate(updatedAt) },
        { "local", local.toJson() },
        { "cloud", cloud.toJson() },
        { "cloudPrompt", cloudPrompt.toStdString() },
    };
}

CoachingPolicy CoachingPolicy::fromJson(const json::Json& object)
{
    return CoachingPolicy {
        .version = json::require<std::int64_t>(object, "version"),
        .revision = json::require<std::int64_t>(object, "revision"),
        .updatedAt = json::require<Date>(object, "updatedAt"),
        .local = LocalScreeningRules::fromJson(requireObject(object, "local")),
        .cloud = CloudScreeningRules::fromJson(requireObject(object, "cloud")),
        .cloudPrompt = QString::fromStdString(json::require<std::string>(object, "cloudPrompt")),
    };
}

} // namespace Corvale
