/*
 * Builds one metric row as four columns on a single horizontal line: a fixed-width symbol-and-name
 * column, a fixed-width value column, the sparkline, and a fixed-width change column. The
 * sparkline is the only part that stretches. The constructor makes every widget empty and then
 * hands the default content_ to setContent, so the first drawing and every later update take the
 * same path. setContent stores the content and then fills each column in turn, choosing which
 * value label and whether the change arrow are visible.
 */
#include "Corvale/ui/library/ProgressMetricRow.h"

#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/library/ProgressSparkline.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace Corvale {

namespace {

// These margins and gaps, together with the three fixed columns, set the width the sparkline gets:
// 118 + 112 + 118 + 2 × 18 + 3 × 18 = 438 pixels before the chart's share.
constexpr int metricRowHorizontalPadding = 18;
constexpr int metricRowVerticalPadding = 13;
constexpr int metricRowColumnSpacing = 18;
constexpr int metricRowSymbolSpacing = 6;

// Every row uses the same widths, so each column lines up from one row to the next.
QWidget* metricRowColumn(int width, QWidget* parent)
{
    auto* column = new QWidget(parent);
    column->setFixedWidth(width);
    return column;
}

} // namespace

ProgressMetricRow::ProgressMetricRow(QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(minimumRowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(
        metricRowHorizontalPadding, metricRowVerticalPadding, metricRowHorizontalPadding, metricRowVerticalPadding);
    row->setSpacing(metricRowColumnSpacing);

    const QFont headline = Look::font(Look::TextStyle::headline);
    QWidget* labelColumn = metricRowColumn(labelWidth, this);
    auto* labelLine = new QHBoxLayout(labelColumn);
    labelLine->setContentsMargins(0, 0, 0, 0);
    labelLine->setSpacing(metricRowSymbolSpacing);
    symbol_ = new QLabel(labelColumn);
    symbol_->setObjectName(QStringLiteral("metricSymbol"));
    label_ = Look::textLabel(QString(), headline, Look::primary(), labelColumn);
    label_->setObjectName(QStringLiteral("metricLabel"));
    labelLine->addWidget(symbol_, 0, Qt::AlignVCenter);
    // Stretch 1 gives the name whatever width the symbol leaves in its column.
    labelLine->addWidget(label_, 1, Qt::AlignVCenter);
    row->addWidget(labelColumn, 0, Qt::AlignVCenter);

    QWidget* valueColumn = metricRowColumn(valueWidth, this);
    auto* valueStack = new QVBoxLayout(valueColumn);
    valueStack->setContentsMargins(0, 0, 0, 0);
    valueStack->setSpacing(3);
    value_ = Look::textLabel(
        QString(), Look::font(Look::TextStyle::title3, QFont::DemiBold), Look::primary(), valueColumn);
    value_->setObjectName(QStringLiteral("latestValue"));
    unit_ = Look::textLabel(QString(), Look::font(Look::TextStyle::caption), Look::secondaryText(), valueColumn);
    unit_->setObjectName(QStringLiteral("unit"));
    // This label sits in the same column as the value and unit, and setContent shows either it or
    // them.
    missingValue_ = Look::textLabel(QString(), Look::font(Look::TextStyle::body), Look::secondaryText(), valueColumn);
    missingValue_->setObjectName(QStringLiteral("missingValue"));
    valueStack->addWidget(value_);
    valueStack->addWidget(unit_);
    valueStack->addWidget(missingValue_);
    row->addWidget(valueColumn, 0, Qt::AlignVCenter);

    // The axis titles are read once here from the default content. setContent never passes them
    // again.
    sparkline_
        = new ProgressSparkline(content_.chartPlaceholder, content_.chartXAxisTitle, content_.chartYAxisTitle, this);
    // Stretch 1 makes the chart the only column that takes spare width.
    row->addWidget(sparkline_, 1, Qt::AlignVCenter);

    QWidget* changeColumn = metricRowColumn(changeWidth, this);
    auto* changeLine = new QHBoxLayout(changeColumn);
    changeLine->setContentsMargins(0, 0, 0, 0);
    changeLine->setSpacing(4);
    changeSymbol_ = new QLabel(changeColumn);
    changeSymbol_->setObjectName(QStringLiteral("changeSymbol"));
    changeText_ = Look::textLabel(
        QString(), Look::font(Look::TextStyle::caption, QFont::DemiBold), Look::primary(), changeColumn);
    changeText_->setObjectName(QStringLiteral("changeText"));
    // The leading stretch pushes the arrow and the text to the trailing edge.
    changeLine->addStretch(1);
    changeLine->addWidget(changeSymbol_, 0, Qt::AlignVCenter);
    changeLine->addWidget(changeText_, 0, Qt::AlignVCenter);
    row->addWidget(changeColumn, 0, Qt::AlignVCenter);

    // This sets the visibility of the value, unit and arrow before any real content arrives.
    setContent(content_);
}

void ProgressMetricRow::setContent(const ProgressMetricRowContent& content)
{
    content_ = content;
    // The symbol's size comes from the label's headline font, so the symbol scales with the name.
    Look::setSymbol(*symbol_, content.symbol, Look::primary(), Look::symbolSize(label_->font()));
    label_->setText(content.label);

    // With no latest value, for example before any review measured this rate, the value and unit
    // are hidden and missingValueText shows in their place.
    const bool hasValue = content.latestValueText.has_value();
    value_->setText(content.latestValueText.value_or(QString()));
    unit_->setText(content.unit);
    missingValue_->setText(content.missingValueText);
    value_->setVisible(hasValue);
    unit_->setVisible(hasValue);
    missingValue_->setVisible(!hasValue);

    sparkline_->setContent(content.showsChart, content.chartValues, content.chartPlaceholder);

    // One colour serves both the change text and its arrow.
    const QColor changeColor = Look::color(content.change.color);
    changeText_->setText(content.change.text);
    Look::setForeground(*changeText_, changeColor);
    if (content.change.symbol) {
        Look::setSymbol(*changeSymbol_, *content.change.symbol, changeColor, Look::symbolSize(changeText_->font()));
    } else {
        // With no arrow, the image is cleared and the "symbol" property is emptied, so neither
        // still reflects the previous arrow.
        changeSymbol_->clear();
        changeSymbol_->setProperty("symbol", QString());
    }
    changeSymbol_->setVisible(content.change.symbol.has_value());
}

} // namespace Corvale
