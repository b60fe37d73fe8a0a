/*
 * Builds the card for one coaching issue: a header row over three stacked pages, of which only the
 * current one is visible. The constructor computes content_ once and builds every widget from it.
 * Later, renderHeader recomputes only the header's progress chip, favourite and replacement
 * visibility, so the page text is never rebuilt. Page changes from the buttons or a swipe all go
 * through setPage, which clamps the page and re-renders the header and the page visibility.
 * Favourite toggles and dismissals are handed to the library through startShellTask, and the
 * header re-renders whenever the library emits reviewHistoryChanged.
 */
#include "Corvale/ui/review/ReviewIssueCard.h"

#include "Corvale/coordinator/PracticeSpeechController.h"
#include "Corvale/coordinator/ReviewLibrary.h"
#include "Corvale/review-ui/PracticeAudioRegistration.h"
#include "Corvale/review-ui/ReviewIssueCardPaging.h"
#include "Corvale/review-ui/ReviewIssueDismissal.h"
#include "Corvale/shell/ShellTask.h"
#include "Corvale/ui/kit/CapsuleLabel.h"
#include "Corvale/ui/kit/Icons.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/PlainTextLabel.h"
#include "Corvale/ui/kit/SwipeGestureFilter.h"
#include "Corvale/ui/kit/ViewportPresence.h"
#include "Corvale/ui/review/EvidenceLabel.h"
#include "Corvale/ui/review/SpeakerButton.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace Corvale {

