#pragma once

#include "Platform/json/Json.h"

#include <QString>

#include <optional>
#include <string>

namespace Platform::qt {

// Text members of a JSON record as the application's strings, with the strict
// rules of Platform::json::require and optional.
inline QString requireText(const json::Json& object, const std::string& key)
{
    return QString::fromStdString(json::require<std::string>(object, key));
}

inline std::optional<QString> optionalText(const json::Json& object, const std::string& key)
{
    const auto text = json::optional<std::string>(object, key);
    return text ? std::optional(QString::fromStdString(*text)) : std::nullopt;
}

} // namespace Platform::qt
