/*
 * Builds the panel's rows as child widgets from a ProgressPanelContent and paints a green rounded
 * ground behind them. The constructor and setValues both turn the raw signals into content through
 * ProgressPanelContent::make. rebuild then deletes every child of the layout and adds, in order,
 * the header, the optional explanation, one row per signal and a trailing stretch. setValues skips
 * the rebuild when the new content compares equal to the current one, so repeated identical values
 * keep the same widgets and trigger no repaint.
 */
#include "Corvale/ui/review/ReviewProgressPanel.h"

#include "Corvale/ui/kit/Look.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace Corvale {

namespace {

constexpr int progressPanelPadding = 16;
constexpr qreal progressPanelCornerRadius = 12;

// Removes and deletes every item of `layout`, nested layouts included.
void clearProgressPanelLayout(QLayout& layout)
{
    // Taking items from index 0 until takeAt returns null empties the layout front to back. Taking
    // an item does not delete its widget, so the widget is deleted here.
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            delete widget;
        }
        // The header and each signal row are nested layouts. Recursing into them reaches their
        // labels, which would otherwise outlive the rebuild.
        if (QLayout* child = item->layout()) {
            clearProgressPanelLayout(*child);
        }
        // For a nested layout, the item is the layout itself, so this also deletes it once it has
        // been emptied.
        delete item;
    }
}

QLabel* progressPanelWrappingLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    QLabel* label = Look::textLabel(text, font, color, parent);
    label->setWordWrap(true);
    // Its height follows the width it is given, like any wrapping label.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    label->setSizePolicy(policy);
    return label;
}

} // namespace

ReviewProgressPanel::ReviewProgressPanel(
    std::vector<ProgressSignal> signals, std::int64_t comparableReviewCount, bool currentIsComparable, QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(progressPanelPadding, progressPanelPadding, progressPanelPadding, progressPanelPadding);
    layout_->setSpacing(12);
    // content_ must be set before rebuild, which reads every part of it.
    content_ = ProgressPanelContent::make(signals, comparableReviewCount, currentIsComparable);
    rebuild();
}

// Pages hand their values on every change of the coordinator: the rows are
// made again only when what they show changed.
void ReviewProgressPanel::setValues(
    std::vector<ProgressSignal> signals, std::int64_t comparableReviewCount, bool currentIsComparable)
{
    ProgressPanelContent next = ProgressPanelContent::make(signals, comparableReviewCount, currentIsComparable);
    // This relies on ProgressPanelContent's equality: when it reports equal, nothing is rebuilt or
    // repainted.
    if (next == content_) {
        return;
    }
    content_ = std::move(next);
    rebuild();
}

void ReviewProgressPanel::rebuild()
{
    // Every label from the last build is deleted here, so a label found by name before setValues
    // no longer exists after a rebuild.
    clearProgressPanelLayout(*layout_);
    addHeader();
    if (content_.explanation.has_value()) {
        QLabel* explanation = progressPanelWrappingLabel(
            *content_.explanation, Look::font(Look::TextStyle::body), Look::secondaryText(), this);
        explanation->setObjectName(QStringLiteral("explanation"));
        layout_->addWidget(explanation);
    }
    for (const ProgressSignalRow& row : content_.rows) {
        addSignalRow(row);
    }
    // Any height beyond the content's stays below it.
    layout_->addStretch(1);
    // The background's opacities come from the content, so the ground is repainted along with the
    // new rows.
    update();
}

void ReviewProgressPanel::addHeader()
{
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    const QFont font = Look::font(Look::TextStyle::headline);
    QLabel* symbol = Look::symbolLabel(
        content_.headerSymbol, Look::color(content_.headerSymbolColor), QFontMetrics(font).height(), this);
    symbol->setObjectName(QStringLiteral("headerSymbol"));
    QLabel* title = Look::textLabel(content_.headerTitle, font, Look::primary(), this);
    title->setObjectName(QStringLiteral("headerTitle"));
    header->addWidget(symbol, 0, Qt::AlignVCenter);
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    layout_->addLayout(header);
}

void ReviewProgressPanel::addSignalRow(const ProgressSignalRow& row)
{
    const QColor green = Look::green();
    auto* line = new QHBoxLayout;
    line->setSpacing(12);
    const QFont symbolFont = Look::font(Look::TextStyle::title3);
    QLabel* symbol = Look::symbolLabel(
        QStringLiteral("arrow.down.right.circle.fill"), green, QFontMetrics(symbolFont).height(), this);
    line->addWidget(symbol, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(0);
    QLabel* title = progressPanelWrappingLabel(
        row.title, Look::font(Look::TextStyle::body, QFont::DemiBold), Look::primary(), this);
    title->setObjectName(QStringLiteral("signalTitle"));
    QLabel* improvement
        = Look::textLabel(row.improvementText, Look::font(Look::TextStyle::caption, QFont::DemiBold), green, this);
    improvement->setObjectName(QStringLiteral("signalImprovement"));
    // Bottom alignment keeps the two baselines within a pixel of each other.
    titleLine->addWidget(title, 1, Qt::AlignBottom);
    titleLine->addSpacing(8);
    titleLine->addWidget(improvement, 0, Qt::AlignBottom);
    column->addLayout(titleLine);

    QLabel* detail
        = progressPanelWrappingLabel(row.detail, Look::font(Look::TextStyle::subheadline), Look::secondaryText(), this);
    detail->setObjectName(QStringLiteral("signalDetail"));
    column->addWidget(detail);
    // Stretch 1 gives the text column all the width left after the marker. The wrapping labels
    // work out their height from that width.
    line->addLayout(column, 1);
    layout_->addLayout(line);
}

void ReviewProgressPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Both the fill and the one-pixel outline are green; only their opacities come from the
    // content.
    Look::paintRoundedRect(painter, QRectF(rect()), progressPanelCornerRadius,
        Look::color(NamedColor::green, content_.backgroundOpacity),
        Look::color(NamedColor::green, content_.outlineOpacity), 1);
}

} // namespace Corvale
