/*
 * Converts a review sync state to and from JSON. The two ID sets become string arrays, the pending
 * queue is written through each mutation's own toJson and read back through
 * ReviewSyncMutation::fromJson, and the date is optional. Decoding gives an empty collection
 * whenever optionalArray yields no array.
 */
#include "Corvale/storage/ReviewSyncLocalState.h"

#include "Platform/qt/JsonText.h"

namespace Corvale {

namespace {

using Platform::json::Json;
using Platform::json::optionalArray;

std::set<Platform::Uuid> decodeUuidSet(const Json& object, const std::string& key)
{
    std::set<Platform::Uuid> ids;
    if (const Json* array = optionalArray(object, key)) {
        for (const Json& element : *array) {
            // The target is a std::set, so a repeated ID in the array collapses into one entry.
            ids.insert(Platform::json::decode<Platform::Uuid>(element, key));
        }
    }
    return ids;
}

std::set<QString> decodeTextSet(const Json& object, const std::string& key)
{
    std::set<QString> texts;
    if (const Json* array = optionalArray(object, key)) {
        for (const Json& element : *array) {
            texts.insert(QString::fromStdString(Platform::json::decode<std::string>(element, key)));
        }
    }
    return texts;
}

std::vector<ReviewSyncMutation> decodePending(const Json& object)
{
    std::vector<ReviewSyncMutation> pending;
    if (const Json* array = optionalArray(object, "pending")) {
        for (const Json& element : *array) {
            pending.push_back(ReviewSyncMutation::fromJson(element));
        }
    }
    return pending;
}

Json encodeUuidSet(const std::set<Platform::Uuid>& ids)
{
    Json array = Json::array();
    // std::set iterates in sorted order, so equal sets always encode to the same array, whatever
    // order their IDs were inserted in; operator== relies on this.
    for (const auto& id : ids) {
        array.push_back(id.uuidString());
    }
    return array;
}

Json encodeTextSet(const std::set<QString>& texts)
{
    Json array = Json::array();
    for (const QString& text : texts) {
        array.push_back(text.toStdString());
    }
    return array;
}

} // namespace

Platform::json::Json ReviewSyncLocalState::toJson() const
{
    Json mutations = Json::array();
    // The vector's order is kept as is, so the queue still reads oldest first after a round trip.
    for (const ReviewSyncMutation& mutation : pending) {
        mutations.push_back(mutation.toJson());
    }
    Json object {
        { "accountID", accountID_.toStdString() },
        { "cursor", cursor },
        { "initialized", initialized },
        { "knownReviewIDs", encodeUuidSet(knownReviewIDs) },
        { "deletedReviewIDs", encodeUuidSet(deletedReviewIDs) },
        { "pending", std::move(mutations) },
        { "locallyAppliedFeedbackMutationIDs", encodeTextSet(locallyAppliedFeedbackMutationIDs) },
    };
    Platform::json::setOptional(object, "lastSyncedAt", lastSyncedAt, Platform::json::encodeDate);
    return object;
}

ReviewSyncLocalState ReviewSyncLocalState::fromJson(const Platform::json::Json& object)
{
    // The constructor is the only way to set the account ID, so it is decoded first and required.
    ReviewSyncLocalState state(Platform::qt::requireText(object, "accountID"));
    // A missing cursor or flag falls back to the same values a fresh state starts with.
    state.cursor = Platform::json::optional<std::int64_t>(object, "cursor").value_or(0);
    state.initialized = Platform::json::optional<bool>(object, "initialized").value_or(false);
    state.knownReviewIDs = decodeUuidSet(object, "knownReviewIDs");
    state.deletedReviewIDs = decodeUuidSet(object, "deletedReviewIDs");
    state.pending = decodePending(object);
    state.locallyAppliedFeedbackMutationIDs = decodeTextSet(object, "locallyAppliedFeedbackMutationIDs");
    // Stays empty when absent, matching toJson, which writes the key only when it holds a date.
    state.lastSyncedAt = Platform::json::optional<Platform::json::Date>(object, "lastSyncedAt");
    return state;
}

} // namespace Corvale
