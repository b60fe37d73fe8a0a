/*
 * Checks two things about the review panels' look. First, every symbol name that the progress
 * panel, the next-focus picker, the focus lines and the pipeline strip can produce must have a
 * drawing in the icon set. Second, ReviewPanelLook::color must scale a palette colour's own alpha
 * by an opacity and leave its RGB as it is. The symbols are gathered by building each content type
 * in the states that change its symbols. A new symbol name in any of them therefore fails the
 * first test until a drawing for it exists.
 */
#include "Corvale/review-ui/FocusLineContent.h"
#include "Corvale/review-ui/NextFocusPanelContent.h"
#include "Corvale/review-ui/ProgressPanelContent.h"
#include "Corvale/review-ui/ReviewPipelineContent.h"
#include "Corvale/ui/Icons.h"
#include "Corvale/ui/ReviewPanelLook.h"

#include <QSet>

#include <gtest/gtest.h>

namespace review_panel_look_tests {

using Corvale::IssueType;
using Corvale::ReviewPanelColor;
using Corvale::ReviewPanelLook;
using Corvale::ReviewPipelineContent;
using Corvale::ReviewPipelineStep;

// Every symbol the panels and the strip can show, in every state.
QSet<QString> reviewPanelSymbols()
{
    QSet<QString> symbols;
    Corvale::ProgressSignal signal;
    signal.id = Platform::Uuid::random();
    // An empty panel and a panel with one signal are both built, so the header symbol is collected
    // for each case; the QSet keeps a single copy if the two match.
    for (const auto& content :
        { Corvale::ProgressPanelContent::make({}, 0, true), Corvale::ProgressPanelContent::make({ signal }, 0, true) }) {
        symbols.insert(content.headerSymbol);
    }
    symbols.insert(QStringLiteral("arrow.down.right.circle.fill"));
    const auto& all = IssueType::allCases();
    for (const auto& choice :
        Corvale::NextFocusPanelContent::make(std::vector<IssueType>(all.begin(), all.end()), IssueType::grammar).choices) {
        symbols.insert(choice.symbol);
    }
    symbols.insert(Corvale::FocusLineContent::savedFocus(IssueType::grammar).symbol);
    symbols.insert(Corvale::FocusLineContent::currentFocus(IssueType::grammar).symbol);
    symbols.insert(ReviewPipelineContent::arrowSymbol());
    // Each step is made active in turn, so every symbol a tile's shownSymbol() can give, whatever
    // its place relative to the active step, ends up in the set.
    for (const ReviewPipelineStep active : ReviewPipelineStep::allCases()) {
        for (const auto& tile : ReviewPipelineContent::make({}, {}, {}, {}, active).tiles) {
            symbols.insert(tile.shownSymbol());
        }
    }
    return symbols;
}

TEST(ReviewPanelLookTest, EverySymbolThePanelsShowHasADrawing)
{
    const QSet<QString> symbols = reviewPanelSymbols();
    // The floor of 11 distinct names stops the test passing when the gathering collects too
    // little, for example if a make() call returned no tiles or choices. On an empty set the loop
    // below would check nothing.
    EXPECT_GE(symbols.size(), 11);
    for (const QString& symbol : symbols) {
        EXPECT_TRUE(Corvale::Icons::contains(symbol)) << symbol.toStdString();
    }
}

TEST(ReviewPanelLookTest, OpacityScalesTheColoursOwnAlpha)
{
    for (const ReviewPanelColor color : { ReviewPanelColor::green, ReviewPanelColor::purple, ReviewPanelColor::teal,
             ReviewPanelColor::blue, ReviewPanelColor::orange, ReviewPanelColor::secondary, ReviewPanelColor::quaternary }) {
        const QColor full = ReviewPanelLook::color(color);
        const QColor faint = ReviewPanelLook::color(color, 0.22);
        // rgb() leaves alpha out, so the colour itself must match exactly while alpha is compared
        // within 0.01. A colour at alpha 1.0 must come back at about 0.22.
        EXPECT_EQ(faint.rgb(), full.rgb());
        EXPECT_NEAR(faint.alphaF(), full.alphaF() * 0.22, 0.01);
        // Opacity 0 must give full transparency for every palette entry listed above.
        EXPECT_EQ(ReviewPanelLook::color(color, 0).alpha(), 0);
    }
    // clear is transparent even at the default opacity.
    EXPECT_EQ(ReviewPanelLook::color(ReviewPanelColor::clear).alpha(), 0);
    // The dimmer styles are ever fainter shades of the text colour.
    EXPECT_GT(ReviewPanelLook::color(ReviewPanelColor::secondary).alphaF(),
        ReviewPanelLook::color(ReviewPanelColor::tertiary).alphaF());
    EXPECT_GT(ReviewPanelLook::color(ReviewPanelColor::tertiary).alphaF(),
        ReviewPanelLook::color(ReviewPanelColor::quaternary).alphaF());
}

} // namespace review_panel_look_tests
