/*
 * Collects every symbol name the review panels and the pipeline strip can produce and checks that
 * the kit icon set has a drawing for each. Each content type is built in the states that change
 * its symbols: with and without progress signals, with every issue type offered, and with each
 * pipeline step active in turn. The names go into a set, so a symbol shared by several places is
 * checked once.
 */
#include "Corvale/review-ui/FocusLineContent.h"
#include "Corvale/review-ui/NextFocusPanelContent.h"
#include "Corvale/review-ui/ProgressPanelContent.h"
#include "Corvale/review-ui/ReviewPipelineContent.h"
#include "Corvale/ui/kit/Icons.h"

#include <QSet>

#include <gtest/gtest.h>

namespace review_panel_symbols_tests {

using Corvale::IssueType;
using Corvale::ReviewPipelineContent;
using Corvale::ReviewPipelineStep;

// Every symbol the panels and the strip can show, in every state.
QSet<QString> reviewPanelSymbols()
{
    QSet<QString> symbols;
    Corvale::ProgressSignal signal;
    signal.id = Platform::Uuid::random();
    for (const auto& content : { Corvale::ProgressPanelContent::make({}, 0, true),
             Corvale::ProgressPanelContent::make({ signal }, 0, true) }) {
        symbols.insert(content.headerSymbol);
    }
    symbols.insert(QStringLiteral("arrow.down.right.circle.fill"));
    const auto& all = IssueType::allCases();
    for (const auto& choice :
        Corvale::NextFocusPanelContent::make(std::vector<IssueType>(all.begin(), all.end()), IssueType::grammar)
            .choices) {
        symbols.insert(choice.symbol);
    }
    symbols.insert(Corvale::FocusLineContent::savedFocus(IssueType::grammar).symbol);
    symbols.insert(Corvale::FocusLineContent::currentFocus(IssueType::grammar).symbol);
    symbols.insert(ReviewPipelineContent::arrowSymbol());
    for (const ReviewPipelineStep active : ReviewPipelineStep::allCases()) {
        for (const auto& tile : ReviewPipelineContent::make({}, {}, {}, {}, active).tiles) {
            symbols.insert(tile.shownSymbol());
        }
    }
    return symbols;
}

TEST(ReviewPanelSymbolsTest, EverySymbolThePanelsShowHasADrawing)
{
    const QSet<QString> symbols = reviewPanelSymbols();
    // The lower bound of 11 names keeps the test from passing on an empty or shrunken set, where
    // the loop below would check nothing at all.
    EXPECT_GE(symbols.size(), 11);
    for (const QString& symbol : symbols) {
        EXPECT_TRUE(Corvale::Icons::contains(symbol)) << symbol.toStdString();
    }
}

} // namespace review_panel_symbols_tests
