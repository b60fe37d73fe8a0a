/*
 * A row button with a caption and a chevron that flips an expanded flag on each click. The chevron
 * symbol and the accessible value both come from CloudServiceDetails for the current state. A
 * custom accessibility interface reports that value and the name to assistive tools, and the first
 * button made installs its factory.
 */
#include "Corvale/ui/kit/DisclosureButton.h"

#include "Corvale/shell/CloudServiceDetails.h"
#include "Corvale/ui/kit/Look.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>

namespace Corvale {

namespace {

constexpr int chevronSize = 9;

class DisclosureAccessible final : public QAccessibleWidget {
public:
    explicit DisclosureAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Button)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        // The factory below builds this interface only for objects of this button's class name, so
        // the cast holds.
        const auto* button = static_cast<const DisclosureButton*>(widget());
        if (kind == QAccessible::Value) {
            return button->accessibleValue();
        }
        if (kind == QAccessible::Name) {
            return button->accessibleName();
        }
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* disclosureAccessible(const QString& className, QObject* object)
{
    // Qt asks each installed factory with the object's class name. Returning null leaves every
    // other widget to the remaining factories and the default.
    if (className == QLatin1StringView("Corvale::DisclosureButton") && object && object->isWidgetType()) {
        return new DisclosureAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

} // namespace

DisclosureButton::DisclosureButton(const QString& title, QWidget* parent)
    : PlainRowButton(parent)
{
    // A function-local static is initialised once, so the factory is installed by the first button
    // and never again.
    static const bool factoryInstalled = (QAccessible::installFactory(&disclosureAccessible), true);
    (void)factoryInstalled;

    setAccessibleName(title);
    row()->setSpacing(5);
    row()->setContentsMargins(0, 8, 0, 8);
    QLabel* label = Look::textLabel(title, Look::font(Look::TextStyle::caption), Look::secondaryText(), this);
    chevron_ = new QLabel(this);
    row()->addWidget(label);
    row()->addWidget(chevron_, 0, Qt::AlignVCenter);
    connect(this, &QAbstractButton::clicked, this, [this] { setExpanded(!expanded_); });
    render();
}

void DisclosureButton::setExpanded(bool expanded)
{
    // Setting the current state again repaints nothing and emits nothing.
    if (expanded_ == expanded) {
        return;
    }
    expanded_ = expanded;
    render();
    // Assistive tools hear of the new value before listeners of expandedChanged react to it.
    QAccessibleValueChangeEvent event(this, accessibleValue());
    QAccessible::updateAccessibility(&event);
    Q_EMIT expandedChanged(expanded_);
}

QString DisclosureButton::chevronSymbol() const
{
    return CloudServiceDetails::chevronSymbol(expanded_);
}

QString DisclosureButton::accessibleValue() const
{
    return CloudServiceDetails::expansionValue(expanded_);
}

void DisclosureButton::changeEvent(QEvent* event)
{
    PlainRowButton::changeEvent(event);
    // A palette change reads the secondary text colour again for the chevron.
    if (event->type() == QEvent::PaletteChange) {
        render();
    }
}

void DisclosureButton::render()
{
    Look::setSymbol(*chevron_, chevronSymbol(), Look::secondaryText(), chevronSize);
}

} // namespace Corvale
