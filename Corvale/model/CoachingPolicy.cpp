/*
 * Encodes and decodes the CoachingPolicy record. The nested local and cloud rules are delegated to
 * their own toJson and fromJson, and updatedAt is stored through the platform date encoding.
 */
#include "Corvale/model/CoachingPolicy.h"

namespace Corvale {

namespace json = Platform::json;

// Compile-time guard on the base prompt's length. sizeof counts the trailing NUL, hence the minus
// one, so any edit to the prompt text must also update this number.
static_assert(sizeof(CoachingPolicy::baseCloudPrompt) - 1 == 1741, "the base prompt is 1,741 bytes");

using json::requireObject;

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
