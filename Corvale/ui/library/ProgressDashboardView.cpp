/*
 * Builds the progress dashboard once, top to bottom: header with title and range picker, period
 * line, direction card, metrics panel with one row per ProgressMetricKind, next-step card and
 * footnote. render makes one ProgressDashboardContent from the library's history, the chosen
 * range, the next focus type, the clock and the calendar, then writes every label from it; it runs
 * at construction, on history and next-focus signals and on a range choice. The next-step button
 * hands the content's recommended type to the library through a shell task.
 */
#include "Corvale/ui/library/ProgressDashboardView.h"

#include "Corvale/coordinator/ReviewLibrary.h"
#include "Corvale/shell/ShellTask.h"
#include "Corvale/ui/kit/CardFrame.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/ScrollStack.h"
#include "Corvale/ui/library/ProgressMetricRow.h"
#include "Corvale/ui/library/ProgressRangePicker.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Corvale {

namespace {

constexpr int dashboardCardPadding = 18;
constexpr qreal dashboardCardCornerRadius = 12;
constexpr qreal directionCardOpacity = 0.08;
constexpr qreal nextStepCardOpacity = 0.07;
constexpr int directionSymbolWidth = 32;
constexpr int metricsHeaderHorizontalPadding = 18;
constexpr int metricsHeaderVerticalPadding = 14;
constexpr int rowDividerIndent = 18;

// Expanding width lets wrapped text use the whole row rather than its own size hint.
QLabel* dashboardWrappingLabel(const QString& objectName, const QFont& font, const QColor& color, QWidget* parent)
{
    QLabel* label = Look::namedLabel(objectName, font, color, parent);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

// A card of the page in `fill` at `opacity`, its layout's margins left to
// the caller.
CardFrame* dashboardCard(const QString& objectName, NamedColor fill, qreal opacity, QWidget* parent)
{
    // Every card shares the 12 px corner radius; only the fill and its opacity differ.
    auto* card = new CardFrame(fill, opacity, dashboardCardCornerRadius, parent);
    card->setObjectName(objectName);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return card;
}

// A one-pixel line in the separator colour: horizontal ones stretch across and ignore `length`,
// vertical ones are 1 by `length`, as the 14 px one on the period line.
QFrame* dashboardDivider(Qt::Orientation orientation, int length, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setStyleSheet(QStringLiteral("background-color: %1;").arg(Look::css(Look::separator())));
    if (orientation == Qt::Horizontal) {
        line->setFixedHeight(1);
        line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        line->setFixedSize(1, length);
    }
    return line;
}

// A filled button in the accent colour, as the platform draws its
// prominent action.
QString dashboardButtonStyleSheet()
{
    // darker(115) divides the accent's brightness by 1.15 for the pressed state; lighter(150)
    // makes the focus border half again as bright.
    QColor pressed = Look::accent().darker(115);
    return QStringLiteral("QPushButton { background-color: %1; color: white; border: none; border-radius: 6px;"
                          " padding: 4px 12px; }"
                          "QPushButton:pressed { background-color: %2; }"
                          "QPushButton:focus { border: 2px solid %3; }")
        .arg(Look::css(Look::accent()), Look::css(pressed), Look::css(Look::accent().lighter(150)));
}

} // namespace

ProgressDashboardView::ProgressDashboardView(ReviewLibrary& library, const Platform::Clock& clock,
    std::function<Platform::LocalCalendar()> calendar, QWidget* parent)
    : QScrollArea(parent)
    , library_(library)
    , clock_(clock)
    , calendar_(std::move(calendar))
{
    // install gives the scroll area its stack, read back through widget(); each part below is
    // parented to it.
    QVBoxLayout* layout = ScrollStack::install(*this, stackSpacing, Qt::ScrollBarAsNeeded);
    QWidget* stack = widget();
    // The call order here is the page's order; the make functions also create every member label
    // that render writes.
    layout->addWidget(makeHeader(stack));
    layout->addWidget(makePeriodLine(stack));
    layout->addWidget(makeDirectionCard(stack));
    layout->addWidget(makeMetricsPanel(stack));
    layout->addWidget(makeNextStepCard(stack));
    footnote_ = dashboardWrappingLabel(
        QStringLiteral("footnote"), Look::font(Look::TextStyle::caption), Look::tertiary(), stack);
    layout->addWidget(footnote_);
    // The stretch keeps the parts at the top when they are shorter than the viewport.
    layout->addStretch(1);

    connect(&library_, &ReviewLibrary::reviewHistoryChanged, this, &ProgressDashboardView::render);
    connect(&library_, &ReviewLibrary::nextFocusTypeChanged, this, &ProgressDashboardView::render);
    // picker_ exists only after makeHeader, so this connect has to follow it.
    connect(picker_, &ProgressRangePicker::rangeChosen, this, &ProgressDashboardView::chooseRange);
    // No label has text before this first drawing.
    render();
}

ProgressDashboardView::~ProgressDashboardView() = default;

QWidget* ProgressDashboardView::makeHeader(QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(0, 0, 0, 0);
    title_ = Look::namedLabel(
        QStringLiteral("title"), Look::font(Look::TextStyle::largeTitle, QFont::Bold), Look::primary(), header);
    // render has not run yet: the picker's title comes from content_ as constructed, with range_
    // as its starting choice.
    picker_ = new ProgressRangePicker(content_.rangePickerTitle, range_, header);
    // Bottom-aligned, the title's baseline and the segments' text sit
    // within a few pixels of each other, as on one baseline.
    line->addWidget(title_, 0, Qt::AlignBottom);
    line->addStretch(1);
    line->addWidget(picker_, 0, Qt::AlignBottom);
    return header;
}

QWidget* ProgressDashboardView::makePeriodLine(QWidget* parent)
{
    auto* period = new QWidget(parent);
    auto* line = new QHBoxLayout(period);
    line->setContentsMargins(0, 0, 0, 0);
    // 16 px separates the range label, the divider and the coverage text; the symbol and range
    // text sit 5 px apart.
    line->setSpacing(16);
    const QFont font = Look::font(Look::TextStyle::subheadline);
    const QColor secondary = Look::secondaryText();
    periodSymbol_ = new QLabel(period);
    periodSymbol_->setObjectName(QStringLiteral("periodSymbol"));
    selectedRange_ = Look::namedLabel(QStringLiteral("selectedRangeDescription"), font, secondary, period);
    coverage_ = Look::namedLabel(QStringLiteral("dataCoverageDescription"), font, secondary, period);
    auto* rangeLabel = new QHBoxLayout;
    rangeLabel->setSpacing(5);
    rangeLabel->addWidget(periodSymbol_, 0, Qt::AlignVCenter);
    rangeLabel->addWidget(selectedRange_, 0, Qt::AlignVCenter);
    line->addLayout(rangeLabel);
    line->addWidget(dashboardDivider(Qt::Vertical, 14, period), 0, Qt::AlignVCenter);
    line->addWidget(coverage_, 0, Qt::AlignVCenter);
    line->addStretch(1);
    return period;
}

QWidget* ProgressDashboardView::makeDirectionCard(QWidget* parent)
{
    CardFrame* card = dashboardCard(QStringLiteral("directionCard"), NamedColor::accent, directionCardOpacity, parent);
    auto* line = new QHBoxLayout(card);
    line->setContentsMargins(dashboardCardPadding, dashboardCardPadding, dashboardCardPadding, dashboardCardPadding);
    line->setSpacing(14);
    auto* symbolFrame = new QWidget(card);
    // The fixed width keeps the texts' left edge in one place whatever symbol is drawn.
    symbolFrame->setFixedWidth(directionSymbolWidth);
    auto* symbolLine = new QHBoxLayout(symbolFrame);
    symbolLine->setContentsMargins(0, 0, 0, 0);
    directionSymbol_ = new QLabel(symbolFrame);
    directionSymbol_->setObjectName(QStringLiteral("directionSymbol"));
    symbolLine->addWidget(directionSymbol_, 0, Qt::AlignHCenter | Qt::AlignTop);
    line->addWidget(symbolFrame, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    directionTitle_ = dashboardWrappingLabel(
        QStringLiteral("directionTitle"), Look::font(Look::TextStyle::title3, QFont::DemiBold), Look::primary(), card);
    directionDetail_ = dashboardWrappingLabel(
        QStringLiteral("directionDetail"), Look::font(Look::TextStyle::body), Look::secondaryText(), card);
    reviewCount_ = dashboardWrappingLabel(
        QStringLiteral("reviewCount"), Look::font(Look::TextStyle::caption), Look::tertiary(), card);
    texts->addWidget(directionTitle_);
    texts->addWidget(directionDetail_);
    texts->addWidget(reviewCount_);
    // Stretch 1 gives the texts all width the symbol column leaves.
    line->addLayout(texts, 1);
    return card;
}

QWidget* ProgressDashboardView::makeMetricsPanel(QWidget* parent)
{
    // Opacity 1: this card is filled fully, unlike the tinted ones.
    CardFrame* panel = dashboardCard(QStringLiteral("metricsPanel"), NamedColor::quaternary, 1, parent);
    auto* stack = new QVBoxLayout(panel);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(metricsHeaderHorizontalPadding, metricsHeaderVerticalPadding,
        metricsHeaderHorizontalPadding, metricsHeaderVerticalPadding);
    metricsTitle_ = Look::namedLabel(
        QStringLiteral("metricsTitle"), Look::font(Look::TextStyle::headline), Look::primary(), panel);
    metricsNote_ = Look::namedLabel(
        QStringLiteral("metricsNote"), Look::font(Look::TextStyle::caption), Look::tertiary(), panel);
    header->addWidget(metricsTitle_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(metricsNote_, 0, Qt::AlignVCenter);
    stack->addLayout(header);
    // A full-width divider under the header; between rows the dividers are indented by 18 px, with
    // none after the last, so three kinds give three rows and two dividers.
    stack->addWidget(dashboardDivider(Qt::Horizontal, 0, panel));

    // The row count is fixed here from allCases; render later fills only as many rows as both
    // sides have.
    const std::size_t rowCount = ProgressMetricKind::allCases().size();
    for (std::size_t index = 0; index < rowCount; ++index) {
        auto* row = new ProgressMetricRow(panel);
        rows_.push_back(row);
        stack->addWidget(row);
        if (index + 1 < rowCount) {
            auto* indented = new QHBoxLayout;
            indented->setContentsMargins(rowDividerIndent, 0, 0, 0);
            indented->addWidget(dashboardDivider(Qt::Horizontal, 0, panel));
            stack->addLayout(indented);
        }
    }
    return panel;
}

QWidget* ProgressDashboardView::makeNextStepCard(QWidget* parent)
{
    CardFrame* card = dashboardCard(QStringLiteral("nextStepCard"), NamedColor::blue, nextStepCardOpacity, parent);
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(dashboardCardPadding, dashboardCardPadding, dashboardCardPadding, dashboardCardPadding);
    stack->setSpacing(10);
    nextStepHeading_ = Look::namedLabel(
        QStringLiteral("nextStepHeading"), Look::font(Look::TextStyle::headline), Look::primary(), card);
    nextStepName_ = dashboardWrappingLabel(
        QStringLiteral("nextStepName"), Look::font(Look::TextStyle::title3, QFont::DemiBold), Look::primary(), card);
    nextStepExplanation_ = dashboardWrappingLabel(
        QStringLiteral("nextStepExplanation"), Look::font(Look::TextStyle::body), Look::secondaryText(), card);

    // Symbol and green text shown together in place of the button; renderNextStep decides its
    // visibility.
    nextFocusSet_ = new QWidget(card);
    nextFocusSet_->setObjectName(QStringLiteral("nextFocusSetLabel"));
    auto* setLine = new QHBoxLayout(nextFocusSet_);
    setLine->setContentsMargins(0, 0, 0, 0);
    setLine->setSpacing(5);
    const QColor green = Look::green();
    nextFocusSetSymbol_ = new QLabel(nextFocusSet_);
    nextFocusSetSymbol_->setObjectName(QStringLiteral("nextFocusSetSymbol"));
    nextFocusSetText_
        = Look::namedLabel(QStringLiteral("nextFocusSetText"), Look::font(Look::TextStyle::body), green, nextFocusSet_);
    setLine->addWidget(nextFocusSetSymbol_, 0, Qt::AlignVCenter);
    setLine->addWidget(nextFocusSetText_, 0, Qt::AlignVCenter);
    setLine->addStretch(1);

    nextFocusButton_ = new QPushButton(card);
    nextFocusButton_->setObjectName(QStringLiteral("setNextFocusButton"));
    nextFocusButton_->setFont(Look::font(Look::TextStyle::body));
    nextFocusButton_->setStyleSheet(dashboardButtonStyleSheet());
    nextFocusButton_->setCursor(Qt::PointingHandCursor);
    connect(nextFocusButton_, &QPushButton::clicked, this, &ProgressDashboardView::setNextFocus);

    stack->addWidget(nextStepHeading_);
    stack->addWidget(nextStepName_);
    stack->addWidget(nextStepExplanation_);
    stack->addWidget(nextFocusSet_);
    stack->addWidget(nextFocusButton_, 0, Qt::AlignLeft);
    return card;
}

void ProgressDashboardView::chooseRange(ProgressDashboardRange range)
{
    // Stored before render so the new content is made for this range.
    range_ = range;
    render();
}

void ProgressDashboardView::render()
{
    // One summary for the whole drawing: every element shows the same
    // reviews as of the same moment.
    const Platform::LocalCalendar calendar = calendar_();
    // The calendar is read once per drawing and passed with clock_.now(), so every part uses the
    // same zone and moment.
    content_ = ProgressDashboardContent::make(
        library_.reviewHistory(), range_, library_.nextFocusType(), clock_.now(), calendar);

    title_->setText(content_.title);
    // Set from the content's range, so the picker shows the range this drawing used.
    picker_->setRange(content_.range);
    const QColor secondary = Look::secondaryText();
    // Each symbol is sized from the font of the text it sits next to.
    Look::setSymbol(*periodSymbol_, content_.periodSymbol, secondary, Look::symbolSize(selectedRange_->font()));
    selectedRange_->setText(content_.selectedRangeDescription);
    coverage_->setText(content_.dataCoverageDescription);

    Look::setSymbol(*directionSymbol_, content_.directionSymbol, Look::accent(),
        QFontMetrics(Look::font(Look::TextStyle::title2)).height());
    directionTitle_->setText(content_.directionTitle);
    directionDetail_->setText(content_.directionDetail);
    reviewCount_->setText(content_.reviewCountText);

    metricsTitle_->setText(content_.metricsTitle);
    metricsNote_->setText(content_.metricsNote);
    // Bounded by both sizes: extra content rows are dropped, and extra row widgets keep their
    // earlier content.
    for (std::size_t index = 0; index < rows_.size() && index < content_.rows.size(); ++index) {
        rows_[index]->setContent(content_.rows[index]);
    }
    renderNextStep();
    footnote_->setText(content_.footnote);
}

void ProgressDashboardView::renderNextStep()
{
    const ProgressNextStepContent& step = content_.nextStep;
    nextStepHeading_->setText(step.heading);
    // Without a focus name the label is emptied and hidden.
    nextStepName_->setText(step.focusName.value_or(QString()));
    nextStepName_->setVisible(step.focusName.has_value());
    nextStepExplanation_->setText(step.explanation);

    const bool recommends = step.kind == ProgressNextStepContent::Kind::recommendation;
    nextFocusSetText_->setText(step.setLabelText);
    Look::setSymbol(
        *nextFocusSetSymbol_, step.setLabelSymbol, Look::green(), Look::symbolSize(nextFocusSetText_->font()));
    // A recommendation already set as next focus shows the set label; a recommendation not yet set
    // shows the button; any other kind hides both.
    nextFocusSet_->setVisible(recommends && step.isNextFocus);
    nextFocusButton_->setText(step.buttonTitle);
    nextFocusButton_->setVisible(recommends && !step.isNextFocus);
}

void ProgressDashboardView::setNextFocus()
{
    // Read from content_ at click time, that is from the latest drawing.
    const std::optional<IssueType> type = content_.nextStep.recommendedType;
    // No recommended type: the click does nothing.
    if (!type) {
        return;
    }
    // The library is the context: the choice is made even if the page
    // goes before the next turn.
    ReviewLibrary* library = &library_;
    // The type is captured by value, so a redraw that replaces content_ before the task runs does
    // not change the choice.
    startShellTask(library, [library, chosen = *type] { return library->setNextFocus(chosen); });
}

} // namespace Corvale
