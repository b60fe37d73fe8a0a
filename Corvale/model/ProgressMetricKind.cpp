/*
 * Backs ProgressMetricKind with a four-row description table indexed by the case value. Each row
 * holds the raw value, the Chinese display strings and the minimum reduction for that rate. Every
 * accessor reads its row through describe, and fromRawValue scans allCases in declaration order.
 */
#include "Corvale/model/ProgressMetricKind.h"

namespace Corvale {

namespace {

struct Description {
    const char* rawValue;
    const char* title;
    const char* shortName;
    const char* detailOpening;
    const char* unitWord;
    double minimumReduction;
};

// Row order must match the Case enumeration, since describe indexes by the case value. The size of
// 4 is fixed and must grow with any new case.
const std::array<Description, 4> kDescriptions { {
    { "fillerRate", "填充词明显减少", "填充词", "每 100 词的填充词", " 个", 0.4 },
    { "hedgeRate", "表达更有把握", "保留语", "每 100 词的保留语", " 个", 0.25 },
    { "longTurnRate", "长句明显减少", "长句", "每 10 段中的长句", " 段", 0.75 },
    { "practiceSignalRate", "需要练习的表达减少", "重点表达", "每 10 段中的重点表达", " 段", 0.75 },
} };

const Description& describe(ProgressMetricKind kind)
{
    return kDescriptions[static_cast<std::size_t>(static_cast<ProgressMetricKind::Case>(kind))];
}

} // namespace

const std::array<ProgressMetricKind, 4>& ProgressMetricKind::allCases()
{
    // The cases are listed explicitly, so a new case must also be added here and to the array size
    // in the header.
    static const std::array<ProgressMetricKind, 4> cases { fillerRate, hedgeRate, longTurnRate, practiceSignalRate };
    return cases;
}

QString ProgressMetricKind::rawValue() const
{
    return QString::fromLatin1(describe(*this).rawValue);
}

std::optional<ProgressMetricKind> ProgressMetricKind::fromRawValue(const QString& rawValue)
{
    for (const ProgressMetricKind kind : allCases()) {
        if (rawValue == QLatin1String(describe(kind).rawValue)) {
            return kind;
        }
    }
    return std::nullopt;
}

QString ProgressMetricKind::title() const
{
    return QString::fromUtf8(describe(*this).title);
}

QString ProgressMetricKind::shortName() const
{
    return QString::fromUtf8(describe(*this).shortName);
}

QString ProgressMetricKind::detailOpening() const
{
    return QString::fromUtf8(describe(*this).detailOpening);
}

QString ProgressMetricKind::unitWord() const
{
    return QString::fromUtf8(describe(*this).unitWord);
}

double ProgressMetricKind::minimumReduction() const
{
    // Measured in the rate's own unit: for example, 0.4 fewer filler words per 100 words, or 0.75
    // fewer long turns per 10 turns.
    return describe(*this).minimumReduction;
}

ProgressMetricKind ProgressMetricKind::fromJson(const Platform::json::Json& json, const std::string& path)
{
    const auto raw = QString::fromStdString(Platform::json::decode<std::string>(json, path));
    const auto kind = fromRawValue(raw);
    // Non-string JSON already fails in decode; this check catches strings that name no metric.
    if (!kind) {
        throw Platform::json::DecodingError(Platform::json::DecodingError::Kind::dataCorrupted,
            "Cannot initialize ProgressMetricKind from invalid String value " + raw.toStdString());
    }
    return *kind;
}

} // namespace Corvale
