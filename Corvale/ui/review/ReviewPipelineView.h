#pragma once

#include "Corvale/review-ui/ReviewPipelineContent.h"
#include "Corvale/review-ui/ReviewPipelineStep.h"

#include <QString>
#include <QWidget>

#include <array>
#include <optional>

namespace Corvale {

class ReviewPipelineTileView;

// The review pipeline strip: four tiles (all fragments, on-device analysis,
// key content, practice cards) joined by three labelled arrows, centred on
// a light rounded background. The processing page marks the running step;
// the settings preview marks none. Changes of the step and of the values
// ease in while the strip is on screen.
class ReviewPipelineView final : public QWidget {
    Q_OBJECT

public:
    ReviewPipelineView(QString allValue, QString localValue, QString cloudValue, QString cardValue,
        std::optional<ReviewPipelineStep> activeStep = std::nullopt, QWidget* parent = nullptr);

    std::optional<ReviewPipelineStep> activeStep() const { return activeStep_; }
    void setActiveStep(std::optional<ReviewPipelineStep> activeStep);
    void setValues(QString allValue, QString localValue, QString cloudValue, QString cardValue);

    const ReviewPipelineContent& content() const { return content_; }
    ReviewPipelineTileView* tileView(ReviewPipelineStep step) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* makeArrow(const QString& label);
    void render();

    std::array<QString, 4> values_;
    std::optional<ReviewPipelineStep> activeStep_;
    ReviewPipelineContent content_;
    std::array<ReviewPipelineTileView*, 4> tiles_ {};
};

} // namespace Corvale
