/*
 * Builds the processing page once in the constructor and then keeps it in step with the run. Every
 * watched signal of the run, its settings, its library and its outcomes calls scheduleRender,
 * which folds a burst of signals into one render on the next turn of the event loop. render
 * rebuilds ReviewProcessingContent from the run's fields and pushes it to the progress text, the
 * pipeline strip and the stage area. renderStageArea then shows only the widgets of the current
 * stage. The stage widgets are made by makeStageArea before the first render, and both render and
 * setReduceMotion dereference them.
 */
#include "Corvale/ui/review/ReviewProcessingView.h"

#include "Corvale/coordinator/ReviewLibrary.h"
#include "Corvale/coordinator/ReviewOutcomes.h"
#include "Corvale/coordinator/ReviewRun.h"
#include "Corvale/coordinator/ReviewSettings.h"
#include "Corvale/ui/kit/ActivityIndicator.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/ReduceMotion.h"
#include "Corvale/ui/kit/ScrollStack.h"
#include "Corvale/ui/review/ReviewCloudTransferPanel.h"
#include "Corvale/ui/review/ReviewFragmentPool.h"
#include "Corvale/ui/review/ReviewPipelineView.h"
#include "Corvale/ui/review/ReviewRoundProgressBar.h"
#include "Platform/qt/NextTurn.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Corvale {

namespace {

constexpr int processingHeaderSpacing = 10;
constexpr int processingScreeningSpacing = 10;
constexpr int processingCloudAreaSpacing = 14;
constexpr int processingSavingSpacing = 12;
constexpr int processingSavingHeight = 190;
constexpr int processingSavingSymbolSize = 38;

} // namespace

ReviewProcessingView::ReviewProcessingView(ReviewRun& run, QWidget* parent)
    : QScrollArea(parent)
    , run_(run)
{
    QVBoxLayout* stack = ScrollStack::install(*this, stackSpacing, Qt::ScrollBarAsNeeded);
    QWidget* page = widget();
    // The desktop setting is only stored here, because the pool and the transfer panel that also
    // need it do not exist until makeStageArea runs below.
    reduceMotion_ = ReduceMotion::systemSetting(this);
    // This stretch and the one after the stage area keep the content vertically centred when the
    // window is taller than it.
    stack->addStretch(1);
    stack->addWidget(makeHeader(page));

    progressText_ = Look::namedLabel(
        QStringLiteral("progressText"), Look::font(Look::TextStyle::body), Look::secondaryText(), page);
    progressText_->setWordWrap(true);
    progressText_->setAlignment(Qt::AlignHCenter);
    stack->addWidget(progressText_);

    // The content is computed before the strip is made, so the strip starts with the run's current
    // values and step rather than empty ones.
    content_ = ReviewProcessingContent::make(ReviewProcessingFields::of(run_));
    pipeline_ = new ReviewPipelineView(
        content_.allValue, content_.localValue, content_.cloudValue, content_.cardValue, content_.activeStep, page);
    pipeline_->setMaximumWidth(pipelineMaximumWidth);
    stack->addWidget(pipeline_, 0, Qt::AlignHCenter);
    stack->addWidget(makeStageArea(page), 0, Qt::AlignHCenter);
    stack->addStretch(1);

    // This has to come after makeStageArea because it calls into pool_ and transferPanel_.
    setReduceMotion(reduceMotion_);
    // The connections are made only once every child exists, so no render can reach a null widget.
    follow();
    // The first render runs at once rather than on the next turn, so the page is complete when the
    // constructor returns.
    render();
}

ReviewProcessingView::~ReviewProcessingView() = default;

