#pragma once

#include "Platform/json/Json.h"

#include <QString>

#include <optional>
#include <string>

// Shared strict reads of the backend wire records: the same rules as
// Platform::json::require/optional (missing or null required keys and wrong
// types fail), for the member kinds Platform::json has no decoder for.
namespace Corvale::wire {

namespace json = Platform::json;

// The member `key`, which must be present, not null and of `type`.
inline const json::Json& requireMember(const json::Json& object, const std::string& key, json::Json::value_t type,
    const char* typeName)
{
    if (!object.is_object()) {
        throw json::DecodingError(json::DecodingError::Kind::typeMismatch, "Expected an object around \"" + key + "\"");
    }
    const auto it = object.find(key);
    if (it == object.end()) {
        throw json::DecodingError(json::DecodingError::Kind::keyNotFound, "No value associated with key \"" + key + "\"");
    }
    if (it->is_null()) {
        throw json::DecodingError(json::DecodingError::Kind::valueNotFound, "Null value for key \"" + key + "\"");
    }
    if (it->type() != type) {
        throw json::DecodingError(json::DecodingError::Kind::typeMismatch,
            "Expected " + std::string(typeName) + " for key \"" + key + "\"");
    }
    return *it;
}

inline const json::Json& requireArray(const json::Json& object, const std::string& key)
{
    return requireMember(object, key, json::Json::value_t::array, "an array");
}

inline const json::Json& requireObject(const json::Json& object, const std::string& key)
{
    return requireMember(object, key, json::Json::value_t::object, "an object");
}

// Null for a missing or null member; fails on any other non-object.
inline const json::Json* optionalObject(const json::Json& object, const std::string& key)
{
    if (!object.is_object()) {
        throw json::DecodingError(json::DecodingError::Kind::typeMismatch, "Expected an object around \"" + key + "\"");
    }
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    if (!it->is_object()) {
        throw json::DecodingError(json::DecodingError::Kind::typeMismatch, "Expected an object for key \"" + key + "\"");
    }
    return &*it;
}

inline QString requireText(const json::Json& object, const std::string& key)
{
    return QString::fromStdString(json::require<std::string>(object, key));
}

inline std::optional<QString> optionalText(const json::Json& object, const std::string& key)
{
    const auto text = json::optional<std::string>(object, key);
    return text ? std::optional(QString::fromStdString(*text)) : std::nullopt;
}

} // namespace Corvale::wire
