#pragma once

#include "Corvale/coordinator/ReviewLibraryPage.h"
#include "Corvale/coordinator/WorkdayState.h"

#include "Platform/Uuid.h"

#include <optional>

namespace Corvale {

// What the main interface shows around and in its content column, from the
// coordinator's page, workday state and review model.
struct ContentRoute {
    // The page views the main interface routes to.
    enum class View {
        privacySetupView,
        reviewTurnSelectionView,
        reviewProcessingView,
        dailyReviewView,
        // The live workday page.
        workdayView,
        reviewHistoryView,
        progressDashboardView,
        highlightedReviewsView,
        reviewSearchView,
        // The account page without the sign-in gate.
        backendAccountView,
        archivedReviewView,
    };

    // The sidebar and its divider; hidden during first-run setup.
    bool showsSidebar = false;
    // "测试模式 · 复盘、收藏和进步单独保存" above the page.
    bool showsTestModeBanner = false;
    // The cloud-review recovery card above the workday content.
    bool showsRecoveryCard = false;
    View view = View::workdayView;
    // The saved review an archivedReviewView shows; none for other views.
    std::optional<Platform::Uuid> archiveID = std::nullopt;

    bool operator==(const ContentRoute&) const = default;

    // `reviewModelIsStaging`: the cloud review model talks to staging.
    static ContentRoute mainInterface(
        const ReviewLibraryPage& page, WorkdayState state, bool isFinalizingCapture, bool reviewModelIsStaging);

    // The workday page's view: the live page stays while the last transcript
    // segment is finalized, the processing page follows.
    static View workdayContent(WorkdayState state, bool isFinalizingCapture);

    // Where the history's open action and the saved review's back action go.
    static ReviewLibraryPage pageOpenedFromHistory(const Platform::Uuid& archiveID);
    static ReviewLibraryPage pageAfterArchivedReview();
};

} // namespace Corvale
