/*
 * Tests Look's fonts, colours, style-sheet strings and application setup, using gtest with a
 * running QApplication. Text styles are checked as ratios of a body font, with 13 points as the
 * reference body size. Named colours are checked either as the palette's window-text colour or as
 * fixed values that carry their own alpha. applyApplicationLook is checked for the order of its
 * font families and for its highlight colour. Every test that changes the global application font
 * or palette first creates an ApplicationLookGuard, so the next test starts from the same look.
 */
#include "Corvale/ui/kit/Look.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPalette>

#include <gtest/gtest.h>

namespace look_tests {

using Corvale::Look;
using Corvale::NamedColor;
using Style = Corvale::Look::TextStyle;

// Puts the application's font and palette back after a test changed them.
class ApplicationLookGuard {
public:
    // Copies the global font and palette when it is constructed, so it must be created before the
    // test changes either one.
    ApplicationLookGuard()
        : font_(QApplication::font())
        , palette_(QApplication::palette())
    {
    }
    // Restoring in the destructor means the reset happens even when an ASSERT ends the test early.
    // Without it, later tests would inherit a 10-point font or a changed WindowText colour.
    ~ApplicationLookGuard()
    {
        QApplication::setFont(font_);
        QApplication::setPalette(palette_);
    }

private:
    QFont font_;
    QPalette palette_;
};

TEST(LookTest, TextStylesScaleTheBodyFontAsTheDesignDoes)
{
    // The expected point size and weight of one style at a 13-point body font.
    struct Row {
        Style style;
        qreal size;
        QFont::Weight weight;
    };
    const Row rows[] = {
        { Style::largeTitle, 26, QFont::Normal },
        { Style::title, 22, QFont::Normal },
        { Style::title2, 17, QFont::Normal },
        { Style::title3, 15, QFont::Normal },
        { Style::headline, 13, QFont::DemiBold },
        { Style::subheadline, 11, QFont::Normal },
        { Style::body, 13, QFont::Normal },
        { Style::callout, 12, QFont::Normal },
        { Style::footnote, 10, QFont::Normal },
        { Style::caption, 10, QFont::Normal },
        { Style::caption2, 10, QFont::Normal },
    };
    // With a 13-point body, each expected size equals the style's design size. The family name is
    // only carried through to the result and is never resolved here.
    QFont body(QStringLiteral("Noto Sans CJK SC"));
    body.setPointSizeF(13);
    QFont smallBody = body;
    // 9.75 is 13 × 0.75, so each style must come out at three quarters of its row: largeTitle 26 →
    // 19.5, caption 10 → 7.5.
    smallBody.setPointSizeF(9.75);
    for (const Row& row : rows) {
        // Tags failures with the enum's integer value, because a failure inside the loop would
        // otherwise not say which style it was.
        SCOPED_TRACE(static_cast<int>(row.style));
        const QFont font = Look::font(row.style, Look::weight(row.style), body);
        EXPECT_DOUBLE_EQ(font.pointSizeF(), row.size);
        EXPECT_EQ(font.weight(), row.weight);
        EXPECT_EQ(font.family(), body.family());
        // A smaller system font shrinks every style in proportion.
        EXPECT_DOUBLE_EQ(Look::font(row.style, Look::weight(row.style), smallBody).pointSizeF(), row.size * 0.75);
    }
}

// A body font set with setPixelSize keeps its size in pixels and scales by the same ratios as in
// points: 13 px gives largeTitle 26 px and caption 10 px.
TEST(LookTest, AFontSizedInPixelsScalesInPixels)
{
    QFont body;
    body.setPixelSize(13);
    EXPECT_EQ(Look::font(Style::largeTitle, QFont::Bold, body).pixelSize(), 26);
    EXPECT_EQ(Look::font(Style::largeTitle, QFont::Bold, body).weight(), QFont::Bold);
    EXPECT_EQ(Look::font(Style::caption, QFont::Normal, body).pixelSize(), 10);
}

TEST(LookTest, StylesFollowTheApplicationFont)
{
    ApplicationLookGuard guard;
    QFont body = QApplication::font();
    body.setPointSizeF(10);
    QApplication::setFont(body);
    // With a 10-point application font, title2 comes out at 10 × 17 / 13 ≈ 13.08 points. This
    // overload takes no body font, so the expectation follows QApplication::font().
    EXPECT_DOUBLE_EQ(Look::font(Style::title2).pointSizeF(), 10 * 17.0 / 13.0);
    EXPECT_EQ(Look::font(Style::title2, QFont::Bold).weight(), QFont::Bold);
}

TEST(LookTest, TheMonospacedFaceIsSizedAgainstTheApplicationFont)
{
    ApplicationLookGuard guard;
    QFont body = QApplication::font();
    body.setPointSizeF(10);
    QApplication::setFont(body);
    // Monospaced sizes are also design sizes measured against a 13-point body. At a 10-point
    // application font, 9 gives 9 × 10 / 13 ≈ 6.92, and 13 gives exactly the body's 10.
    const QFont limit = Look::monospacedFont(9, QFont::Medium);
    EXPECT_DOUBLE_EQ(limit.pointSizeF(), 10 * 9.0 / 13.0);
    EXPECT_EQ(limit.weight(), QFont::Medium);
    EXPECT_DOUBLE_EQ(Look::monospacedFont(13, QFont::Normal).pointSizeF(), 10);
}

TEST(LookTest, NamedColours)
{
    ApplicationLookGuard guard;
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::WindowText, QColor(20, 30, 40));
    QApplication::setPalette(palette);

