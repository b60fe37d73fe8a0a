#include "Platform/GeneratedContent.h"

namespace Platform {

GeneratedContent GeneratedContent::property(const std::string& name) const
{
    if (!value_.is_object()) {
        throw json::DecodingError(
            json::DecodingError::Kind::typeMismatch, "Expected an object around \"" + name + "\"");
    }
    const auto it = value_.find(name);
    if (it == value_.end()) {
        throw json::DecodingError(
            json::DecodingError::Kind::keyNotFound, "No value associated with key \"" + name + "\"");
    }
    if (it->is_null()) {
        throw json::DecodingError(json::DecodingError::Kind::valueNotFound, "Null value for key \"" + name + "\"");
    }
    return GeneratedContent(*it);
}

std::vector<GeneratedContent> GeneratedContent::elements() const
{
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
