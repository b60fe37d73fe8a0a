/*
 * Backs IssueType with a table holding three names per case, indexed by the case's position: the
 * stored raw value, the snake_case cloud identifier and the Chinese label. Lookups by name scan
 * allCases in declaration order and compare against the table. fromJson turns a failed raw-value
 * lookup into a DecodingError.
 */
#include "Corvale/model/IssueType.h"

#include <algorithm>
#include <utility>

namespace Corvale {

namespace {

struct Names {
    const char* rawValue;
    const char* cloudIdentifier;
    const char* userFacingName;
};

// Rows follow the Case enumeration, so a row out of place gives a case another case's names. The
// array is sized by count, so a missing row leaves nulls that the static_assert below catches.
constexpr std::array<Names, IssueType::count> kNames { {
    { "answerStructure", "answer_structure", "先说结论" },
    { "clarity", "clarity", "表达更清楚" },
    { "concision", "concision", "说得更简洁" },
    { "directness", "directness", "表达更直接" },
    { "confidenceHedging", "confidence_hedging", "减少保留语" },
    { "toneDiplomacy", "tone_diplomacy", "语气更得体" },
    { "grammar", "grammar", "语法准确" },
    { "wordChoice", "word_choice", "用词准确" },
    { "fluencyFillers", "fluency_fillers", "减少填充词" },
    { "pacePauses", "pace_pauses", "语速和停顿" },
} };

// A case added without its names would get a row of null pointers.
static_assert(std::ranges::all_of(
                  kNames, [](const Names& row) { return row.rawValue && row.cloudIdentifier && row.userFacingName; }),
    "every issue type needs its names");

const Names& names(IssueType type)
{
    return kNames[type.index()];
}

} // namespace

const std::array<IssueType, IssueType::count>& IssueType::allCases()
{
    // Built once from an index sequence running 0 to count-1, so the list follows declaration
    // order without naming each case.
    static const auto cases = []<std::size_t... index>(std::index_sequence<index...>)
    {
        return std::array<IssueType, count> { static_cast<Case>(index)... };
    }
    (std::make_index_sequence<count>());
    return cases;
}

QString IssueType::rawValue() const
{
    return QString::fromUtf8(names(*this).rawValue);
}

std::optional<IssueType> IssueType::fromRawValue(const QString& rawValue)
{
    for (const IssueType type : allCases()) {
        // Exact, case-sensitive comparison; for example, "Clarity" finds nothing.
        if (rawValue == QLatin1String(names(type).rawValue)) {
            return type;
        }
    }
    return std::nullopt;
}

QString IssueType::cloudIdentifier() const
{
    return QString::fromUtf8(names(*this).cloudIdentifier);
}

std::optional<IssueType> IssueType::fromCloudIdentifier(const QString& identifier)
{
    for (const IssueType type : allCases()) {
        if (identifier == QLatin1String(names(type).cloudIdentifier)) {
            return type;
        }
    }
    return std::nullopt;
}

QString IssueType::userFacingName() const
{
    return QString::fromUtf8(names(*this).userFacingName);
}

IssueType IssueType::fromJson(const Platform::json::Json& json, const std::string& path)
{
    const auto raw = QString::fromStdString(Platform::json::decode<std::string>(json, path));
    const auto type = fromRawValue(raw);
    // Unlike IssueFeedback, the message names the rejected value rather than the JSON path.
    if (!type) {
        throw Platform::json::DecodingError(Platform::json::DecodingError::Kind::dataCorrupted,
            "Cannot initialize IssueType from invalid String value " + raw.toStdString());
    }
    return *type;
}

} // namespace Corvale
