/*
 * Converts cloud review tasks, their results and their issues to and from the JSON form that the
 * backend sends and the journal keeps. Decoding reads required keys through the wire helpers,
 * which fail on missing or mistyped members, and reads the remaining fields as optionals. Encoding
 * writes every required key and leaves out each optional that is absent. Result::coachingResult
 * encodes the lenient result, writes it to text, parses it again and hands it to the strict
 * decoder, so both paths agree on one coded form. modelLabel turns the model id into a display
 * name.
 */
#include "Corvale/backend/BackendReviewTask.h"

#include "Corvale/backend/BackendClientError.h"
#include "Corvale/backend/BackendWireDecoding.h"

#include <algorithm>

namespace Corvale {

namespace json = Platform::json;

namespace {

// Writes the text as a standard string under `key` only when it is present.
void setText(json::Json& object, const char* key, const std::optional<QString>& value)
{
    json::setOptional(object, key, value, [](const QString& text) { return text.toStdString(); });
}

// Returns nullopt when the key is absent, and a list of the same length and order otherwise.
std::optional<QStringList> optionalTextList(const json::Json& object, const std::string& key)
{
    const auto list = json::optional<std::vector<std::string>>(object, key);
    if (!list) {
        return std::nullopt;
    }
    QStringList texts;
    for (const std::string& text : *list) {
        texts.append(QString::fromStdString(text));
    }
    return texts;
}

json::Json textList(const QStringList& texts)
{
    json::Json list = json::Json::array();
    for (const QString& text : texts) {
        list.push_back(text.toStdString());
    }
    return list;
}

// 1 to 64 characters of [A-Za-z0-9._-]. The alphabet is ASCII, so one
// user-perceived character is one UTF-16 unit here.
bool isPlainModelIdentifier(const QString& id)
{
    // Compares raw UTF-16 code units, so a letter with an accent, a space or a slash makes the id
    // not plain.
    const auto allowed = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' || u == '_'
            || u == '-';
    };
    // For example, "model-1.2_b" passes, while an empty id, "model 1" and a 65-character id all
    // fail.
    return !id.isEmpty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), allowed);
}

} // namespace

json::Json BackendReviewTask::Issue::toJson() const
{
    // The four required fields are always written; the optional fields below are added only when
    // present.
    json::Json object {
        { "title", title.toStdString() },
        { "explanation", explanation.toStdString() },
        { "example", example.toStdString() },
        { "evidence", evidence.toJson() },
    };
    setText(object, "type", type);
    setText(object, "whyItMatters", whyItMatters);
    setText(object, "practiceFocus", practiceFocus);
    json::setOptional(object, "practiceExamples", practiceExamples, textList);
    // The score is stored as it is; the identity mapping only fits the setOptional call.
    json::setOptional(object, "relevanceScore", relevanceScore, [](double score) { return score; });
    return object;
}

BackendReviewTask::Issue BackendReviewTask::Issue::fromJson(const json::Json& object)
{
    return {
        wire::requireText(object, "title"),
        wire::requireText(object, "explanation"),
        wire::requireText(object, "example"),
        Evidence::fromJson(wire::requireObject(object, "evidence")),
        wire::optionalText(object, "type"),
        wire::optionalText(object, "whyItMatters"),
        wire::optionalText(object, "practiceFocus"),
        optionalTextList(object, "practiceExamples"),
        json::optional<double>(object, "relevanceScore"),
    };
}

BackendCoachingResult BackendReviewTask::Result::coachingResult() const
{
    // The version is compared after NFC normalisation, so a canonically equivalent spelling of the
    // schema name also matches, and a missing version fails like a local-only result.
    if (localOnly || !schemaVersion
        || schemaVersion->normalized(QString::NormalizationForm_C) != QLatin1String(BackendCoachingResult::schemaV2)) {
        throw BackendClientError(BackendClientError::Kind::invalidResponse);
    }
    // Through the coded form, as the strict decoder sees it: a missing field
    // fails with the decoder's own error and a non-finite score cannot be
    // written at all.
    return BackendCoachingResult::fromJson(json::parse(json::write(toJson())));
}

json::Json BackendReviewTask::Result::toJson() const
{
    json::Json list = json::Json::array();
    for (const Issue& issue : issues) {
        list.push_back(issue.toJson());
    }
    json::Json object { { "localOnly", localOnly }, { "issues", std::move(list) } };
    setText(object, "schemaVersion", schemaVersion);
    return object;
}

BackendReviewTask::Result BackendReviewTask::Result::fromJson(const json::Json& object)
{
    Result result;
    // localOnly and issues are required, while schemaVersion may be absent; one issue that fails
    // to decode fails the whole result.
    result.localOnly = json::require<bool>(object, "localOnly");
    for (const json::Json& issue : wire::requireArray(object, "issues")) {
        result.issues.push_back(Issue::fromJson(issue));
    }
    result.schemaVersion = wire::optionalText(object, "schemaVersion");
    return result;
}

bool BackendReviewTask::isTerminal() const
{
    // The comparison is exact and case-sensitive, so "Succeeded" or "done" count as not terminal.
    return state == QLatin1String("succeeded") || state == QLatin1String("failed")
        || state == QLatin1String("cancelled");
}

QString BackendReviewTask::fallbackModelLabel()
{
    return QStringLiteral("云端模型");
}

QString BackendReviewTask::modelLabel() const
{
    // An absent id, or one that fails the plain-identifier check, gets the fixed fallback label,
    // so the label is never empty.
    if (!modelID || !isPlainModelIdentifier(*modelID)) {
        return fallbackModelLabel();
    }
    // Two known ids get a formatted display name; any other plain id is shown exactly as it
    // stands.
    if (*modelID == QLatin1String("gpt-5.6-sol")) {
        return QStringLiteral("GPT-5.6 Sol");
    }
    if (*modelID == QLatin1String("gpt-6-astra")) {
        return QStringLiteral("GPT-6 Astra");
    }
    return *modelID;
}

json::Json BackendReviewTask::toJson() const
{
    json::Json object {
        { "id", id.toStdString() },
        { "state", state.toStdString() },
        { "provider", provider.toStdString() },
        { "localOnly", localOnly },
        { "resultExpired", resultExpired },
    };
    setText(object, "errorCode", errorCode);
    json::setOptional(object, "result", result, [](const Result& value) { return value.toJson(); });
    setText(object, "modelID", modelID);
    json::setOptional(object, "analyzedSegmentCount", analyzedSegmentCount, [](std::int64_t count) { return count; });
    return object;
}

BackendReviewTask BackendReviewTask::fromJson(const json::Json& object)
{
    // result starts empty and is filled in below only when an object is found under "result".
    BackendReviewTask task {
        wire::requireText(object, "id"),
        wire::requireText(object, "state"),
        wire::requireText(object, "provider"),
        json::require<bool>(object, "localOnly"),
        json::require<bool>(object, "resultExpired"),
        wire::optionalText(object, "errorCode"),
        std::nullopt,
    };
    // An absent result leaves task.result empty; a result that is present but does not decode
    // fails the whole task.
    if (const json::Json* result = wire::optionalObject(object, "result")) {
        task.result = Result::fromJson(*result);
    }
    // These two are set after construction; either may be absent.
    task.modelID = wire::optionalText(object, "modelID");
    task.analyzedSegmentCount = json::optional<std::int64_t>(object, "analyzedSegmentCount");
    return task;
}

} // namespace Corvale
