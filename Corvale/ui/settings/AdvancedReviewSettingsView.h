#pragma once

#include "Corvale/library-ui/AdvancedReviewSettingsContent.h"

#include <QWidget>

class QLabel;

namespace Corvale {

class ReviewSettings;
class ReviewPipelineView;
class SettingsPicker;

// The three review limits behind the "高级复盘设置" row: the local, cloud
// candidate and card pickers, the pipeline strip filled with the limits and
// no step marked, and the explanation of the trade-off. A choice goes
// straight to the review settings, which clamp and store it; the view renders
// again whenever one of the limits changes.
class AdvancedReviewSettingsView final : public QWidget {
    Q_OBJECT

public:
    explicit AdvancedReviewSettingsView(ReviewSettings& settings, QWidget* parent = nullptr);

    SettingsPicker* localPicker() const { return local_; }
    SettingsPicker* candidatePicker() const { return candidate_; }
    SettingsPicker* cardPicker() const { return cards_; }
    ReviewPipelineView* pipeline() const { return pipeline_; }
    QLabel* explanation() const { return explanation_; }

private:
    void render();

    ReviewSettings& settings_;
    AdvancedReviewSettingsContent content_;
    SettingsPicker* local_ = nullptr;
    SettingsPicker* candidate_ = nullptr;
    SettingsPicker* cards_ = nullptr;
    ReviewPipelineView* pipeline_ = nullptr;
    QLabel* explanation_ = nullptr;
};

} // namespace Corvale
