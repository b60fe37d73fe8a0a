/*
 * Reads and writes the coaching policy record in the user defaults, migrates the older per-type
 * weights into it, and builds the cloud prompt from its cloud weights. Every public reader and
 * writer goes through readStored and writePolicy. A record that cannot be parsed or decoded counts
 * as absent, and a failed encoding leaves the stored record in place. Each writer rebuilds the
 * prompt before storing, so the stored prompt follows the stored cloud weights.
 */
#include "Corvale/coaching/CoachingPolicyStore.h"

#include "Corvale/model/IssueType.h"

#include <QStringList>

#include <exception>
#include <optional>
#include <string>

namespace Corvale {

namespace json = Platform::json;

namespace {

// The weight at or below which a type's importance or accuracy line is added,
// and the importance at or above which the usefulness line is.
constexpr std::int64_t kLoweredWeight = -20;
// With these thresholds, a cloud importance of -20 adds the low-importance line and -19 adds none.
// An importance of 10 or more adds the usefulness line, and no weight can add both.
constexpr std::int64_t kRaisedImportance = 10;

constexpr const char* kAdjustmentsHeading = "Persistent user-feedback adjustments:";
constexpr const char* kLowImportanceEnding = ", require exceptional usefulness before ranking it highly.";
constexpr const char* kLowAccuracyEnding
    = ", prior diagnoses were inaccurate; require explicit quoted evidence and be ready to omit it.";
constexpr const char* kUsefulEnding = ", the user has found this category useful, but still require clear evidence.";

std::string legacyKey(const char* prefix, IssueType type)
{
    return prefix + type.rawValue().toStdString();
}

// The stored record as it decodes, whatever its version; none when the key is
// absent, holds no data value, or the data is no policy.
std::optional<CoachingPolicy> readStored(const Platform::Defaults& defaults)
{
    const auto data = defaults.dataForKey(CoachingPolicyStore::storageKey);
    if (!data) {
        return std::nullopt;
    }
    try {
        // Any exception from parsing or decoding, a DecodingError from a missing key included,
        // becomes no record.
        return CoachingPolicy::fromJson(json::parse(std::string(data->begin(), data->end())));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// An encoding failure loses the change silently: the stored record stays as
// it was.
void writePolicy(Platform::Defaults& defaults, const CoachingPolicy& policy)
{
    std::string text;
    try {
        text = json::write(policy.toJson());
    } catch (const std::exception&) {
        return;
    }
    defaults.set(Platform::Defaults::Data(text.begin(), text.end()), CoachingPolicyStore::storageKey);
}

QString adjustmentLine(IssueType type, const char* ending)
{
    return QStringLiteral("For ") + type.cloudIdentifier() + QString::fromLatin1(ending);
}

} // namespace

CoachingPolicy CoachingPolicyStore::load() const
{
    // A record with any version other than 1 is ignored just like an unreadable one. The fresh
    // policy returned sets only updatedAt itself.
    if (auto stored = readStored(defaults_); stored && stored->version == 1) {
        return std::move(*stored);
    }
    return CoachingPolicy { .updatedAt = clock_->now() };
}

void CoachingPolicyStore::ensureStored()
{
    // An up-to-date record is left untouched, so repeated calls write nothing and keep the stored
    // updatedAt.
    if (auto stored = readStored(defaults_); stored && stored->version == 1) {
        QString prompt = makePrompt(stored->cloud);
        if (prompt == stored->cloudPrompt) {
            return;
        }
        stored->cloudPrompt = std::move(prompt);
        stored->updatedAt = clock_->now();
        writePolicy(defaults_, *stored);
        return;
    }

    // Only nonzero legacy values are copied, each into both the local and the cloud map, so the
    // maps hold entries only for types that had a weight. The legacy keys stay in place until
    // clear removes them.
    CoachingPolicy policy { .updatedAt = clock_->now() };
    for (const IssueType type : IssueType::allCases()) {
        const QString name = type.rawValue();
        if (const auto importance = defaults_.integerForKey(legacyKey(legacyImportancePrefix, type)); importance != 0) {
            policy.local.importanceByType[name] = importance;
            policy.cloud.importanceByType[name] = importance;
        }
        if (const auto accuracy = defaults_.integerForKey(legacyKey(legacyAccuracyPrefix, type)); accuracy != 0) {
            policy.local.accuracyByType[name] = accuracy;
            policy.cloud.accuracyByType[name] = accuracy;
        }
    }
    policy.cloudPrompt = makePrompt(policy.cloud);
    writePolicy(defaults_, policy);
}

void CoachingPolicyStore::update(const Change& change)
{
    // Because the policy comes from load, the revision counts up from the stored one, or from the
    // default's when no usable record exists.
    CoachingPolicy policy = load();
    // An empty Change still adds 1 to the revision and rewrites the prompt and the date.
    if (change) {
        change(policy);
    }
    policy.cloudPrompt = makePrompt(policy.cloud);
    policy.revision += 1;
    policy.updatedAt = clock_->now();
    writePolicy(defaults_, policy);
}

void CoachingPolicyStore::clear()
{
    defaults_.removeObjectForKey(storageKey);
    for (const IssueType type : IssueType::allCases()) {
        defaults_.removeObjectForKey(legacyKey(legacyImportancePrefix, type));
        defaults_.removeObjectForKey(legacyKey(legacyAccuracyPrefix, type));
        defaults_.removeObjectForKey(legacyKey(legacyFeedbackPrefix, type));
    }
}

QString CoachingPolicyStore::makePrompt(const CloudScreeningRules& rules)
{
    QStringList lines;
    for (const IssueType type : IssueType::allCases()) {
        const std::int64_t importance = weightFor(rules.importanceByType, type);
        const std::int64_t accuracy = weightFor(rules.accuracyByType, type);
        // Types are walked in allCases order, and each adds its lines as low importance, then low
        // accuracy, then useful. For example, importance -40 with accuracy -20 gives two lines,
        // while importance 10 gives only the usefulness line.
        if (importance <= kLoweredWeight) {
            lines.append(adjustmentLine(type, kLowImportanceEnding));
        }
        if (accuracy <= kLoweredWeight) {
            lines.append(adjustmentLine(type, kLowAccuracyEnding));
        }
        if (importance >= kRaisedImportance) {
            lines.append(adjustmentLine(type, kUsefulEnding));
        }
    }
    const QString base = QString::fromLatin1(CoachingPolicy::baseCloudPrompt);
    // With no adjustments the prompt is the base alone, without the heading.
    if (lines.isEmpty()) {
        return base;
    }
    // Otherwise the result is the base, a newline, the heading, a newline, then one line per
    // adjustment joined by newlines, with no trailing newline.
    return base + u'\n' + QString::fromLatin1(kAdjustmentsHeading) + u'\n' + lines.join(u'\n');
}

} // namespace Corvale