    EXPECT_EQ(Look::accent(), QColor(0, 122, 255));
    // The opacity argument keeps the text colour's channels and sets only the alpha. The 0.005
    // tolerance allows for rounding of the stored alpha.
    const QColor faint = Look::primary(0.045);
    EXPECT_EQ(faint.rgb(), QColor(20, 30, 40).rgb());
    EXPECT_NEAR(faint.alphaF(), 0.045, 0.005);
    EXPECT_EQ(Look::primary(), QColor(20, 30, 40));
    // Secondary text and the separator are the text colour, fainter.
    EXPECT_EQ(Look::secondaryText().rgb(), QColor(20, 30, 40).rgb());
    EXPECT_LT(Look::secondaryText().alphaF(), 1.0);
    EXPECT_LT(Look::separator().alphaF(), Look::secondaryText().alphaF());
    // Orange, red and green are told apart by their strongest channel.
    EXPECT_GT(Look::orange().red(), Look::orange().blue());
    EXPECT_GT(Look::red().red(), Look::red().green());
    EXPECT_GT(Look::green().green(), Look::green().red());
}

TEST(LookTest, NamedColoursTakeTheirOpacityFromTheirOwnAlpha)
{
    ApplicationLookGuard guard;
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::WindowText, QColor(20, 30, 40));
    QApplication::setPalette(palette);

    for (const NamedColor color : { NamedColor::green, NamedColor::purple, NamedColor::teal, NamedColor::blue,
             NamedColor::orange, NamedColor::red, NamedColor::yellow, NamedColor::secondary, NamedColor::quaternary }) {
        SCOPED_TRACE(static_cast<int>(color));
        const QColor full = Look::color(color);
        // The requested opacity multiplies the colour's own alpha instead of replacing it. So a
        // secondary colour at 0.22 ends up fainter than blue at 0.22. The 0.01 tolerance covers
        // rounding.
        const QColor faint = Look::color(color, 0.22);
        EXPECT_EQ(faint.rgb(), full.rgb());
        EXPECT_NEAR(faint.alphaF(), full.alphaF() * 0.22, 0.01);
        EXPECT_EQ(Look::color(color, 0).alpha(), 0);
    }
    // The hierarchical styles are ever fainter shades of the text colour;
    // the platform's quaternary label is about a tenth of it.
    const NamedColor levels[]
        = { NamedColor::primary, NamedColor::secondary, NamedColor::tertiary, NamedColor::quaternary };
    // Each level keeps the text colour's channels and must be strictly fainter than the level
    // before it.
    for (std::size_t level = 0; level < std::size(levels); ++level) {
        EXPECT_EQ(Look::color(levels[level]).rgb(), QColor(20, 30, 40).rgb());
        if (level > 0) {
            EXPECT_GT(Look::color(levels[level - 1]).alphaF(), Look::color(levels[level]).alphaF());
        }
    }
    EXPECT_NEAR(Look::color(NamedColor::quaternary).alphaF(), 0.1, 0.005);
    EXPECT_EQ(Look::color(NamedColor::accent), Look::accent());
    EXPECT_EQ(Look::color(NamedColor::blue), QColor(0, 122, 255));
}

TEST(LookTest, StyleSheetColoursKeepTheirOpacity)
{
    // css writes the alpha as a fraction with three decimals, so a transparent colour still reads
    // 0.000 and 0.14 reads 0.140.
    EXPECT_EQ(Look::css(QColor(0, 122, 255, 0)), QStringLiteral("rgba(0, 122, 255, 0.000)"));
    QColor tint(0, 122, 255);
    tint.setAlphaF(0.14f);
    EXPECT_EQ(Look::css(tint), QStringLiteral("rgba(0, 122, 255, 0.140)"));
}

TEST(LookTest, TheApplicationLookPutsAChineseFontFirstAndKeepsTheSize)
{
    ApplicationLookGuard guard;
    QFont system = QApplication::font();
    system.setFamilies({ QStringLiteral("DejaVu Sans") });
    system.setPointSizeF(11);
    QApplication::setFont(system);

    // Called twice to show the call can be repeated. The second call must not add the family again
    // or change the size, so the list still holds exactly two families at 11 points.
    Look::applyApplicationLook(*qApp);
    Look::applyApplicationLook(*qApp);

    const QFont font = QApplication::font();
    EXPECT_EQ(font.families(), (QStringList { QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans") }));
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 11);
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), Look::accent());
    // The family is installed, so the Chinese texts are drawn in it.
    EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Noto Sans CJK SC"));
    const QFontMetrics metrics(font);
    // Each character must have a glyph in the resolved font. A failure prints the character's code
    // point.
    for (const QChar character : QString::fromUtf8("实时转写历史复盘")) {
        EXPECT_TRUE(metrics.inFont(character)) << static_cast<int>(character.unicode());
    }
}

} // namespace look_tests
