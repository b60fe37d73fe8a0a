/*
 * Tests two pure mappings from MenuBarInputs. MenuBarPrimaryAction picks what a click on the
 * status item does and whether finish-and-review also starts a finish. MenuBarStatusIcon builds
 * the symbol, accessibility text and tool tip. Both map absent inputs to doing nothing.
 */
#include "Corvale/shell/MenuBarPrimaryAction.h"
#include "Corvale/shell/MenuBarStatusIcon.h"

#include <gtest/gtest.h>

namespace menu_bar_primary_action_tests {

using Corvale::MenuBarInputs;
using Corvale::MenuBarPrimaryAction;
using Corvale::MenuBarStatusIcon;
using Corvale::WorkdayState;
using Kind = MenuBarPrimaryAction::Kind;

TEST(MenuBarPrimaryActionTest, FollowsTheWorkdayStateAndTheLocalDataAccess)
{
    struct Case {
        WorkdayState state;
        Kind accessible;
        Kind inaccessible;
    };
    // With local data accessible the action follows the state. Without access, every state opens
    // the account page except capturing.
    const Case cases[] = {
        { WorkdayState::setupRequired, Kind::openWorkday, Kind::openAccount },
        { WorkdayState::ready, Kind::start, Kind::openAccount },
        // A running capture is paused even when the data now belongs to another account.
        { WorkdayState::capturing, Kind::pause, Kind::pause },
        { WorkdayState::paused, Kind::resume, Kind::openAccount },
        { WorkdayState::selectingTurns, Kind::openWorkday, Kind::openAccount },
        { WorkdayState::finishing, Kind::openWorkday, Kind::openAccount },
        { WorkdayState::completed, Kind::openWorkday, Kind::openAccount },
    };
    for (const auto& c : cases) {
        // Unnamed fields keep their defaults, so only the state and the access vary between the
        // two checks.
        MenuBarInputs inputs { .workdayState = c.state, .localDataAccessible = true };
        EXPECT_EQ(MenuBarPrimaryAction::of(inputs), c.accessible) << static_cast<int>(c.state);
        inputs.localDataAccessible = false;
        EXPECT_EQ(MenuBarPrimaryAction::of(inputs), c.inaccessible) << static_cast<int>(c.state);
    }
}

TEST(MenuBarPrimaryActionTest, StartsEvenWhileAStartIsPreparedOrCannotStart)
{
    // The coordinator refuses a start that does not fit; the click still asks.
    const MenuBarInputs inputs {
        .workdayState = WorkdayState::ready, .canStart = false, .isPreparingCapture = true, .localDataAccessible = true
    };
    // Neither canStart false nor a start being prepared changes the answer.
    EXPECT_EQ(MenuBarPrimaryAction::of(inputs), Kind::start);
}

TEST(MenuBarPrimaryActionTest, DoesNothingWithoutACoordinator)
{
    EXPECT_EQ(MenuBarPrimaryAction::of(std::nullopt), Kind::nothing);
    // Without inputs, finish-and-review starts no finish.
    EXPECT_FALSE(MenuBarPrimaryAction::finishAndReviewStartsFinish(std::nullopt));
}

TEST(MenuBarPrimaryActionTest, FinishesFromTheMenuOnlyWithAccessibleLocalData)
{
    MenuBarInputs inputs { .workdayState = WorkdayState::capturing, .localDataAccessible = true };
    // Access decides alone here: the same capturing state starts a finish only while the local
    // data is accessible.
    EXPECT_TRUE(MenuBarPrimaryAction::finishAndReviewStartsFinish(inputs));
    inputs.localDataAccessible = false;
    EXPECT_FALSE(MenuBarPrimaryAction::finishAndReviewStartsFinish(inputs));
}

TEST(MenuBarStatusIconTest, DescribesEachWorkdayState)
{
    struct Case {
        WorkdayState state;
        const char* symbol;
        const char* statusText;
        const char* description;
    };
    // The symbol is copied from inputs.menuBarSymbol rather than derived from the state. Finishing
    // passes a filled symbol yet keeps the shared description. Only capturing and paused get
    // descriptions of their own.
    const Case cases[] = {
        { WorkdayState::setupRequired, "waveform.circle", "需要完成隐私设置", "Corvale，点击开始转写或打开主窗口" },
        { WorkdayState::ready, "waveform.circle", "可以开始实时转写", "Corvale，点击开始转写或打开主窗口" },
        { WorkdayState::capturing, "waveform.circle.fill", "正在处理所选麦克风", "Corvale正在转写，点击暂停" },
        { WorkdayState::paused, "pause.circle.fill", "实时转写已暂停", "Corvale已暂停，点击继续" },
        { WorkdayState::selectingTurns, "waveform.circle", "选择要用于复盘的转写",
            "Corvale，点击开始转写或打开主窗口" },
        { WorkdayState::finishing, "waveform.circle.fill", "正在完成最后一段转写",
            "Corvale，点击开始转写或打开主窗口" },
        { WorkdayState::completed, "waveform.circle", "本次复盘已准备好", "Corvale，点击开始转写或打开主窗口" },
    };
    for (const auto& c : cases) {
        const MenuBarInputs inputs {
            .workdayState = c.state,
            .statusText = QString::fromUtf8(c.statusText),
            .menuBarSymbol = QString::fromUtf8(c.symbol),
        };
        // The tool tip is the product name and a separator followed by the status text passed in.
        const MenuBarStatusIcon expected {
            .symbolName = QString::fromUtf8(c.symbol),
            .accessibilityDescription = QString::fromUtf8(c.description),
            .toolTip = QString::fromUtf8("Corvale \xC2\xB7 ") + QString::fromUtf8(c.statusText),
        };
        EXPECT_EQ(MenuBarStatusIcon::from(inputs), expected) << static_cast<int>(c.state);
    }
}

TEST(MenuBarStatusIconTest, LeavesTheButtonAloneWithoutACoordinator)
{
    // No inputs means no icon at all, so the status button is left as it is.
    EXPECT_EQ(MenuBarStatusIcon::from(std::nullopt), std::nullopt);
}

} // namespace menu_bar_primary_action_tests