namespace {

constexpr qreal issueCardCornerRadius = 12;
constexpr int issueCardTitleBlockSpacing = 5;
constexpr int issueCardTitleMinimumGap = 12;
constexpr int issueCardBodySpacing = 8;
constexpr int issueCardEvidencePadding = 10;
constexpr qreal issueCardEvidenceOpacity = 0.06;
constexpr qreal issueCardEvidenceCornerRadius = 8;
constexpr int issueCardRowSpacing = 12;
constexpr int issueCardRowMinimumGap = 8;
constexpr int issueCardHeaderSymbolSize = 14;

// Text the user may select and copy, shown as it is.
PlainTextLabel* issueCardText(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* label = new PlainTextLabel(text, parent);
    label->setFont(font);
    Look::setForeground(*label, color);
    // Wider, and as tall as the wrapped text at that width.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

// Adds mouse selection on top of issueCardText; only labels made here accept selection, and the
// rest stay plain.
PlainTextLabel* issueCardSelectableText(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    PlainTextLabel* label = issueCardText(text, font, color, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLabel* issueCardCaptionHeading(const QString& text, QWidget* parent)
{
    return Look::textLabel(text, Look::font(Look::TextStyle::caption, QFont::DemiBold), Look::secondaryText(), parent);
}

QFrame* issueCardDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    // A one-pixel hairline that stretches across the page's width but never grows taller.
    line->setFixedHeight(1);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Filled through its palette: a style sheet of its own would give every
    // card a style-sheet style to polish, which took longer than the rest of
    // the card.
    line->setAutoFillBackground(true);
    QPalette filled = line->palette();
    filled.setColor(QPalette::Window, Look::separator());
    line->setPalette(filled);
    return line;
}

QToolButton* issueCardSymbolButton(const QString& accessibleName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(issueCardHeaderSymbolSize, issueCardHeaderSymbolSize));
    // Focus by Tab only, so a mouse click does not move keyboard focus onto the button.
    button->setFocusPolicy(Qt::TabFocus);
    button->setAccessibleName(accessibleName);
    return button;
}

QVBoxLayout* issueCardPageLayout(QWidget* page)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(issueCardBodySpacing);
    return layout;
}

// A caption heading, a flexible gap and the sentence's speaker button.
QHBoxLayout* issueCardSpeakerHeading(
    PracticeSpeechController& practiceSpeech, const QString& heading, const QString& sentence, QWidget* parent)
{
    // Returned without a parent; the page layout that adds it takes it as a child layout.
    auto* row = new QHBoxLayout;
    row->addWidget(issueCardCaptionHeading(heading, parent), 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(new SpeakerButton(practiceSpeech, sentence, parent), 0, Qt::AlignVCenter);
    return row;
}

} // namespace

ReviewIssueCard::ReviewIssueCard(ReviewLibrary& library, PracticeSpeechController& practiceSpeech, CoachingIssue issue,
    std::optional<Platform::Uuid> archiveID, bool allowsReplacement, std::optional<QString> progressLabel,
    QWidget* parent)
    : CardFrame(NamedColor::quaternary, 1.0, issueCardCornerRadius, parent)
    , library_(library)
    , practiceSpeech_(practiceSpeech)
    , issue_(std::move(issue))
    , archiveID_(archiveID)
    , allowsReplacement_(allowsReplacement)
    , progressLabel_(std::move(progressLabel))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Computed before any widget exists, because makeHeader and the three page builders read their
    // text from content_. isHighlighted already works here, since library_ and archiveID_ are set
    // in the initialiser list.
    content_ = ReviewIssueCardContent::make(
        issue_, archiveID_.has_value(), isHighlighted(), allowsReplacement_, progressLabel_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    makeHeader(*layout);
    auto* body = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    // The order here fixes the page indices (0 problem, 1 practice, 2 comparison) that renderPage,
    // pageView and page_ rely on. Each page is reparented into body so all three share one layout,
    // and visibility decides which one shows.
    pages_ = { makeProblemPage(), makePracticePage(), makeComparisonPage() };
    for (QWidget* page : pages_) {
        page->setParent(body);
        bodyLayout->addWidget(page);
    }
    layout->addWidget(body);

    // The registration gets every sentence of the issue. ViewportPresence's onScreenChanged drives
    // setOnScreen, so the registration follows whether the card is inside its viewport.
    audio_ = new PracticeAudioRegistration(practiceSpeech_, issue_.id, ReviewIssueCardContent::sentences(issue_), this);
    presence_ = new ViewportPresence(*this);
    connect(presence_, &ViewportPresence::onScreenChanged, audio_, &PracticeAudioRegistration::setOnScreen);
    // afterSwipe turns the current page and the swipe's x and y translation into a target page;
    // setPage then clamps it and ignores a swipe that lands on the current page.
    new SwipeGestureFilter(*this, ReviewIssueCardPaging::swipeMinimumDistance, [this](QPointF translation) {
        setPage(ReviewIssueCardPaging::afterSwipe(page_, translation.x(), translation.y()));
    });
    // renderHeader re-reads isHighlighted from the library, so the favourite icon follows the
    // library, including after this card's own toggle.
    connect(&library_, &ReviewLibrary::reviewHistoryChanged, this, &ReviewIssueCard::renderHeader);

    // Both are needed at the start: the header has empty chips, counter and button states until it
    // renders, and all three pages would show at once until renderPage hides two.
    renderHeader();
    renderPage();
}

ReviewIssueCard::~ReviewIssueCard() = default;

// The title block takes stretch 1, so it absorbs spare width and wraps, while the chips and
// buttons keep their natural size on the right.
void ReviewIssueCard::makeHeader(QVBoxLayout& layout)
{
    auto* header = new QHBoxLayout;
    header->setSpacing(spacing);

    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(issueCardTitleBlockSpacing);
    title_ = issueCardText(content_.title, Look::font(Look::TextStyle::title3, QFont::DemiBold), Look::primary(), this);
    title_->setObjectName(QStringLiteral("issueTitle"));
    titleBlock->addWidget(title_);
    progressChip_ = new CapsuleLabel(8, 3, this);
    progressChip_->setFont(Look::font(Look::TextStyle::caption, QFont::DemiBold));
    titleBlock->addWidget(progressChip_, 0, Qt::AlignLeft);
    header->addLayout(titleBlock, 1);
    header->addSpacing(issueCardTitleMinimumGap);

    pageChip_ = new CapsuleLabel(10, 5, this);
    pageChip_->setFont(Look::font(Look::TextStyle::caption, QFont::DemiBold));
    header->addWidget(pageChip_, 0, Qt::AlignVCenter);

    // Built only for a saved review, so favourite_ stays null otherwise; renderHeader checks for
    // that.
    if (archiveID_) {
        // Starts with no accessible name; renderHeader gives it the icon, tool tip and accessible
        // name from content_.favourite.
        favourite_ = issueCardSymbolButton(QString(), this);
        favourite_->setText(ReviewIssueCardContent::favouriteTitle());
        connect(favourite_, &QToolButton::clicked, this, &ReviewIssueCard::toggleHighlight);
        header->addWidget(favourite_, 0, Qt::AlignVCenter);
    }

    previous_ = issueCardSymbolButton(ReviewIssueCardPaging::previousLabel(), this);
    previous_->setIcon(Icons::icon(QStringLiteral("chevron.left"), Look::primary()));
    // The previous and next buttons are enabled or disabled at the ends by renderHeader, not here.
    connect(previous_, &QToolButton::clicked, this, [this] { setPage(ReviewIssueCardPaging::previous(page_)); });
    header->addWidget(previous_, 0, Qt::AlignVCenter);

    // Empty until renderHeader writes the counter for page_.
    counter_ = Look::textLabel(QString(),
        Look::monospacedFont(Look::designSize(Look::TextStyle::caption), QFont::Normal), Look::secondaryText(), this);
    counter_->setObjectName(QStringLiteral("pageCounter"));
    header->addWidget(counter_, 0, Qt::AlignVCenter);

    next_ = issueCardSymbolButton(ReviewIssueCardPaging::nextLabel(), this);
    next_->setIcon(Icons::icon(QStringLiteral("chevron.right"), Look::primary()));
    connect(next_, &QToolButton::clicked, this, [this] { setPage(ReviewIssueCardPaging::next(page_)); });
    header->addWidget(next_, 0, Qt::AlignVCenter);

    // Always built, even when replacement is not allowed. renderHeader only toggles its
    // visibility, so setAllowsReplacement can show it later without rebuilding the menu.
    replacement_ = new QPushButton(ReviewIssueCardContent::replacementTitle(), this);
    replacement_->setToolTip(ReviewIssueCardContent::replacementToolTip());
    // Not auto-default, so focusing it never makes it the default button of an enclosing dialog.
    replacement_->setAutoDefault(false);
    // The small control size.
    replacement_->setFont(Look::font(Look::TextStyle::subheadline));
    replacement_->setFocusPolicy(Qt::TabFocus);
    auto* menu = new QMenu(replacement_);
    for (const auto& choice : ReviewIssueCardContent::replacementChoices()) {
        QAction* action = menu->addAction(choice.title);
        // Copies the reason into the lambda by value, because `choice` refers into the list
        // returned by replacementChoices(), which only lives for the loop.
        const IssueFeedback reason = choice.reason;
        connect(action, &QAction::triggered, this, [this, reason] { dismiss(reason); });
    }
    replacement_->setMenu(menu);
    header->addWidget(replacement_, 0, Qt::AlignVCenter);

    layout.addLayout(header);
}

QWidget* ReviewIssueCard::makeProblemPage()
{
    auto* page = new QWidget(this);
    QVBoxLayout* layout = issueCardPageLayout(page);
    layout->addWidget(issueCardText(content_.whatHappened, Look::font(Look::TextStyle::body), Look::primary(), page));
    layout->addWidget(
        issueCardText(content_.whyItMatters, Look::font(Look::TextStyle::caption), Look::secondaryText(), page));
    layout->addWidget(issueCardCaptionHeading(content_.evidenceHeading, page));
    // Evidence sits on an inset of the primary colour at 6% opacity, with its own smaller corner
    // radius.
    auto* ground = new CardFrame(NamedColor::primary, issueCardEvidenceOpacity, issueCardEvidenceCornerRadius, page);
    ground->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* groundLayout = new QVBoxLayout(ground);
    groundLayout->setContentsMargins(
        issueCardEvidencePadding, issueCardEvidencePadding, issueCardEvidencePadding, issueCardEvidencePadding);
    auto* evidence = new EvidenceLabel(content_.evidence, ground);
    evidence->setFont(Look::font(Look::TextStyle::body));
    groundLayout->addWidget(evidence);
    layout->addWidget(ground);
    return page;
}

QWidget* ReviewIssueCard::makePracticePage()
{
    auto* page = new QWidget(this);
    QVBoxLayout* layout = issueCardPageLayout(page);
    layout->addWidget(
        Look::textLabel(content_.practiceHeading, Look::font(Look::TextStyle::headline), Look::primary(), page));
    // Each row stretches its text and top-aligns the speaker button, so the button stays beside
    // the first line when the text wraps. A divider follows only rows whose hasDivider is set.
    for (const ReviewIssueCardContent::PracticeRow& practiceRow : content_.practiceRows) {
        auto* row = new QHBoxLayout;
        row->setSpacing(issueCardRowSpacing);
        row->addWidget(
            issueCardSelectableText(practiceRow.text, Look::font(Look::TextStyle::body), Look::primary(), page), 1,
            Qt::AlignTop);
        row->addSpacing(issueCardRowMinimumGap);
        row->addWidget(new SpeakerButton(practiceSpeech_, practiceRow.sentence, page), 0, Qt::AlignTop);
        layout->addLayout(row);
        if (practiceRow.hasDivider) {
            QFrame* divider = issueCardDivider(page);
            divider->setObjectName(QStringLiteral("practiceDivider"));
            layout->addWidget(divider);
        }
    }
    return page;
}

QWidget* ReviewIssueCard::makeComparisonPage()
{
    auto* page = new QWidget(this);
    QVBoxLayout* layout = issueCardPageLayout(page);
    layout->addLayout(
        issueCardSpeakerHeading(practiceSpeech_, content_.originalHeading, content_.originalSentence, page));
    // A second EvidenceLabel for the same evidence, because a widget can sit on only one page.
    auto* evidence = new EvidenceLabel(content_.evidence, page);
    evidence->setFont(Look::font(Look::TextStyle::body));
    layout->addWidget(evidence);
    layout->addWidget(issueCardDivider(page));
    layout->addLayout(issueCardSpeakerHeading(practiceSpeech_, content_.betterHeading, content_.betterSentence, page));
    PlainTextLabel* better = issueCardSelectableText(
        content_.betterSentence, Look::font(Look::TextStyle::body, QFont::Medium), Look::blue(), page);
    better->setObjectName(QStringLiteral("betterSentence"));
    layout->addWidget(better);
    layout->addWidget(
        issueCardText(content_.practiceFocus, Look::font(Look::TextStyle::caption), Look::secondaryText(), page));
    return page;
}

// Re-renders even when the value is unchanged, unlike setProgressLabel.
void ReviewIssueCard::setAllowsReplacement(bool allowsReplacement)
{
    allowsReplacement_ = allowsReplacement;
    renderHeader();
}

void ReviewIssueCard::setProgressLabel(std::optional<QString> progressLabel)
{
    // Comparing the optionals returns early when both are none or both hold the same text.
    if (progressLabel == progressLabel_) {
        return;
    }
    progressLabel_ = std::move(progressLabel);
    renderHeader();
}

// For example, with page_ at 2 and the range of 0 to 2 the header describes, setPage(5) clamps to
// 2, matches page_ and changes nothing.
void ReviewIssueCard::setPage(int page)
{
    const int clamped = ReviewIssueCardPaging::clamped(page);
    if (clamped == page_) {
        return;
    }
    page_ = clamped;
    renderHeader();
    renderPage();
}

void ReviewIssueCard::dismiss(IssueFeedback reason)
{
    // The task captures copies of the issue and the archive ID and a pointer to the library, not
    // `this`. It therefore reads no card member when it runs, after the card may already have been
    // dropped with its issue.
    startShellTask(this, [library = &library_, issue = issue_, archiveID = archiveID_, reason] {
        return ReviewIssueDismissal::dismiss(*library, issue, archiveID, reason);
    });
}

void ReviewIssueCard::toggleHighlight()
{
    // Without an archive there is nothing to favourite, and favourite_ was never created.
    if (!archiveID_) {
        return;
    }
    // The icon is not changed here; it follows when renderHeader next reads isHighlighted from the
    // library.
    startShellTask(this, [library = &library_, issue = issue_, archiveID = *archiveID_] {
        return library->toggleHighlight(issue, archiveID);
    });
}

bool ReviewIssueCard::isHighlighted() const
{
    // False for an unsaved review, without asking the library.
    return archiveID_ && library_.isHighlighted(issue_, *archiveID_);
}

void ReviewIssueCard::renderHeader()
{
    // Makes a full content value but copies only the three header fields, because the title and
    // page widgets were built once and are never refreshed.
    const ReviewIssueCardContent header = ReviewIssueCardContent::make(
        issue_, archiveID_.has_value(), isHighlighted(), allowsReplacement_, progressLabel_);
    content_.progressChip = header.progressChip;
    content_.favourite = header.favourite;
    content_.showsReplacementMenu = header.showsReplacementMenu;

    if (content_.progressChip) {
        progressChip_->setContent(content_.progressChip->text, Look::color(content_.progressChip->color),
            Look::color(content_.progressChip->color, content_.progressChip->backgroundOpacity));
    }
    progressChip_->setVisible(content_.progressChip.has_value());

    // The page chip depends only on page_, so it is recomputed on every render.
    const ReviewIssueCardContent::Chip chip = ReviewIssueCardContent::pageChip(page_);
    pageChip_->setContent(chip.text, Look::color(chip.color), Look::color(chip.color, chip.backgroundOpacity));

    // Skipped when the card has no favourite button or the content offers no favourite.
    if (favourite_ != nullptr && content_.favourite) {
        favourite_->setIcon(Icons::icon(content_.favourite->symbol, Look::primary()));
        // Stores the symbol name as a dynamic property alongside the icon.
        favourite_->setProperty("symbol", content_.favourite->symbol);
        favourite_->setToolTip(content_.favourite->toolTip);
        favourite_->setAccessibleName(content_.favourite->toolTip);
    }

    previous_->setEnabled(ReviewIssueCardPaging::canGoBack(page_));
    next_->setEnabled(ReviewIssueCardPaging::canGoForward(page_));
    counter_->setText(ReviewIssueCardPaging::counter(page_));
    replacement_->setVisible(content_.showsReplacementMenu);
}

void ReviewIssueCard::renderPage()
{
    // Exactly one page is visible: the one whose index equals page_.
    for (std::size_t index = 0; index < pages_.size(); ++index) {
        pages_[index]->setVisible(static_cast<int>(index) == page_);
    }
}

QList<QAction*> ReviewIssueCard::replacementActions() const
{
    // Actions come in the order makeHeader added them from replacementChoices().
    return replacement_->menu()->actions();
}

QWidget* ReviewIssueCard::pageView(int page) const
{
    // Clamps first, so any integer yields one of the three pages; at() would still throw on a bad
    // index.
    return pages_.at(static_cast<std::size_t>(ReviewIssueCardPaging::clamped(page)));
}

std::vector<SpeakerButton*> ReviewIssueCard::speakerButtons(int page) const
{
    // Speaker buttons are parented directly to the page, and findChildren's default recursive
    // search finds them.
    const QList<SpeakerButton*> found = pageView(page)->findChildren<SpeakerButton*>();
    return std::vector<SpeakerButton*>(found.begin(), found.end());
}

} // namespace Corvale
