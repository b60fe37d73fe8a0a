/*
 * Lays out one settings section: an optional header label above a card frame. The card's own
 * vertical layout receives the rows, with 12 of padding on every side and 8 between rows.
 */
#include "Corvale/ui/settings/SettingsFormSection.h"

#include "Corvale/ui/kit/CardFrame.h"
#include "Corvale/ui/kit/Look.h"

#include <QLabel>
#include <QVBoxLayout>

namespace Corvale {

namespace {

constexpr int settingsSectionCornerRadius = 9;
constexpr int settingsSectionPadding = 12;
constexpr int settingsSectionRowSpacing = 8;

} // namespace

SettingsFormSection::SettingsFormSection(const QString& header, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // An empty header adds no label, and header() stays null.
    if (!header.isEmpty()) {
        header_ = Look::textLabel(
            header, Look::font(Look::TextStyle::subheadline, QFont::DemiBold), Look::secondaryText(), this);
        // Indented by the card's padding so the header lines up with the rows' text inside the
        // card.
        header_->setContentsMargins(settingsSectionPadding, 0, 0, 0);
        layout->addWidget(header_);
    }
    auto* card = new CardFrame(NamedColor::primary, 0.045, settingsSectionCornerRadius, this);
    rows_ = new QVBoxLayout(card);
    rows_->setContentsMargins(
        settingsSectionPadding, settingsSectionPadding, settingsSectionPadding, settingsSectionPadding);
    rows_->setSpacing(settingsSectionRowSpacing);
    layout->addWidget(card);
}

} // namespace Corvale
