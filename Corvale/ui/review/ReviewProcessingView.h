#pragma once

#include "Corvale/review-ui/ReviewProcessingContent.h"

#include <QScrollArea>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace Corvale {

class ReviewRun;
class ReviewCloudTransferPanel;
class ReviewFragmentPool;
class ReviewPipelineView;
class ReviewRoundProgressBar;

// The page shown while a review runs: the header with the stop button, the
// coordinator's progress sentence, the pipeline strip with its four values
// and the running step, and below it the running stage's area: the
// screening rounds over the tile field, the tile field with the transfer to
// the cloud review, or the saving message. It keeps no review state: every
// change of what it reads of the run redraws it from
// ReviewProcessingContent on the next turn of the event loop. "停止分析"
// asks the run to cancel the run. It scrolls only when the window
// is too small for it.
//
// Reduced motion starts as the desktop's setting and can be set for tests.
//
// Named children: "title", "progressText", "roundTitle", "progressRowText",
// "savingText"; the button is "stopButton".
class ReviewProcessingView final : public QScrollArea {
    Q_OBJECT

public:
    explicit ReviewProcessingView(ReviewRun& run, QWidget* parent = nullptr);
    ~ReviewProcessingView() override;

    static constexpr int stackSpacing = 18;
    static constexpr int pipelineMaximumWidth = 560;

    // What the page shows now.
    const ReviewProcessingContent& content() const { return content_; }
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduceMotion);

    QPushButton* stopButton() const { return stopButton_; }
    QLabel* progressText() const { return progressText_; }
    ReviewPipelineView* pipeline() const { return pipeline_; }
    QWidget* stageArea() const { return stageArea_; }
    QLabel* roundTitle() const { return roundTitle_; }
    QLabel* progressRowText() const { return progressRowText_; }
    ReviewRoundProgressBar* progressBar() const { return progressBar_; }
    ReviewFragmentPool* pool() const { return pool_; }
    ReviewCloudTransferPanel* transferPanel() const { return transferPanel_; }
    QWidget* savingMessage() const { return savingMessage_; }

private:
    QWidget* makeHeader(QWidget* parent);
    QWidget* makeStageArea(QWidget* parent);
    QWidget* makeSavingMessage(QWidget* parent);
    void follow();
    void scheduleRender();
    void render();
    void renderStageArea();

    ReviewRun& run_;
    ReviewProcessingContent content_;
    bool reduceMotion_ = false;
    bool renderScheduled_ = false;

    QPushButton* stopButton_ = nullptr;
    QLabel* progressText_ = nullptr;
    ReviewPipelineView* pipeline_ = nullptr;
    QWidget* stageArea_ = nullptr;
    QVBoxLayout* stageLayout_ = nullptr;
    QLabel* roundTitle_ = nullptr;
    QLabel* progressRowText_ = nullptr;
    ReviewRoundProgressBar* progressBar_ = nullptr;
    ReviewFragmentPool* pool_ = nullptr;
    ReviewCloudTransferPanel* transferPanel_ = nullptr;
    QWidget* savingMessage_ = nullptr;
    QLabel* savingText_ = nullptr;
};

} // namespace Corvale
