#pragma once

#include "Corvale/coaching/HighlightedEvidence.h"

#include <QLabel>

namespace Corvale {

// An issue's evidence with its quoted phrases highlighted (the label colour
// on the system red at 24 %), wrapped and selectable. The one label of the
// review screens that takes rich text, built by EvidenceMarkup from escaped
// text: markup in the user's words shows as the characters it is, and no
// link in it can be followed.
class EvidenceLabel final : public QLabel {
    Q_OBJECT

public:
    explicit EvidenceLabel(HighlightedEvidence evidence, QWidget* parent = nullptr);

    const HighlightedEvidence& evidence() const noexcept { return evidence_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();

    HighlightedEvidence evidence_;
};

} // namespace Corvale
