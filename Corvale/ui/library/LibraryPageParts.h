#pragma once

#include "Corvale/library-ui/SearchResult.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QWidget;

namespace Corvale {

class PracticeSpeechController;
class ReviewLibrary;
class DatedIssueCard;
class LazyStackView;

// The parts the library pages share: their texts, and, on the favourites
// and search pages, the list of dated practice cards in a lazily made
// stack.
class LibraryPageParts {
public:
    LibraryPageParts() = delete;

    static QLabel* title(const QString& text, QWidget* parent);
    // These three are hidden until given a text.
    static QLabel* notice(QWidget* parent);
    static QLabel* secondaryText(const QString& objectName, QWidget* parent);
    static QLabel* caption(const QString& objectName, QWidget* parent);

    // Shows `text` in `label`, or hides the label without one.
    static void showOptional(QLabel& label, const std::optional<QString>& text);

    // Fills `page`.
    static LazyStackView* cardList(QWidget& page, int spacing);

    // Lists `cards` in `list`, one DatedIssueCard each, dated in the zone
    // `timeZoneID` (an IANA id). The list's rows own the cards from here on:
    // rows are made from them later, as they scroll near. A card already
    // made stays while its review, issue and zone are listed unchanged.
    static void showCards(LazyStackView& list, ReviewLibrary& library, PracticeSpeechController& practiceSpeech,
        std::vector<SearchResult> cards, std::string timeZoneID, bool allowsReplacement);

    static std::vector<DatedIssueCard*> madeCards(const LazyStackView& list);
};

} // namespace Corvale
