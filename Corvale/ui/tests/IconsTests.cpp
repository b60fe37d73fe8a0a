/*
 * Checks the icon table against the symbol names the shell hands to its views and against the SVG
 * files in the resources. symbolsTheShellUses gathers names from the sidebar, privacy setup and
 * menu-bar models, walking every workday state with every combination of four flags. coverage
 * rasterises a pixmap and measures how much of it is drawn and whether its opaque pixels carry the
 * tint. The tests then require that every used name has a drawing and that every drawing loads,
 * takes the tint and looks like a line icon. An unknown name gives a null icon and pixmap.
 */
#include "Corvale/shell/MenuBarMenuModel.h"
#include "Corvale/shell/PrivacySetupModel.h"
#include "Corvale/shell/ReviewSidebarModel.h"
#include "Corvale/ui/kit/Icons.h"

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QSvgRenderer>

#include <gtest/gtest.h>

namespace icons_tests {

using Corvale::Icons;
using Corvale::MenuBarInputs;
using Corvale::MenuBarMenuModel;
using Corvale::WorkdayState;

// Every symbol name the shell's models and the coordinator hand to a view.
QSet<QString> symbolsTheShellUses()
{
    QSet<QString> symbols;
    // Both library pages are walked, since their sidebars may list different items.
    for (const auto& page : { Corvale::ReviewLibraryPage::workday(), Corvale::ReviewLibraryPage::history() }) {
        for (const auto& item : Corvale::ReviewSidebarModel::pageItems(page)) {
            symbols.insert(item.icon);
        }
        for (const auto& item : Corvale::ReviewSidebarModel::bottomItems(page)) {
            symbols.insert(item.icon);
        }
    }
    for (const auto& point : Corvale::PrivacySetupModel::points()) {
        symbols.insert(point.icon);
    }
    const WorkdayState states[] = { WorkdayState::setupRequired, WorkdayState::ready, WorkdayState::capturing,
        WorkdayState::paused, WorkdayState::selectingTurns, WorkdayState::finishing, WorkdayState::completed };
    // The nullopt entry covers the menu built with no inputs at all.
    std::vector<std::optional<MenuBarInputs>> inputs { std::nullopt };
    for (const WorkdayState state : states) {
        // flags runs from 0 to 15 and each bit sets one boolean, so all sixteen combinations are
        // seen. For example, flags 5 (binary 0101) makes canStart and isFinalizingCapture true and
        // the other two false.
        for (int flags = 0; flags < 16; ++flags) {
            inputs.push_back(MenuBarInputs { .workdayState = state,
                .statusText = QStringLiteral("status"),
                .menuBarSymbol = QStringLiteral("waveform.circle"),
                .canStart = (flags & 1) != 0,
                .isPreparingCapture = (flags & 2) != 0,
                .isFinalizingCapture = (flags & 4) != 0,
                .localDataAccessible = (flags & 8) != 0 });
        }
    }
    for (const auto& input : inputs) {
        for (const auto& row : MenuBarMenuModel::rows(input)) {
            // Rows without a symbol are skipped, so an empty name never enters the set.
            if (!row.symbol.isEmpty()) {
                symbols.insert(row.symbol);
            }
        }
    }
    // The coordinator's menu-bar symbols and the test-mode banner's.
    for (const char* symbol : { "waveform.circle.fill", "pause.circle.fill", "waveform.circle", "testtube.2" }) {
        symbols.insert(QString::fromUtf8(symbol));
    }
    return symbols;
}

// The share of the pixels the drawing covers, and whether every strongly
// covered one is in `color` (edge pixels round a little).
struct Coverage {
    // Fraction of all pixels with any alpha, from 0 to 1.
    double covered = 0;
    // Stays true only while every pixel of alpha 128 or more lies within closeTo of the tint.
    bool solidPixelsInColor = true;
    int solidPixels = 0;
};

// Each channel may differ by up to 3, so a red of 200 accepts 197 to 203, absorbing small rounding
// in the drawn colour.
bool closeTo(const QColor& pixel, const QColor& color)
{
    return std::abs(pixel.red() - color.red()) <= 3 && std::abs(pixel.green() - color.green()) <= 3
        && std::abs(pixel.blue() - color.blue()) <= 3;
}

Coverage coverage(const QPixmap& pixmap, const QColor& color)
{
    // Converted to ARGB32 so that pixelColor reads alpha and colour the same way, whatever format
    // the pixmap had.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    Coverage result;
    int covered = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Any non-zero alpha counts toward coverage, faint edge pixels included.
            if (pixel.alpha() > 0) {
                ++covered;
            }
            // Only pixels at least half opaque are held to the colour, since edge pixels blend
            // with transparency.
            if (pixel.alpha() >= 128) {
                ++result.solidPixels;
                if (!closeTo(pixel, color)) {
                    result.solidPixelsInColor = false;
                }
            }
        }
    }
    // For example, a 24 by 24 pixmap has 576 pixels; 100 touched pixels give a coverage of about
    // 0.17.
    result.covered = static_cast<double>(covered) / (image.width() * image.height());
    return result;
}

