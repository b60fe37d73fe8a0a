/*
 * Draws a fixed-width segmented control: a rounded track painted behind a row of equally stretched
 * checkable buttons held in an exclusive group. Clicking a segment other than the current one
 * updates range_ and emits rangeChosen. setRange moves the check without emitting. segment() finds
 * a button by the range's case value, which matches its position because segments_ is filled in
 * allCases() order.
 */
#include "Corvale/ui/library/ProgressRangePicker.h"

#include "Corvale/ui/kit/Look.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace Corvale {

namespace {

// The inset is used as both margin and spacing, so the track shows 2 pixels around and between the
// segments.
constexpr int pickerTrackInset = 2;
constexpr qreal pickerTrackRadius = 7;

// A segment: plain text on the track, the chosen one raised on a white
// face with a hairline edge.
QString pickerSegmentStyleSheet()
{
    // %1 is the text colour, %2 the checked segment's hairline edge, and %3 the accent border on
    // focus.
    return QStringLiteral("QPushButton { border: 1px solid transparent; border-radius: 5px; padding: 3px 4px;"
                          " background: transparent; color: %1; }"
                          "QPushButton:checked { background: white; border-color: %2; }"
                          "QPushButton:focus { border-color: %3; }")
        .arg(Look::css(Look::primary()), Look::css(Look::primary(0.14)), Look::css(Look::accent()));
}

} // namespace

ProgressRangePicker::ProgressRangePicker(const QString& title, ProgressDashboardRange range, QWidget* parent)
    : QWidget(parent)
    , range_(range)
    , group_(new QButtonGroup(this))
{
    setAccessibleName(title);
    setFixedWidth(pickerWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // An exclusive group unchecks the other segments whenever one is checked.
    group_->setExclusive(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(pickerTrackInset, pickerTrackInset, pickerTrackInset, pickerTrackInset);
    layout->setSpacing(pickerTrackInset);
    const QString styleSheet = pickerSegmentStyleSheet();
    const QFont font = Look::font(Look::TextStyle::body);
    for (const ProgressDashboardRange option : ProgressDashboardRange::allCases()) {
        auto* segment = new QPushButton(option.rawValue(), this);
        segment->setObjectName(option.rawValue());
        segment->setCheckable(true);
        segment->setFont(font);
        segment->setStyleSheet(styleSheet);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        group_->addButton(segment);
        layout->addWidget(segment, 1);
        segments_.push_back(segment);
        // Clicking the segment that is already chosen returns before emitting, so listeners hear
        // only real changes.
        connect(segment, &QPushButton::clicked, this, [this, option] {
            if (option == range_) {
                return;
            }
            range_ = option;
            Q_EMIT rangeChosen(option);
        });
    }
    // This call comes after the loop because segment() indexes into the filled segments_.
    setRange(range);
}

void ProgressRangePicker::setRange(ProgressDashboardRange range)
{
    range_ = range;
    // setChecked does not emit clicked, so no rangeChosen signal follows.
    segment(range)->setChecked(true);
}

QPushButton* ProgressRangePicker::segment(ProgressDashboardRange range) const
{
    return segments_[static_cast<std::size_t>(static_cast<ProgressDashboardRange::Case>(range))];
}

void ProgressRangePicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // The track is drawn at 8% of the primary colour; the segments paint over it.
    Look::paintRoundedRect(painter, QRectF(rect()), pickerTrackRadius, Look::primary(0.08));
}

} // namespace Corvale
