/*
 * Builds the search page as one lazy card list, with the title, notice, field, message and count
 * placed above the cards, and redraws it from ReviewSearchContent. An edit reaches setQuery, which
 * ignores an unchanged text, scrolls to the top and redraws. A history change drops the cached
 * index so that the next render builds it again from the library's history. A notice change
 * touches only the notice label. Each render makes the content once and hands its message, count
 * line, notice and cards to LibraryPageParts.
 */
#include "Corvale/ui/library/ReviewSearchView.h"

#include "Corvale/coordinator/ReviewLibrary.h"
#include "Corvale/library-ui/ReviewSearchContent.h"
#include "Corvale/ui/kit/LazyStackView.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/library/LibraryPageParts.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>

namespace Corvale {

// Delegates to the full constructor with the system calendar as the zone source.
ReviewSearchView::ReviewSearchView(ReviewLibrary& library, PracticeSpeechController& practiceSpeech, QWidget* parent)
    : ReviewSearchView(library, practiceSpeech, &Platform::LocalCalendar::current, parent)
{
}

ReviewSearchView::ReviewSearchView(ReviewLibrary& library, PracticeSpeechController& practiceSpeech,
    std::function<Platform::LocalCalendar()> calendar, QWidget* parent)
    : QWidget(parent)
    , library_(library)
    , practiceSpeech_(practiceSpeech)
    , calendar_(std::move(calendar))
{
    // Made first, because the leading parts below are added to it.
    list_ = LibraryPageParts::cardList(*this, stackSpacing);

    // Default content, read here only for its fixed title and placeholder texts.
    const ReviewSearchContent texts;
    title_ = LibraryPageParts::title(texts.title, this);
    notice_ = LibraryPageParts::notice(this);
    field_ = makeField(texts.placeholder);
    // Reads field_, so it has to follow the assignment above.
    styleField();
    message_ = LibraryPageParts::secondaryText(QStringLiteral("message"), this);
    count_ = LibraryPageParts::caption(QStringLiteral("countLine"), this);
    // The parts are added in this order, title first.
    for (QWidget* part : std::initializer_list<QWidget*> { title_, notice_, field_, message_, count_ }) {
        list_->addLeadingWidget(part);
    }

    // Every edit of the text goes to setQuery.
    connect(field_, &QLineEdit::textChanged, this, &ReviewSearchView::setQuery);
    connect(&library_, &ReviewLibrary::reviewHistoryChanged, this, &ReviewSearchView::historyChanged);
    connect(&library_, &ReviewLibrary::reviewNoticeChanged, this, &ReviewSearchView::renderNotice);
    // First draw with the empty query; it also builds the index from the current history.
    render();
}

ReviewSearchView::~ReviewSearchView() = default;

std::vector<DatedIssueCard*> ReviewSearchView::cards() const
{
    return LibraryPageParts::madeCards(*list_);
}

QLineEdit* ReviewSearchView::makeField(const QString& placeholder)
{
    auto* field = new QLineEdit(this);
    field->setObjectName(QStringLiteral("searchField"));
    field->setPlaceholderText(placeholder);
    field->setFixedHeight(fieldHeight);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    field->setClearButtonEnabled(false);
    return field;
}

// The field has no border of its own: a faint rounded ground with a thin
// stroke, in the text colour, which the palette may change.
void ReviewSearchView::styleField()
{
    // The stroke is drawn inside the padding, so the text keeps its inset.
    constexpr int strokeWidth = 1;
    // With fieldInset 12 and strokeWidth 1 the padding is 11px, so the 1px stroke plus the padding
    // puts the text 12px in.
    field_->setStyleSheet(QStringLiteral("QLineEdit#searchField { background-color: %1; border: %2px solid %3;"
                                         " border-radius: %4px; padding: 0px %5px; }")
                              .arg(Look::css(Look::primary(fieldFillOpacity)), QString::number(strokeWidth),
                                  Look::css(Look::primary(fieldStrokeOpacity)), QString::number(fieldCornerRadius),
                                  QString::number(fieldInset - strokeWidth)));
}

void ReviewSearchView::changeEvent(QEvent* event)
{
    // The sheet bakes in the palette's colours as they were, so a palette change must rebuild it.
    // The null check covers events that arrive before makeField has run.
    if (event->type() == QEvent::PaletteChange && field_ != nullptr) {
        styleField();
    }
    QWidget::changeEvent(event);
}

void ReviewSearchView::setQuery(const QString& query)
{
    // The same text again changes nothing and keeps the scroll position.
    if (query == query_) {
        return;
    }
    query_ = query;
    // Back to the top before the cards for the new query are drawn.
    list_->verticalScrollBar()->setValue(0);
    render();
}

void ReviewSearchView::historyChanged()
{
    // Dropped so that render folds the new history into a fresh index.
    index_.reset();
    render();
}

// The notice alone changed: the cards stay as they are.
void ReviewSearchView::renderNotice()
{
    LibraryPageParts::showOptional(*notice_, library_.reviewNotice());
}

void ReviewSearchView::render()
{
    // Built lazily: at the first render and after a history change. Query edits reuse it.
    if (!index_) {
        index_.emplace(library_.reviewHistory());
    }
    ReviewSearchContent content = ReviewSearchContent::make(query_, *index_, library_.reviewNotice());
    LibraryPageParts::showOptional(*message_, content.message);
    LibraryPageParts::showOptional(*count_, content.countLine);
    LibraryPageParts::showOptional(*notice_, content.notice);
    // The zone is read from calendar_ at every render, so a zone change shows at the next redraw.
    LibraryPageParts::showCards(
        *list_, library_, practiceSpeech_, std::move(content.cards), calendar_().timeZoneID(), true);
}

} // namespace Corvale