TEST(IconsTest, EverySymbolTheShellUsesHasADrawing)
{
    const QSet<QString> used = symbolsTheShellUses();
    // A floor on the count catches the collection finding almost nothing, which would let the loop
    // below pass trivially.
    EXPECT_GE(used.size(), 25);
    for (const QString& symbol : used) {
        // The symbol is streamed so that a failure names the missing drawing.
        EXPECT_TRUE(Icons::contains(symbol)) << symbol.toStdString();
    }
}

TEST(IconsTest, EveryDrawingLoadsAndIsTintedInTheGivenColour)
{
    const QColor red(200, 20, 30);
    const QStringList names = Icons::symbolNames();
    // A set smaller than the list means a name appears twice in the table.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // Parses the raw SVG resource on its own, apart from the tinted pixmap drawn next.
        const QSvgRenderer renderer(Icons::resourcePath(name));
        EXPECT_TRUE(renderer.isValid());
        const QPixmap pixmap = Icons::pixmap(name, red, 24);
        ASSERT_FALSE(pixmap.isNull());
        EXPECT_EQ(pixmap.size(), QSize(24, 24));
        const Coverage drawn = coverage(pixmap, red);
        // Something is drawn, and it is a line icon, not a filled square.
        EXPECT_GT(drawn.covered, 0.05);
        EXPECT_LT(drawn.covered, 0.8);
        EXPECT_GT(drawn.solidPixels, 0);
        EXPECT_TRUE(drawn.solidPixelsInColor);
    }
}

TEST(IconsTest, EveryDrawingInTheResourcesIsInTheTable)
{
    // Files and table must match one to one: equal counts here, and every file name without its
    // extension in the table.
    const QStringList files = QDir(QStringLiteral(":/ui/icons")).entryList(QDir::Files);
    EXPECT_EQ(files.size(), Icons::symbolNames().size());
    for (const QString& file : files) {
        ASSERT_TRUE(file.endsWith(QStringLiteral(".svg"))) << file.toStdString();
        // chopped(4) drops the four characters of ".svg".
        EXPECT_TRUE(Icons::contains(file.chopped(4))) << file.toStdString();
    }
}

TEST(IconsTest, IconsAreDrawnAtTheSizeAskedForInTheirColour)
{
    const QColor blue(0, 122, 255);
    // One QIcon serves every size; each size asked for must come back exactly that size and in the
    // tint.
    const QIcon icon = Icons::icon(QStringLiteral("star"), blue);
    ASSERT_FALSE(icon.isNull());
    for (const int size : { 16, 48 }) {
        const QPixmap pixmap = icon.pixmap(size);
        EXPECT_EQ(pixmap.size(), QSize(size, size));
        EXPECT_TRUE(coverage(pixmap, blue).solidPixelsInColor);
    }
    // A disabled control shows the symbol fainter.
    const QImage disabled = icon.pixmap(48, QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
    int strongest = 0;
    for (int y = 0; y < disabled.height(); ++y) {
        for (int x = 0; x < disabled.width(); ++x) {
            strongest = std::max(strongest, disabled.pixelColor(x, y).alpha());
        }
    }
    // Some alpha but never full: the disabled mode still draws the symbol, only not fully opaque.
    EXPECT_GT(strongest, 0);
    EXPECT_LT(strongest, 255);
}

TEST(IconsTest, AnUnmappedNameHasNoIcon)
{
    EXPECT_FALSE(Icons::contains(QStringLiteral("questionmark.square.dashed")));
    EXPECT_TRUE(Icons::icon(QStringLiteral("questionmark.square.dashed"), Qt::black).isNull());
    EXPECT_TRUE(Icons::pixmap(QStringLiteral("questionmark.square.dashed"), Qt::black, 24).isNull());
    // The empty name is not in the table either.
    EXPECT_FALSE(Icons::contains(QString()));
}

} // namespace icons_tests
