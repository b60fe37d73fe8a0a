/*
 * Builds a column of three pickers for the local, candidate and card limits, a pipeline strip and
 * an explanation label, all taken from an AdvancedReviewSettingsContent computed from the current
 * ReviewSettings values. A picker choice turns its row index into that row's tag through content_
 * and writes the tag to the settings. The settings' change signals then call render, which
 * rebuilds content_ from the stored values and resets every picker's rows and selection and the
 * pipeline values. The pickers therefore hold no state of their own: they show what the settings
 * report, not the raw choice.
 */
#include "Corvale/ui/settings/AdvancedReviewSettingsView.h"

#include "Corvale/coordinator/ReviewSettings.h"
#include "Corvale/ui/kit/LineSpacedLabel.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/review/ReviewPipelineView.h"
#include "Corvale/ui/settings/SettingsPicker.h"

#include <QVBoxLayout>

namespace Corvale {

namespace {

// Pixel sizes: the gap between rows, the side and top margins (the bottom margin is 0), the
// strip's vertical margin and the explanation's extra line spacing.
constexpr int advancedReviewSpacing = 15;
constexpr int advancedReviewSideMargin = 4;
constexpr int advancedReviewTopMargin = 4;
constexpr int advancedPipelineMargin = 5;
constexpr int advancedExplanationLineSpacing = 4;

// The tag of the row at `index`, or none for an index of no row.
std::optional<int> advancedReviewChosenTag(const std::vector<SettingsPickerRow<int>>& rows, int index)
{
    // Negative or past-the-end indices give nullopt, so the callers write nothing. With three
    // rows, -1 and 3 are both rejected.
    if (index < 0 || index >= static_cast<int>(rows.size())) {
        return std::nullopt;
    }
    return rows[static_cast<std::size_t>(index)].tag;
}

} // namespace

AdvancedReviewSettingsView::AdvancedReviewSettingsView(ReviewSettings& settings, QWidget* parent)
    : QWidget(parent)
    , settings_(settings)
{
    // Built before the widgets so that the picker titles and pipeline values exist. The candidate
    // picker reads the effective candidate limit, not the stored one.
    content_ = AdvancedReviewSettingsContent::make(
        settings_.reviewLocalLimit(), settings_.effectiveReviewCandidateLimit(), settings_.reviewCardLimit());
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(advancedReviewSpacing);
    layout->setContentsMargins(advancedReviewSideMargin, advancedReviewTopMargin, advancedReviewSideMargin, 0);

    local_ = new SettingsPicker(content_.localPickerTitle, this);
    candidate_ = new SettingsPicker(content_.candidatePickerTitle, this);
    cards_ = new SettingsPicker(content_.cardPickerTitle, this);
    const auto& values = content_.pipelineValues;
    // Only indices 0–3 of pipelineValues are read here and in render, so the content must hold at
    // least four values.
    pipeline_ = new ReviewPipelineView(values[0], values[1], values[2], values[3], std::nullopt, this);
    auto* explanation = new LineSpacedLabel(advancedExplanationLineSpacing, this);
    explanation->setText(content_.explanation);
    Look::setForeground(*explanation, Look::secondaryText());
    explanation_ = explanation;

    layout->addWidget(local_);
    layout->addWidget(candidate_);
    layout->addWidget(cards_);
    auto* strip = new QVBoxLayout;
    strip->setContentsMargins(0, advancedPipelineMargin, 0, advancedPipelineMargin);
    strip->addWidget(pipeline_);
    layout->addLayout(strip);
    layout->addWidget(explanation_);

    // The index is resolved against content_, which holds the rows last given to the pickers, so
    // index and tag stay matched only while render updates both together.
    connect(local_, &SettingsPicker::rowChosen, this, [this](int index) {
        if (const auto value = advancedReviewChosenTag(content_.localRows, index)) {
            settings_.setReviewLocalLimit(*value);
        }
    });
    connect(candidate_, &SettingsPicker::rowChosen, this, [this](int index) {
        if (const auto value = advancedReviewChosenTag(content_.candidateRows, index)) {
            settings_.setReviewCandidateLimit(*value);
        }
    });
    connect(cards_, &SettingsPicker::rowChosen, this, [this](int index) {
        if (const auto value = advancedReviewChosenTag(content_.cardRows, index)) {
            settings_.setReviewCardLimit(*value);
        }
    });
    // The effective candidate limit has its own signal, so it is connected next to the stored
    // limits; the candidate picker and the strip both show it.
    for (const auto signal : { &ReviewSettings::reviewLocalLimitChanged, &ReviewSettings::reviewCandidateLimitChanged,
             &ReviewSettings::effectiveReviewCandidateLimitChanged, &ReviewSettings::reviewCardLimitChanged }) {
        connect(&settings_, signal, this, &AdvancedReviewSettingsView::render);
    }
    // The constructor sets no rows or selections itself; this first render fills them.
    render();
}

void AdvancedReviewSettingsView::render()
{
    // Rebuilt from what the settings now hold rather than from the chosen row, so a value the
    // settings store differently from the choice is what appears.
    content_ = AdvancedReviewSettingsContent::make(
        settings_.reviewLocalLimit(), settings_.effectiveReviewCandidateLimit(), settings_.reviewCardLimit());
    local_->setRows(content_.localRows, content_.localSelection);
    candidate_->setRows(content_.candidateRows, content_.candidateSelection);
    cards_->setRows(content_.cardRows, content_.cardSelection);
    const auto& values = content_.pipelineValues;
    pipeline_->setValues(values[0], values[1], values[2], values[3]);
}

} // namespace Corvale
