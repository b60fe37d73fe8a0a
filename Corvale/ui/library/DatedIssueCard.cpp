/*
 * Builds the dated card: a caption label holding the workday start written by
 * ReviewHistoryContent::rowDate in the card's zone, then a ReviewIssueCard for the result's issue
 * tied to its archive id. key joins the archive id's bytes and the issue id's bytes into one list
 * key.
 */
#include "Corvale/ui/library/DatedIssueCard.h"

#include "Corvale/library-ui/ReviewHistoryContent.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/review/ReviewIssueCard.h"

#include <QLabel>
#include <QVBoxLayout>

#include <optional>

namespace Corvale {

DatedIssueCard::DatedIssueCard(ReviewLibrary& library, PracticeSpeechController& practiceSpeech, SearchResult result,
    std::string timeZoneID, bool allowsReplacement, int spacing, QWidget* parent)
    : QWidget(parent)
    , result_(std::move(result))
    , timeZoneID_(std::move(timeZoneID))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // The date is written once, here; a card shown in another zone has to be made anew, which
    // showCards' reuse test ensures by comparing timeZoneID.
    date_ = Look::textLabel(ReviewHistoryContent::rowDate(result_.workdayStartedAt, timeZoneID_),
        Look::font(Look::TextStyle::caption), Look::secondaryText(), this);
    date_->setObjectName(QStringLiteral("reviewDate"));
    layout->addWidget(date_);
    card_ = new ReviewIssueCard(
        library, practiceSpeech, result_.issue, result_.archiveID, allowsReplacement, std::nullopt, this);
    layout->addWidget(card_);
}

QByteArray DatedIssueCard::key(const SearchResult& result)
{
    const auto& archive = result.archiveID.bytes();
    const auto& issue = result.issue.id.bytes();
    QByteArray key;
    // The key is the archive's bytes followed directly by the issue's, with no separator; reserve
    // sizes it for both at once.
    key.reserve(static_cast<qsizetype>(archive.size() + issue.size()));
    key.append(reinterpret_cast<const char*>(archive.data()), static_cast<qsizetype>(archive.size()));
    key.append(reinterpret_cast<const char*>(issue.data()), static_cast<qsizetype>(issue.size()));
    return key;
}

} // namespace Corvale