QWidget* ReviewProcessingView::makeHeader(QWidget* parent)
{
    auto* header = new QWidget(parent);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(processingHeaderSpacing);
    QLabel* title = Look::namedLabel(
        QStringLiteral("title"), Look::font(Look::TextStyle::largeTitle, QFont::Bold), Look::primary(), header);
    title->setText(ReviewProcessingContent::title());
    stopButton_ = new QPushButton(ReviewProcessingContent::stopButtonTitle(), header);
    stopButton_->setObjectName(QStringLiteral("stopButton"));
    // The button only asks the run to cancel. The page does nothing else here and redraws only
    // through the run's signals.
    connect(stopButton_, &QPushButton::clicked, this, [this] { run_.cancelReviewProcessing(); });
    row->addWidget(title, 0, Qt::AlignVCenter);
    row->addWidget(new ActivityIndicator(header), 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(stopButton_, 0, Qt::AlignVCenter);
    return header;
}

QWidget* ReviewProcessingView::makeStageArea(QWidget* parent)
{
    // The area and its layout are kept as members because renderStageArea changes the layout's
    // spacing and the area's visibility on every render.
    stageArea_ = new QWidget(parent);
    stageLayout_ = new QVBoxLayout(stageArea_);
    stageLayout_->setContentsMargins(0, 0, 0, 0);
    roundTitle_ = Look::namedLabel(QStringLiteral("roundTitle"),
        Look::font(Look::TextStyle::subheadline, QFont::Medium), Look::secondaryText(), stageArea_);
    progressRowText_ = Look::namedLabel(
        QStringLiteral("progressRowText"), Look::font(Look::TextStyle::caption), Look::secondaryText(), stageArea_);
    progressBar_ = new ReviewRoundProgressBar(stageArea_);
    pool_ = new ReviewFragmentPool(stageArea_);
    transferPanel_ = new ReviewCloudTransferPanel(stageArea_);
    stageLayout_->addWidget(roundTitle_, 0, Qt::AlignHCenter);
    stageLayout_->addWidget(progressRowText_, 0, Qt::AlignHCenter);
    stageLayout_->addWidget(progressBar_, 0, Qt::AlignHCenter);
    stageLayout_->addWidget(pool_, 0, Qt::AlignHCenter);
    stageLayout_->addWidget(transferPanel_, 0, Qt::AlignHCenter);
    // The layout's order is the order on screen: round title, count, bar, tile pool, transfer
    // panel, then the saving message.
    stageLayout_->addWidget(makeSavingMessage(stageArea_), 0, Qt::AlignHCenter);
    return stageArea_;
}

QWidget* ReviewProcessingView::makeSavingMessage(QWidget* parent)
{
    savingMessage_ = new QWidget(parent);
    // With a fixed height, the saving stage's area keeps one size whatever its text is.
    savingMessage_->setFixedHeight(processingSavingHeight);
    auto* stack = new QVBoxLayout(savingMessage_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(processingSavingSpacing);
    // This stretch and the one below centre the symbol and text within the fixed height.
    stack->addStretch(1);
    stack->addWidget(Look::symbolLabel(ReviewProcessingContent::savingSymbol(), Look::orange(),
                         processingSavingSymbolSize, savingMessage_),
        0, Qt::AlignHCenter);
    savingText_ = Look::namedLabel(
        QStringLiteral("savingText"), Look::font(Look::TextStyle::headline), Look::primary(), savingMessage_);
    stack->addWidget(savingText_, 0, Qt::AlignHCenter);
    stack->addStretch(1);
    return savingMessage_;
}

void ReviewProcessingView::follow()
{
    ReviewRun* run = &run_;
    // Each of these signals only schedules a render. Whatever arguments they carry are dropped,
    // because render reads everything from the run again.
    for (const auto signal : { &ReviewRun::reviewStageChanged, &ReviewRun::reviewProgressTextChanged,
             &ReviewRun::reviewSelectedTurnCountChanged, &ReviewRun::reviewRuleScannedCountChanged,
             &ReviewRun::reviewLocalReviewedCountChanged, &ReviewRun::reviewLocalTotalCountChanged,
             &ReviewRun::reviewPreliminaryCountChanged, &ReviewRun::reviewPreliminaryResolvedChanged,
             &ReviewRun::reviewCandidateScannedCountChanged, &ReviewRun::reviewCandidateSelectionTotalChanged,
             &ReviewRun::reviewCandidateCountChanged, &ReviewRun::reviewCandidateResolvedChanged,
             &ReviewRun::reviewCardsResolvedChanged, &ReviewRun::reviewPreviewItemsChanged,
             &ReviewRun::reviewRecentItemsChanged }) {
        connect(run, signal, this, &ReviewProcessingView::scheduleRender);
    }
    // The settings' limits, the library's daily review and the outcomes' backend review use the
    // same coalescing path as the run's own signals.
    for (const auto signal : { &ReviewSettings::reviewLocalLimitChanged,
             &ReviewSettings::effectiveReviewCandidateLimitChanged, &ReviewSettings::reviewCardLimitChanged }) {
        connect(&run_.settings(), signal, this, &ReviewProcessingView::scheduleRender);
    }
    connect(&run_.library(), &ReviewLibrary::dailyReviewChanged, this, &ReviewProcessingView::scheduleRender);
    connect(&run_.outcomes(), &ReviewOutcomes::backendReviewChanged, this, &ReviewProcessingView::scheduleRender);
}

void ReviewProcessingView::setReduceMotion(bool reduceMotion)
{
    reduceMotion_ = reduceMotion;
    // Only the pool and the transfer panel receive the flag. The pipeline strip and the progress
    // bar are not told.
    pool_->setReduceMotion(reduceMotion);
    transferPanel_->setReduceMotion(reduceMotion);
}

// The run sets several fields for one step of the run; the page
// draws them once, together.
void ReviewProcessingView::scheduleRender()
{
    // For example, the run emits a stage change, a count change and a progress text change in one
    // step. The first call queues one render, the next two return here, and that single render
    // reads all three.
    if (renderScheduled_) {
        return;
    }
    renderScheduled_ = true;
    Platform::qt::runOnNextTurn(this, [this] {
        // The flag is cleared before rendering, so a signal emitted during render queues a fresh
        // render instead of being lost.
        renderScheduled_ = false;
        render();
    });
}

void ReviewProcessingView::render()
{
    // The content is recomputed from the run every time. Nothing from the previous content_ is
    // carried over.
    content_ = ReviewProcessingContent::make(ReviewProcessingFields::of(run_));
    progressText_->setText(content_.progressText);
    pipeline_->setValues(content_.allValue, content_.localValue, content_.cloudValue, content_.cardValue);
    pipeline_->setActiveStep(content_.activeStep);
    renderStageArea();
}

void ReviewProcessingView::renderStageArea()
{
    using Area = ReviewProcessingContent::StageArea;
    const Area area = content_.stageArea;
    // Only the local screening stage shows the round title and the count row.
    const bool screening = area == Area::localScreening;
    // Setting the spacing lays the page out again, even to the same value.
    const int spacing = screening ? processingScreeningSpacing : processingCloudAreaSpacing;
    if (stageLayout_->spacing() != spacing) {
        stageLayout_->setSpacing(spacing);
    }
    roundTitle_->setVisible(screening);
    roundTitle_->setText(content_.roundTitle);
    // The count row and bar need both the screening stage and a progress row. Otherwise they are
    // hidden and keep their old text and progress.
    const bool counting = screening && content_.progressRow.has_value();
    progressRowText_->setVisible(counting);
    progressBar_->setVisible(counting);
    if (counting) {
        progressRowText_->setText(content_.progressRow->text);
        progressBar_->setProgress(content_.progressRow->value, content_.progressRow->total);
    }
    // The tile pool is shown in screening and in the cloud transfer. Both the pool and the panel
    // get the new content even while hidden, so they already hold it when they next appear.
    pool_->setVisible(screening || area == Area::cloudTransfer);
    pool_->setContent(content_);
    transferPanel_->setVisible(area == Area::cloudTransfer);
    transferPanel_->setContent(content_);
    savingMessage_->setVisible(area == Area::saving);
    savingText_->setText(content_.savingText);
    // With no stage area, the whole area is hidden, including any child that the lines above left
    // visible.
    stageArea_->setVisible(area != Area::none);
}

} // namespace Corvale
