/*
 * Counts a speech turn's words, builds copies of it with edited text, and converts turns to and
 * from JSON objects, writing splitSource only for child turns.
 */
#include "Corvale/model/SpeechTurn.h"

#include "Platform/qt/TextView.h"

namespace Corvale {

namespace json = Platform::json;

int SpeechTurn::wordCount() const
{
    return Platform::qt::whitespaceSeparatedWordCount(text);
}

SpeechTurn SpeechTurn::replacingText(const QString& newText) const
{
    // splitSource is cleared, so a turn whose text was replaced is no longer marked as cut from a
    // parent.
    return SpeechTurn { id, startedAt, durationMilliseconds, newText.trimmed(), std::nullopt };
}

json::Json SpeechTurn::toJson() const
{
    json::Json object {
        { "id", id.uuidString() },
        { "startedAt", json::encodeDate(startedAt) },
        { "durationMilliseconds", durationMilliseconds },
        { "text", text.toStdString() },
    };
    if (splitSource) {
        object["splitSource"] = splitSource->toJson();
    }
    return object;
}

SpeechTurn SpeechTurn::fromJson(const json::Json& object)
{
    // The brace list fills fields in declaration order; splitSource starts empty and is set below
    // only when the key holds a value.
    SpeechTurn turn {
        json::require<Platform::Uuid>(object, "id"),
        json::require<json::Date>(object, "startedAt"),
        json::require<std::int64_t>(object, "durationMilliseconds"),
        QString::fromStdString(json::require<std::string>(object, "text")),
        std::nullopt,
    };
    // A missing or null splitSource reads as none; any other value must decode as a split source.
    if (const auto it = object.find("splitSource"); it != object.end() && !it->is_null()) {
        turn.splitSource = SpeechTurnSplitSource::fromJson(*it);
    }
    return turn;
}

} // namespace Corvale
