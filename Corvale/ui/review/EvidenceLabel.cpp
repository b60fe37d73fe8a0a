/*
 * Shows an issue's evidence as wrapped, mouse-selectable rich text. The constructor sets up the
 * label, and render asks EvidenceMarkup for HTML using the highlight background and foreground
 * colours resolved from their roles. An application palette change runs render again, because the
 * colours are looked up only there.
 */
#include "Corvale/ui/review/EvidenceLabel.h"

#include "Corvale/review-ui/EvidenceMarkup.h"
#include "Corvale/ui/kit/Look.h"

#include <QEvent>

namespace Corvale {

namespace {

// The red role maps to the named red. The label role, and any value the switch doesn't list, falls
// through to the primary colour.
QColor evidenceRoleColor(HighlightedEvidence::ColorRole role, qreal opacity)
{
    switch (role) {
    case HighlightedEvidence::ColorRole::systemRed:
        return Look::color(NamedColor::red, opacity);
    case HighlightedEvidence::ColorRole::label:
        break;
    }
    return Look::primary(opacity);
}

} // namespace

EvidenceLabel::EvidenceLabel(HighlightedEvidence evidence, QWidget* parent)
    : QLabel(parent)
    , evidence_(std::move(evidence))
{
    setTextFormat(Qt::RichText);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    render();
}

void EvidenceLabel::render()
{
    const QString background = Look::css(
        evidenceRoleColor(HighlightedEvidence::highlightBackground, HighlightedEvidence::highlightBackgroundAlpha));
    const QString foreground = Look::css(evidenceRoleColor(HighlightedEvidence::highlightForeground, 1.0));
    setText(EvidenceMarkup::html(evidence_, background, foreground));
}

void EvidenceLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange) {
        render();
    }
}

} // namespace Corvale
