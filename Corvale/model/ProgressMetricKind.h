#pragma once

#include "Platform/json/Json.h"

#include <QString>

#include <array>
#include <optional>

namespace Corvale {

// The four speech rates that progress is measured by. Declaration order is
// the order signals are computed and ties are broken in.
class ProgressMetricKind {
public:
    enum Case {
        fillerRate,
        hedgeRate,
        longTurnRate,
        practiceSignalRate,
    };

    constexpr ProgressMetricKind(Case value)
        : value_(value)
    {
    }
    constexpr operator Case() const { return value_; }

    static const std::array<ProgressMetricKind, 4>& allCases();

    // The stored form: the case name.
    QString rawValue() const;
    static std::optional<ProgressMetricKind> fromRawValue(const QString& rawValue);

    // Chinese headline of an improvement of this rate.
    QString title() const;
    // Chinese name of what is counted, as the dashboard and focus texts say it.
    QString shortName() const;
    // How a signal's detail begins for this rate ("每 100 词的填充词").
    QString detailOpening() const;
    // The counted unit, after a number; begins with a space (" 个", " 段").
    QString unitWord() const;
    // The smallest absolute fall of the rate that counts as progress, in the
    // rate's own unit.
    double minimumReduction() const;

    QString id() const { return rawValue(); }

    Platform::json::Json toJson() const { return rawValue().toStdString(); }
    // Fails with Platform::json::DecodingError for any other string.
    static ProgressMetricKind fromJson(const Platform::json::Json& json, const std::string& path = "metric");

private:
    Case value_;
};

} // namespace Corvale

template <> struct std::hash<Corvale::ProgressMetricKind> {
    std::size_t operator()(Corvale::ProgressMetricKind kind) const noexcept
    {
        return std::hash<int>()(static_cast<int>(kind));
    }
};
