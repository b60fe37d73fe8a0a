/*
 * Checks ReviewIssueDismissal::route. It picks the current-review route when the card carries no
 * archive ID, or carries the current review's own ID. It picks the archived-review route for any
 * other saved ID, including when there is no current ID at all.
 */
#include "Corvale/review-ui/ReviewIssueDismissal.h"

#include <gtest/gtest.h>

namespace review_issue_dismissal_tests {

using Corvale::ReviewIssueDismissal;
using Route = Corvale::ReviewIssueDismissal::Route;

TEST(ReviewIssueDismissalTest, CurrentReviewUnlessTheCardNamesAnotherSavedReview)
{
    // Two distinct fixed IDs; the dereference relies on fromString accepting these well-formed
    // strings.
    const auto first = *Platform::Uuid::fromString("11111111-1111-4111-8111-111111111111");
    const auto second = *Platform::Uuid::fromString("22222222-2222-4222-8222-222222222222");
    struct Case {
        const char* name;
        std::optional<Platform::Uuid> archiveID;
        std::optional<Platform::Uuid> current;
        Route expected;
    };
    // The rows cover every pairing of an absent ID, an equal ID and a different ID.
    const Case cases[] = {
        { "unsaved current review", std::nullopt, std::nullopt, Route::currentReview },
        { "no archive while a current one is saved", std::nullopt, first, Route::currentReview },
        { "the saved current review", first, first, Route::currentReview },
        { "another saved review", first, second, Route::archivedReview },
        { "a saved review with no current one", first, std::nullopt, Route::archivedReview },
    };
    for (const Case& c : cases) {
        // Names the failing row in the output, since all five rows share one assertion.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReviewIssueDismissal::route(c.archiveID, c.current), c.expected);
    }
}

} // namespace review_issue_dismissal_tests
