/*
 * Makes the library pages' labels, each a PlainTextLabel with an object name and the page's font
 * or colour, and joins a list of SearchResults to a LazyStackView. showCards turns the results
 * into keys and two closures: one makes a DatedIssueCard when the list asks for a row, the other
 * says whether an already made card may stay. madeCards reads the made rows back as cards.
 */
#include "Corvale/ui/library/LibraryPageParts.h"

#include "Corvale/ui/kit/LazyStackView.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/PlainTextLabel.h"
#include "Corvale/ui/library/DatedIssueCard.h"

#include <QVBoxLayout>

#include <memory>

namespace Corvale {

QLabel* LibraryPageParts::title(const QString& text, QWidget* parent)
{
    auto* label = new PlainTextLabel(text, parent);
    label->setObjectName(QStringLiteral("title"));
    label->setFont(Look::font(Look::TextStyle::largeTitle, QFont::Bold));
    return label;
}

QLabel* LibraryPageParts::notice(QWidget* parent)
{
    auto* label = new PlainTextLabel(QString(), parent);
    label->setObjectName(QStringLiteral("notice"));
    Look::setForeground(*label, Look::orange());
    // Stays hidden until showOptional gives it a text.
    label->hide();
    return label;
}

QLabel* LibraryPageParts::secondaryText(const QString& objectName, QWidget* parent)
{
    auto* label = new PlainTextLabel(QString(), parent);
    label->setObjectName(objectName);
    Look::setForeground(*label, Look::secondaryText());
    label->hide();
    return label;
}

QLabel* LibraryPageParts::caption(const QString& objectName, QWidget* parent)
{
    // Built on secondaryText, so it also starts hidden.
    QLabel* label = secondaryText(objectName, parent);
    label->setFont(Look::font(Look::TextStyle::caption));
    return label;
}

void LibraryPageParts::showOptional(QLabel& label, const std::optional<QString>& text)
{
    // An empty optional clears the text and hides the label; an optional holding an empty string
    // still shows it.
    label.setText(text.value_or(QString()));
    label.setVisible(text.has_value());
}

LazyStackView* LibraryPageParts::cardList(QWidget& page, int spacing)
{
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new LazyStackView(spacing, &page);
    layout->addWidget(list);
    return list;
}

void LibraryPageParts::showCards(LazyStackView& list, ReviewLibrary& library, PracticeSpeechController& practiceSpeech,
    std::vector<SearchResult> cards, std::string timeZoneID, bool allowsReplacement)
{
    std::vector<QByteArray> keys;
    keys.reserve(cards.size());
    for (const SearchResult& card : cards) {
        keys.push_back(DatedIssueCard::key(card));
    }
    // Shared by both closures, which the list keeps and calls after this function returns, so the
    // results live as long as the closures without a copy each.
    const auto shown = std::make_shared<const std::vector<SearchResult>>(std::move(cards));
    // Read once here, so each card's inner spacing matches the list's spacing at the time of the
    // call.
    const int spacing = list.spacing();
    list.setRows(
        std::move(keys),
        [&library, &practiceSpeech, shown, timeZoneID, allowsReplacement, spacing](
            std::size_t row, QWidget* parent) -> QWidget* {
            return new DatedIssueCard(
                library, practiceSpeech, (*shown)[row], timeZoneID, allowsReplacement, spacing, parent);
        },
        [shown, timeZoneID](std::size_t row, QWidget& made) {
            // A review's issue may come back changed (a synced edit): its
            // card is made again.
            const auto& card = static_cast<DatedIssueCard&>(made);
            // A made card stays only when its whole result and its zone are unchanged; when the
            // zone changes, every made card fails this test and is made again.
            return card.result() == (*shown)[row] && card.timeZoneID() == timeZoneID;
        });
}

std::vector<DatedIssueCard*> LibraryPageParts::madeCards(const LazyStackView& list)
{
    std::vector<DatedIssueCard*> cards;
    for (QWidget* row : list.madeRows()) {
        // The cast holds as long as every row of the list comes from showCards' factory.
        cards.push_back(static_cast<DatedIssueCard*>(row));
    }
    return cards;
}

} // namespace Corvale
