#pragma once

#include "Platform/json/Json.h"
#include "Platform/qt/JsonText.h"

#include <QString>

#include <optional>
#include <string>

// Shared strict reads of the backend wire records: the same rules as
// Platform::json::require/optional (missing or null required keys and wrong
// types fail), for the member kinds Platform::json has no decoder for.
namespace Corvale::wire {

namespace json = Platform::json;

using json::requireArray;
using json::requireObject;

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

using Platform::qt::optionalText;
using Platform::qt::requireText;

} // namespace Corvale::wire
