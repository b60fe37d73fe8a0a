/*
 * Renders each review panel into the screenshot gallery, on a piece of page background as wide as
 * the review card column. onPage wraps a panel in 20-pixel margins with a trailing stretch. shoot
 * then sizes the page to its contents before handing it to ScreenshotGallery::shoot under a fixed
 * name. The tests build the panels in representative states: an empty and a two-signal progress
 * panel, a short and an every-type focus picker, the saved and current focus lines, and the
 * pipeline strip both as a preview and with each step active.
 */
#include "Corvale/ui/review/CurrentFocusView.h"
#include "Corvale/ui/review/NextFocusPanel.h"
#include "Corvale/ui/review/ReviewPipelineTileView.h"
#include "Corvale/ui/review/ReviewPipelineView.h"
#include "Corvale/ui/review/ReviewProgressPanel.h"
#include "Corvale/ui/review/SavedFocusView.h"
#include "Corvale/ui/tests/ScreenshotGallery.h"

#include <QVBoxLayout>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace review_panels_gallery_tests {

using Corvale::IssueType;
using Corvale::ProgressMetricKind;
using Corvale::ProgressSignal;
using Corvale::ReviewPipelineStep;
using Corvale::ReviewPipelineView;
using Corvale::testing::ScreenshotGallery;

// The width of the review page's card column.
constexpr int columnWidth = 600;

// The review panels in the application's look, each on a piece of window
// background as the review pages show them.
class ScreenshotGalleryReviewPanelsTest : public ScreenshotGallery {
protected:
    // `view` on a page margin, `width` wide, or as wide as it needs.
    static std::unique_ptr<QWidget> onPage(QWidget* view, int width = columnWidth)
    {
        // The layout reparents view to the page, so destroying the returned page also destroys
        // view.
        auto page = std::make_unique<QWidget>();
        // Autofill paints the palette's window colour, so the panel is shot on page background
        // rather than on nothing.
        page->setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(page.get());
        layout->setContentsMargins(20, 20, 20, 20);
        layout->addWidget(view);
        layout->addStretch(1);
        if (width > 0) {
            // The extra 40 is the left and right margins: a 600 column gives a 640-wide page. A
            // width of 0 or less leaves the width to the contents.
            page->setFixedWidth(width + 40);
        }
        return page;
    }

    static void shoot(QWidget& page, const char* name)
    {
        // adjustSize settles the width first (fixed by onPage when one was given), so
        // heightForWidth below is asked about the final width.
        page.adjustSize();
        // Wrapping texts take the height they need at the page's width.
        if (page.hasHeightForWidth()) {
            page.resize(page.width(), page.heightForWidth(page.width()));
        }
        ScreenshotGallery::shoot(page, QString::fromLatin1(name));
    }
};

// Builds a signal with a fresh random id; percent is the improvement figure the panel shows for
// it.
ProgressSignal gallerySignal(ProgressMetricKind metric, const char* title, const char* detail, std::int64_t percent)
{
    return ProgressSignal { .id = Platform::Uuid::random(),
        .metric = metric,
        .title = QString::fromUtf8(title),
        .detail = QString::fromUtf8(detail),
        .improvementPercent = percent };
}

TEST_F(ScreenshotGalleryReviewPanelsTest, ProgressPanel)
{
    // An empty signal list shows the panel in its no-progress state.
    const auto empty = onPage(new Corvale::ReviewProgressPanel({}, 1, true));
    shoot(*empty, "review-progress-panel-empty");

    const auto improved = onPage(new Corvale::ReviewProgressPanel(
        { gallerySignal(ProgressMetricKind::fillerRate, "填充词更少了",
              "每 100 词的填充词从 6.4 个降到 3.1 个，比前几次复盘的平均水平低了一半。", 52),
            gallerySignal(
                ProgressMetricKind::longTurnRate, "长段发言更少了", "超过 60 秒的发言占比从 38% 降到 27%。", 29) },
        4, true));
    shoot(*improved, "review-progress-panel-two-signals");
}

TEST_F(ScreenshotGalleryReviewPanelsTest, NextFocusPicker)
{
    const auto picker = onPage(new Corvale::NextFocusPanel(
        { IssueType::answerStructure, IssueType::concision, IssueType::confidenceHedging, IssueType::fluencyFillers },
        IssueType::confidenceHedging, [](IssueType) {}));
    shoot(*picker, "next-focus-picker");

    const auto& all = IssueType::allCases();
    // A width of 0 lets the picker holding every issue type take the width it asks for instead of
    // the column width.
    const auto everyType = onPage(
        new Corvale::NextFocusPanel(std::vector<IssueType>(all.begin(), all.end()), std::nullopt, [](IssueType) {}), 0);
    shoot(*everyType, "next-focus-picker-every-type");
}

TEST_F(ScreenshotGalleryReviewPanelsTest, FocusViews)
{
    const auto saved = onPage(new Corvale::SavedFocusView(IssueType::confidenceHedging));
    shoot(*saved, "saved-focus-view");
    const auto current = onPage(new Corvale::CurrentFocusView(IssueType::answerStructure));
    shoot(*current, "current-focus-view");
}

TEST_F(ScreenshotGalleryReviewPanelsTest, PipelineStrip)
{
    const auto preview = onPage(new ReviewPipelineView(
        QString::fromUtf8("全部"), QStringLiteral("80"), QStringLiteral("40"), QStringLiteral("3")));
    shoot(*preview, "review-pipeline-preview");

    const char* names[] = { "review-pipeline-all-fragments", "review-pipeline-local-review",
        "review-pipeline-cloud-review", "review-pipeline-cards" };
    for (const ReviewPipelineStep step : ReviewPipelineStep::allCases()) {
        // Fixed values such as 95/80 keep each shot the same whatever step is active; a count
        // above its limit is drawn orange, so that look appears in these shots.
        auto* strip = new ReviewPipelineView(
            QStringLiteral("128"), QStringLiteral("95/80"), QStringLiteral("12/40"), QStringLiteral("0/3"), step);
        const auto page = onPage(strip);
        // names is indexed by rawValue(), so it needs exactly one entry per step, in raw-value
        // order.
        shoot(*page, names[step.rawValue()]);
    }
}

} // namespace review_panels_gallery_tests
