#pragma once

#include "Platform/json/Json.h"

#include <QString>

#include <array>
#include <cstddef>
#include <optional>

namespace Corvale {

// The coaching issue types. Declaration order is the order every list of
// types follows. A small value class around the case enumeration so a case
// reads `IssueType::clarity` and answers `type.cloudIdentifier()`.
class IssueType {
public:
    enum Case {
        answerStructure,
        clarity,
        concision,
        directness,
        confidenceHedging,
        toneDiplomacy,
        grammar,
        wordChoice,
        fluencyFillers,
        pacePauses,
    };

    // How many types there are: the size of every array indexed by type. A
    // new case goes before this line's case or moves it.
    static constexpr std::size_t count = static_cast<std::size_t>(pacePauses) + 1;

    constexpr IssueType(Case value)
        : value_(value)
    {
    }
    constexpr operator Case() const { return value_; }

    // Its position in declaration order, below `count`.
    constexpr std::size_t index() const { return static_cast<std::size_t>(value_); }

    static const std::array<IssueType, count>& allCases();

    // The stored form: the case name.
    QString rawValue() const;
    // Exact, case-sensitive match of a raw value.
    static std::optional<IssueType> fromRawValue(const QString& rawValue);

    // The snake_case form the backend, the on-device model and the cloud
    // instructions use.
    QString cloudIdentifier() const;
    static std::optional<IssueType> fromCloudIdentifier(const QString& identifier);

    // The Chinese label shown to the user.
    QString userFacingName() const;

    QString id() const { return rawValue(); }

    Platform::json::Json toJson() const { return rawValue().toStdString(); }
    // Fails with Platform::json::DecodingError for any other string.
    static IssueType fromJson(const Platform::json::Json& json, const std::string& path = "type");

private:
    Case value_;
};

} // namespace Corvale

template <> struct std::hash<Corvale::IssueType> {
    std::size_t operator()(Corvale::IssueType type) const noexcept { return std::hash<int>()(static_cast<int>(type)); }
};
