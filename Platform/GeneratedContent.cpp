/*
 * Strict navigation into generated JSON: property reads go through json::requireMember, and
 * listing elements insists on an array.
 */
#include "Platform/GeneratedContent.h"

namespace Platform {

GeneratedContent GeneratedContent::property(const std::string& name) const
{
    return GeneratedContent(json::requireMember(value_, name));
}

std::vector<GeneratedContent> GeneratedContent::elements() const
{
    // An object or null fails here instead of giving an empty list.
    if (!value_.is_array()) {
        throw json::DecodingError(json::DecodingError::Kind::typeMismatch, "Expected an array");
    }
    std::vector<GeneratedContent> result;
    result.reserve(value_.size());
    for (const auto& element : value_) {
        result.emplace_back(element);
    }
    return result;
}

} // namespace Platform
