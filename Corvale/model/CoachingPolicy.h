#pragma once

#include "Corvale/model/CloudScreeningRules.h"
#include "Corvale/model/LocalScreeningRules.h"
#include "Platform/Clock.h"
#include "Platform/json/Json.h"

#include <QString>

#include <cstdint>

namespace Corvale {

// The one persisted record that tunes the review pipeline: the prescreen's
// rules, the cloud copy of the feedback weights and the cloud review
// instructions built from them. An aggregate: `CoachingPolicy {}` is version 1,
// revision 0, made now, default rules and the base prompt.
//
// Only CoachingPolicyStore changes the stored record; it keeps `version` at
// 1, adds 1 to `revision` per update and sets `updatedAt` on every write.
struct CoachingPolicy {
    using Date = Platform::json::Date;

    // The cloud instructions without feedback adjustments: five ASCII lines
    // joined by line feeds, no line feed at the end.
    static constexpr char baseCloudPrompt[]
        = "You are a careful English workplace-speaking coach. Return Chinese explanations and English practice "
          "sentences.\n"
          "Find up to eight distinct, useful, trainable language patterns in the supplied redacted excerpts. Return "
          "only patterns supported by actual words in those excerpts; zero issues is valid when evidence is too weak. "
          "Do not invent meeting context, people, company facts, pronunciation issues, or the user's intent. A brief "
          "sentence can already be good and needs no criticism.\n"
          "Rank by professional impact, repeated evidence within this session, specificity, and how actionable the "
          "practice is. Prefer a precise correction of the cited sentence over generic phrases. Use a taxonomy type at "
          "most once. Give a priority from 1 to 100. The evidence_index must identify the specific excerpt that "
          "supports each diagnosis.\n"
          "better_version must contain exactly one complete, directly speakable English example sentence that improves "
          "the cited excerpt. It must not contain Chinese, labels, advice, explanations, alternatives separated by "
          "slashes, or framing such as \"You can say\", \"Try saying\", or \"A better version is\". Put explanations "
          "only in the Chinese explanation fields. Two or three practice_examples should also be complete, directly "
          "speakable English sentences. Do not use placeholder ellipses. Do not include identifying details or treat "
          "redaction placeholders as facts.\n"
          "Write for a compact card: title up to 12 Chinese characters; what_happened one direct Chinese sentence up "
          "to about 45 characters; why_it_matters one Chinese sentence up to about 35 characters; practice_focus a "
          "short action up to 20 Chinese characters. Keep each English example short enough to say in one breath. "
          "Avoid repeating the same explanation across fields.";

    // 1 is the only format any reader accepts.
    std::int64_t version = 1;
    // Updates applied since the record was created.
    std::int64_t revision = 0;
    // Time of the last stored change.
    Date updatedAt = Platform::SystemClock::shared().now();
    LocalScreeningRules local {};
    CloudScreeningRules cloud {};
    // The base prompt plus the adjustments built from `cloud`.
    QString cloudPrompt = QString::fromLatin1(baseCloudPrompt);

    // Field by field, `updatedAt` and `cloudPrompt` included.
    bool operator==(const CoachingPolicy&) const = default;

    // The keys "version", "revision", "updatedAt" (seconds since 2001 as a
    // number), "local", "cloud" and "cloudPrompt".
    Platform::json::Json toJson() const;
    // Every key of every level required; no defaults filled in, nothing
    // bounded, `version` not checked, unknown keys ignored. Fails with
    // Platform::json::DecodingError.
    static CoachingPolicy fromJson(const Platform::json::Json& json);
};

} // namespace Corvale
