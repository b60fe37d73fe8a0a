/*
 * Maps the three IssueFeedback cases to and from their stored raw strings through one table
 * indexed by the enum value.
 */
#include "Corvale/model/IssueFeedback.h"

#include <array>

namespace Corvale {

namespace {

// The order must match the Case enumeration, since rawValue and fromRawValue both use the case's
// numeric value as the index.
constexpr std::array<const char*, 3> kRawValues { "useful", "wrong", "notImportant" };

} // namespace

QString IssueFeedback::rawValue() const
{
    return QString::fromLatin1(kRawValues[static_cast<std::size_t>(value_)]);
}

std::optional<IssueFeedback> IssueFeedback::fromRawValue(const QString& rawValue)
{
    for (std::size_t index = 0; index < kRawValues.size(); ++index) {
        if (rawValue == QLatin1String(kRawValues[index])) {
            return IssueFeedback(static_cast<Case>(index));
        }
    }
    return std::nullopt;
}

IssueFeedback IssueFeedback::fromJson(const Platform::json::Json& json, const std::string& path)
{
    const auto feedback = fromRawValue(QString::fromStdString(Platform::json::decode<std::string>(json, path)));
    // A string that is no raw value fails as dataCorrupted, and the message names the JSON path.
    if (!feedback) {
        throw Platform::json::DecodingError(Platform::json::DecodingError::Kind::dataCorrupted,
            "Cannot initialize IssueFeedback from invalid String value at \"" + path + "\"");
    }
    return *feedback;
}

} // namespace Corvale
