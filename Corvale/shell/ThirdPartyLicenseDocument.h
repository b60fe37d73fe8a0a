#pragma once

#include <QString>

#include <array>
#include <optional>

namespace Corvale {

// One of the source notes, attributions and licence texts shipped with the
// application; its raw value (and id) is its file name.
class ThirdPartyLicenseDocument {
public:
    enum Case {
        notices,
        apache,
        creativeCommons,
        mit,
        sparkle,
        fastcluster,
    };

    constexpr ThirdPartyLicenseDocument(Case value)
        : value_(value)
    {
    }
    constexpr operator Case() const { return value_; }

    // In declaration order, which is also the picker's.
    static constexpr std::array<Case, 6> allCases { notices, apache, creativeCommons, mit, sparkle, fastcluster };

    QString rawValue() const;
    QString id() const { return rawValue(); }
    // Exactly the six file names, case-sensitive; none for anything else.
    static std::optional<ThirdPartyLicenseDocument> fromRawValue(const QString& rawValue);
    // What the picker shows.
    QString title() const;

private:
    Case value_;
};

} // namespace Corvale
