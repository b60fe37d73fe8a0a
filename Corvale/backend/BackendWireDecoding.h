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

using json::optionalObject;

using Platform::qt::optionalText;
using Platform::qt::requireText;

} // namespace Corvale::wire
