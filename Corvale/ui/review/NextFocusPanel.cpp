/*
 * Draws the next-focus picker on a rounded quaternary panel: a headline title, a wrapping
 * explanation and a row of fixed-size buttons, one per option. NextFocusPanelContent::make turns
 * the options and the current selection into the texts and into each choice's title, symbol, tint
 * and selected flag. renderChoices writes these onto the buttons by index, at construction, on
 * setSelected and on application palette or font changes.
 */
#include "Corvale/ui/review/NextFocusPanel.h"

#include "Corvale/ui/kit/Icons.h"
#include "Corvale/ui/kit/Look.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace Corvale {

namespace {

constexpr int focusPickerPadding = 16;
constexpr qreal focusPickerCornerRadius = 12;

// A bordered push button: a light bezel with the label and symbol in the
// button's tint.
QString focusPickerButtonStyleSheet(const QColor& tint, const QColor& bezel)
{
    // The resting fill is the bezel at 80 % alpha. Hover shows the full bezel, pressed shows a 12
    // % primary tint, and keyboard focus swaps the 16 % primary border for the accent.
    QColor resting = bezel;
    resting.setAlphaF(0.8f);
    return QStringLiteral("QPushButton { color: %1; background-color: %2; border: 1px solid %3;"
                          " border-radius: 6px; padding: 4px 10px; }"
                          "QPushButton:hover { background-color: %4; }"
                          "QPushButton:pressed { background-color: %5; }"
                          "QPushButton:focus { border-color: %6; }")
        .arg(Look::css(tint), Look::css(resting), Look::css(Look::primary(0.16)), Look::css(bezel),
            Look::css(Look::primary(0.12)), Look::css(Look::accent()));
}

} // namespace

NextFocusPanel::NextFocusPanel(std::vector<IssueType> options, std::optional<IssueType> selected,
    std::function<void(IssueType)> onSelect, QWidget* parent)
    : QWidget(parent)
    , options_(std::move(options))
    , onSelect_(std::move(onSelect))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    content_ = NextFocusPanelContent::make(options_, selected);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(focusPickerPadding, focusPickerPadding, focusPickerPadding, focusPickerPadding);
    layout->setSpacing(12);
    layout->addWidget(Look::textLabel(content_.title, Look::font(Look::TextStyle::headline), Look::primary(), this));
    QLabel* explanation
        = Look::textLabel(content_.explanation, Look::font(Look::TextStyle::subheadline), Look::secondaryText(), this);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);

    // One row that never wraps: with many options the panel grows wider.
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    for (std::size_t index = 0; index < options_.size(); ++index) {
        auto* button = new QPushButton(this);
        // Tab focus only, so a mouse click doesn't move keyboard focus to the button.
        button->setFocusPolicy(Qt::TabFocus);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The index is captured rather than a type, so choose reads the type from whatever content
        // is current at click time.
        connect(button, &QPushButton::clicked, this, [this, index] { choose(index); });
        row->addWidget(button, 0, Qt::AlignVCenter);
        buttons_.push_back(button);
    }
    row->addStretch(1);
    layout->addLayout(row);
    renderChoices();
}

void NextFocusPanel::setSelected(std::optional<IssueType> selected)
{
    content_ = NextFocusPanelContent::make(options_, selected);
    renderChoices();
}

void NextFocusPanel::renderChoices()
{
    const QFont font = Look::font(Look::TextStyle::body);
    // Icons are a little under the text height: a 17-pixel body line gives 15-pixel icons.
    const int iconSize = QFontMetrics(font).height() - 2;
    for (std::size_t index = 0; index < buttons_.size() && index < content_.choices.size(); ++index) {
        const NextFocusChoice& choice = content_.choices[index];
        QPushButton* button = buttons_[index];
        const QColor tint = Look::color(choice.tint);
        button->setText(choice.title);
        button->setFont(font);
        button->setIcon(Icons::icon(choice.symbol, tint));
        button->setIconSize(QSize(iconSize, iconSize));
        // The bezel is the palette's base colour, which is one reason a palette change re-renders.
        button->setStyleSheet(focusPickerButtonStyleSheet(tint, palette().color(QPalette::Base)));
        button->setProperty("symbol", choice.symbol);
        button->setProperty("selected", choice.isSelected);
    }
}

void NextFocusPanel::choose(std::size_t index)
{
    // An index past the choices, or an empty callback, does nothing.
    if (index >= content_.choices.size() || !onSelect_) {
        return;
    }
    // The page may rebuild, and so delete, this panel from inside the call.
    const auto onSelect = onSelect_;
    const IssueType type = content_.choices[index].type;
    // The type is also read into a local before the call, so nothing of this object is touched
    // once onSelect runs.
    onSelect(type);
}

void NextFocusPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Look::paintRoundedRect(painter, QRectF(rect()), focusPickerCornerRadius, Look::quaternary());
}

void NextFocusPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Font changes count as well, since the icon size follows the body font's height.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ApplicationFontChange) {
        renderChoices();
    }
}

} // namespace Corvale
