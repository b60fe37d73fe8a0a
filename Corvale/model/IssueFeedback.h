#pragma once

#include "Platform/json/Json.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace Corvale {

// The reason given when an issue card is dismissed, stored as its raw value
// ("useful", "wrong", "notImportant").
class IssueFeedback {
public:
    enum Case {
        useful,
        wrong,
        notImportant,
    };

    constexpr IssueFeedback(Case value)
        : value_(value)
    {
    }
    constexpr operator Case() const { return value_; }

    QString rawValue() const;
    // Exact, case-sensitive match; none for any other text.
    static std::optional<IssueFeedback> fromRawValue(const QString& rawValue);

    Platform::json::Json toJson() const { return rawValue().toStdString(); }
    // Fails with Platform::json::DecodingError for anything but a raw value.
    static IssueFeedback fromJson(const Platform::json::Json& json, const std::string& path = "feedback");

private:
    Case value_;
};

} // namespace Corvale

template <> struct std::hash<Corvale::IssueFeedback> {
    std::size_t operator()(Corvale::IssueFeedback feedback) const noexcept
    {
        return std::hash<int>()(static_cast<int>(feedback));
    }
};
