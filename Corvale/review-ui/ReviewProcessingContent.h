#pragma once

#include "Corvale/coaching/ReviewProcessingItem.h"
#include "Corvale/coaching/ReviewProcessingStage.h"
#include "Corvale/review-ui/ReviewLegendItem.h"
#include "Corvale/review-ui/ReviewPipelineStep.h"
#include "Corvale/review-ui/ReviewProcessingFields.h"
#include "Corvale/review-ui/ReviewProgressRow.h"
#include "Corvale/review-ui/ReviewRecentRow.h"
#include "Platform/Uuid.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace Corvale {

// What the review processing page shows for the coordinator's fields at one
// moment: the header, the pipeline strip's values and step, and the area of
// the running stage (the screening rounds over the tile field, the cloud
// transfer, or the saving message). Made afresh on every change.
struct ReviewProcessingContent {
    // Below the strip, by stage.
    enum class StageArea {
        // While the last transcript segment is finished.
        none,
        // The round title, its count and the tile field.
        localScreening,
        // The tile field and the transfer to the cloud review.
        cloudTransfer,
        saving,
    };

    ReviewProcessingStage stage = ReviewProcessingStage::finalizingTranscript;
    QString progressText {};

    QString allValue {};
    QString localValue {};
    QString cloudValue {};
    QString cardValue {};
    ReviewPipelineStep activeStep = ReviewPipelineStep::allFragments;

    StageArea stageArea = StageArea::none;
    QString roundTitle {};
    std::optional<ReviewProgressRow> progressRow {};

    // One tile each, in order; their words follow `stage`.
    QList<ReviewProcessingItem> tiles {};
    // The position of the excerpt being judged, never negative; it may lie
    // past the last tile.
    int processingTileIndex = 0;
    // The judged tile's id; none when the index lies past the last tile.
    std::optional<Platform::Uuid> processingTileID {};
    std::array<ReviewLegendItem, 3> legend {};
    // Slots 0 to 2 of the trail, oldest first; a missing entry leaves its
    // slot blank.
    std::array<std::optional<ReviewRecentRow>, 3> recentSlots {};
    QString recentFootnote {};

    // The cloud transfer panel.
    QString cloudServiceName {};
    // The stack of excerpts swells while they are packed.
    double stackSymbolScale = 1;
    QString cloudNote {};

    QString savingText {};

    bool operator==(const ReviewProcessingContent&) const = default;

    static ReviewProcessingContent make(const ReviewProcessingFields& fields);

    // The row of the tile field the judged excerpt lies in.
    int processingTileRow() const noexcept;
    // The tile the field scrolls to centre when the judged excerpt's row is
    // no longer `previousRow`; none when the row stays or no tile is judged.
    std::optional<Platform::Uuid> scrollTarget(int previousRow) const;
    // The words of `state` on this stage's tiles, legend and recent rows.
    QString label(ReviewProcessingItem::State state) const;

    static QString title();
    static QString stopButtonTitle();
    // The symbols of the cloud transfer panel and the saving message.
    static QString stackSymbol();
    static QString cloudSymbol();
    static QString savingSymbol();
};

} // namespace Corvale
