/*
 * Builds, encodes and decodes CoachingIssue cards, and picks the sentence read aloud for each one.
 * The public constructor normalises practiceExamples. fromJson instead goes through a private tag
 * constructor that sets only id and type, then assigns every other field directly, so stored
 * examples skip that normalisation. spokenBetterVersion tries PracticeSentence::normalized on
 * betterVersion first, then on each example in list order.
 */
#include "Corvale/model/CoachingIssue.h"

#include "Corvale/model/PracticeSentence.h"
#include "Platform/qt/JsonText.h"

namespace Corvale {

namespace json = Platform::json;

using Platform::qt::requireText;

CoachingIssue::CoachingIssue(Platform::Uuid id, IssueType type, QString title, QString whatHappened,
    QString whyItMatters, QString betterVersion, QString practiceFocus, QString evidence, double relevanceScore,
    QStringList practiceExamples, std::optional<CoachingEvidenceReference> evidenceReference)
    : id(id)
    , type(type)
    , title(std::move(title))
    , whatHappened(std::move(whatHappened))
    , whyItMatters(std::move(whyItMatters))
    , betterVersion(std::move(betterVersion))
    , practiceFocus(std::move(practiceFocus))
    , evidence(std::move(evidence))
    , relevanceScore(relevanceScore)
    , practiceExamples(std::move(practiceExamples))
    , evidenceReference(std::move(evidenceReference))
{
    // An empty list becomes the single betterVersion; five examples become the first three, and
    // three or fewer stay as given.
    if (this->practiceExamples.isEmpty()) {
        this->practiceExamples = QStringList { this->betterVersion };
    } else if (this->practiceExamples.size() > 3) {
        this->practiceExamples = this->practiceExamples.mid(0, 3);
    }
}

// Reachable only through the Decoded tag, so fromJson can create an issue without running the
// example normalisation; every other field keeps its default until fromJson assigns it.
CoachingIssue::CoachingIssue(Decoded, Platform::Uuid id, IssueType type)
    : id(id)
    , type(type)
{
}

QString CoachingIssue::spokenBetterVersion() const
{
    if (const auto sentence = PracticeSentence::normalized(betterVersion)) {
        return *sentence;
    }
    for (const QString& example : practiceExamples) {
        if (const auto sentence = PracticeSentence::normalized(example)) {
            return *sentence;
        }
    }
    // No candidate normalises, for example because all contain Chinese or are single words, so the
    // raw betterVersion is returned unchanged.
    return betterVersion;
}

json::Json CoachingIssue::toJson() const
{
    json::Json examples = json::Json::array();
    for (const QString& example : practiceExamples) {
        examples.push_back(example.toStdString());
    }
    json::Json object {
        { "id", id.uuidString() },
        { "type", type.toJson() },
        { "title", title.toStdString() },
        { "whatHappened", whatHappened.toStdString() },
        { "whyItMatters", whyItMatters.toStdString() },
        { "betterVersion", betterVersion.toStdString() },
        { "practiceFocus", practiceFocus.toStdString() },
        { "evidence", evidence.toStdString() },
        { "relevanceScore", relevanceScore },
        { "practiceExamples", std::move(examples) },
    };
    // Omitted rather than written as null when absent; fromJson accepts either form.
    if (evidenceReference) {
        object["evidenceReference"] = evidenceReference->toJson();
    }
    return object;
}

CoachingIssue CoachingIssue::fromJson(const json::Json& object)
{
    // The key must first be a string for require to succeed; IssueType::fromJson then rejects
    // unknown names with a DecodingError.
    const IssueType type = IssueType::fromJson(json::Json(json::require<std::string>(object, "type")));
    CoachingIssue issue(Decoded {}, json::require<Platform::Uuid>(object, "id"), type);
    issue.title = requireText(object, "title");
    issue.whatHappened = requireText(object, "whatHappened");
    issue.whyItMatters = requireText(object, "whyItMatters");
    issue.betterVersion = requireText(object, "betterVersion");
    issue.practiceFocus = requireText(object, "practiceFocus");
    issue.evidence = requireText(object, "evidence");
    issue.relevanceScore = json::require<double>(object, "relevanceScore");
    // Examples are appended as stored, so an empty list stays empty here, unlike in the public
    // constructor.
    for (const std::string& example : json::require<std::vector<std::string>>(object, "practiceExamples")) {
        issue.practiceExamples.append(QString::fromStdString(example));
    }
    // A missing key and an explicit null both leave evidenceReference empty.
    if (const auto it = object.find("evidenceReference"); it != object.end() && !it->is_null()) {
        issue.evidenceReference = CoachingEvidenceReference::fromJson(*it);
    }
    return issue;
}

} // namespace Corvale
