#pragma once

#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/ui/library/DatedIssueCard.h"
#include "Corvale/ui/review/ReviewIssueCard.h"

#include <QSize>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace Corvale::library_page_testing {

// A real coordinator over the test fakes and a library page of dated cards
// over it; the page in a window of its own, destroyed before the
// coordinator.
template <typename Page> class LibraryPageTest : public ::testing::Test {
protected:
    coordinator_testing::CoordinatorEnvironment environment;
    std::unique_ptr<AppCoordinator> coordinator = environment.launch();
    std::unique_ptr<Page> page;

    Page& showPage(QSize size = QSize(760, 900))
    {
        page = std::make_unique<Page>(coordinator->reviewLibrary(), coordinator->practiceSpeech());
        page->resize(size);
        page->show();
        Corvale::testing::settle();
        return *page;
    }

    // The titles of the cards made so far, in list order.
    static QStringList shownTitles(const Page& view)
    {
        QStringList titles;
        for (const DatedIssueCard* card : view.cards()) {
            titles.append(card->card()->issue().title);
        }
        return titles;
    }
};

} // namespace Corvale::library_page_testing
