/*
 * Builds a collapsible settings row: a full-width button (chevron, title, optional trailing text)
 * over a body that a parallel animation opens or shuts. The animation changes the body's maximum
 * height and the opacity of its fade effect together. Each click flips the state through
 * setExpanded, which aims both animations from where they currently stand. When the animation
 * ends, an expanded body loses its height cap and a collapsed one is hidden; collapseAtOnce
 * reaches that collapsed end state without animating.
 */
#include "Corvale/ui/settings/SettingsExpandableGroup.h"

#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/PlainRowButton.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <utility>

namespace Corvale {

namespace {

// Both animations share one duration and easing curve, so the slide and the fade finish together.
QPropertyAnimation* settingsExpansionEasing(QObject* target, const QByteArray& property, QObject* parent)
{
    auto* animation = new QPropertyAnimation(target, property, parent);
    animation->setDuration(SettingsExpandableGroup::animationMilliseconds);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    return animation;
}

} // namespace

SettingsExpandableGroup::SettingsExpandableGroup(const QString& title, Chevrons chevrons, QWidget* parent)
    : QWidget(parent)
    , chevrons_(std::move(chevrons))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    row_ = new PlainRowButton(this);
    row_->setAccessibleName(title);
    const QFont chevronFont = Look::font(Look::TextStyle::caption, QFont::DemiBold);
    chevron_ = Look::symbolLabel(chevronSymbol(), Look::primary(), Look::symbolSize(chevronFont), row_);
    row_->row()->addWidget(chevron_, 0, Qt::AlignVCenter);
    row_->row()->addWidget(Look::textLabel(title, Look::font(Look::TextStyle::headline), Look::primary(), row_));
    row_->row()->addStretch(1);
    // The application's faces draw their digits at one width by default.
    trailing_ = Look::textLabel(QString(), Look::font(Look::TextStyle::caption), Look::secondaryText(), row_);
    trailing_->hide();
    row_->row()->addWidget(trailing_, 0, Qt::AlignVCenter);
    layout->addWidget(row_);

    body_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    fade_ = new QGraphicsOpacityEffect(body_);
    body_->setGraphicsEffect(fade_);
    // The body starts at zero height and hidden, matching expanded_ being false.
    body_->setMaximumHeight(0);
    body_->hide();
    layout->addWidget(body_);

    animation_ = new QParallelAnimationGroup(this);
    // Index 0 is the slide and index 1 the fade; setExpanded takes them back by these positions.
    animation_->addAnimation(settingsExpansionEasing(body_, "maximumHeight", animation_));
    animation_->addAnimation(settingsExpansionEasing(fade_, "opacity", animation_));
    connect(animation_, &QAbstractAnimation::finished, this, &SettingsExpandableGroup::animationFinished);
    connect(row_, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
}

QString SettingsExpandableGroup::chevronSymbol() const
{
    return expanded_ ? chevrons_.expanded : chevrons_.collapsed;
}

void SettingsExpandableGroup::setTrailingText(const QString& text)
{
    trailing_->setText(text);
    trailing_->setVisible(!text.isEmpty());
}

void SettingsExpandableGroup::setExpanded(bool expanded)
{
    // A request for the current state does nothing, so expandedChanged fires only on a real
    // change.
    if (expanded_ == expanded) {
        return;
    }
    expanded_ = expanded;
    renderChevron();
    // Stopping leaves the height and opacity where they are, so reversing mid-animation continues
    // from that point instead of jumping.
    animation_->stop();
    // The body slides between no height and the height its content asks for
    // at the row's width; a collapse starts from where it stands now.
    const int from = body_->isVisible() ? body_->height() : 0;
    // A layout whose height depends on its width, such as wrapped text, is measured at the group's
    // width; otherwise its size hint's height is used.
    const int full = body_->layout()->hasHeightForWidth() ? body_->layout()->totalHeightForWidth(width())
                                                          : body_->layout()->totalSizeHint().height();
    // Shown before the slide starts, so a growing body is visible; a shrinking one is hidden only
    // when the animation finishes.
    body_->show();
    auto* slide = static_cast<QPropertyAnimation*>(animation_->animationAt(0));
    auto* opacity = static_cast<QPropertyAnimation*>(animation_->animationAt(1));
    // Example: collapsing while an expansion toward 150 stands at 90 slides from 90 to 0;
    // expanding a hidden body slides from 0 to 150.
    slide->setStartValue(from);
    slide->setEndValue(expanded_ ? full : 0);
    opacity->setStartValue(fade_->opacity());
    opacity->setEndValue(expanded_ ? 1.0 : 0.0);
    animation_->start();
    Q_EMIT expandedChanged(expanded_);
}

void SettingsExpandableGroup::collapseAtOnce()
{
    animation_->stop();
    // Reaches the finished-collapse state even when already collapsed, so any half-run animation
    // is cleared.
    body_->setMaximumHeight(0);
    fade_->setOpacity(0.0);
    body_->hide();
    if (!expanded_) {
        return;
    }
    expanded_ = false;
    renderChevron();
    Q_EMIT expandedChanged(expanded_);
}

void SettingsExpandableGroup::renderChevron()
{
    const QFont chevronFont = Look::font(Look::TextStyle::caption, QFont::DemiBold);
    Look::setSymbol(*chevron_, chevronSymbol(), Look::primary(), Look::symbolSize(chevronFont));
}

void SettingsExpandableGroup::animationFinished()
{
    if (expanded_) {
        // Expanded, the body follows its content as that changes.
        body_->setMaximumHeight(QWIDGETSIZE_MAX);
        return;
    }
    // Hidden at the end of a collapse so the empty body takes no space in the layout.
    body_->hide();
}

} // namespace Corvale
