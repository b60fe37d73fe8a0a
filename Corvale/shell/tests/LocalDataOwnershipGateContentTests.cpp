/*
 * Checks the pure mapping from an ownership status, the sign-in state, the account identity and
 * pending messages to the gate's title, body, buttons, note and account line. Content::of takes an
 * aggregate input built with designated initializers, so unset fields keep their defaults. The
 * tests rely on this: a status alone means not signed in, with no e-mail, ID or messages. Button
 * titles and the clear-confirmation texts are static and independent of the input.
 */
#include "Corvale/shell/LocalDataOwnershipGateContent.h"

#include <gtest/gtest.h>

namespace local_data_ownership_gate_content_tests {

using Corvale::LocalDataAccessStatus;
using Content = Corvale::LocalDataOwnershipGateContent;
using Button = Content::Button;

// Turns a UTF-8 literal into a QString, so the case tables can hold plain char pointers for their
// texts.
QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

TEST(LocalDataOwnershipGateContent, TitlesAndBodiesByStatus)
{
    struct Case {
        LocalDataAccessStatus status;
        const char* title;
        const char* body;
    };
    // Only the allowed status has an empty body. Every case here is signed in, so only the status
    // varies.
    const Case cases[] = {
        { LocalDataAccessStatus::allowed, "本机资料已就绪", "" },
        { LocalDataAccessStatus::needsClaim, "确认本机资料归属",
            "这台电脑已有转写或复盘。确认后，它们只会在当前账号登录时显示；资料仍留在本机，不会上传。"
            "请先确认已登录你要使用的账号。" },
        { LocalDataAccessStatus::differentAccount, "此电脑的资料属于另一个账号",
            "本机资料属于其他账号。你可以清除本机资料后进入当前账号，或换回原账号登录。云端保存的资料不受影响。" },
        { LocalDataAccessStatus::unavailable, "暂时无法打开本机资料",
            "账号或本机加密资料暂时无法核实。为保护已有内容，暂不显示资料，也不会自动迁移或删除。" },
    };
    for (const Case& c : cases) {
        const Content content = Content::of({ .status = c.status, .signedIn = true });
        EXPECT_EQ(content.title, text(c.title));
        EXPECT_EQ(content.body, text(c.body)) << c.title;
    }
}

TEST(LocalDataOwnershipGateContent, ButtonsByStatusAndSignIn)
{
    struct Case {
        const char* name;
        LocalDataAccessStatus status;
        bool signedIn;
        std::vector<Button> buttons;
    };
    // Clearing needs a signed-in account, so each signed-out case drops the clear button. An
    // unavailable status offers only switchAccount, whether signed in or not.
    const Case cases[] = {
        { "allowed", LocalDataAccessStatus::allowed, true, {} },
        { "needs a claim", LocalDataAccessStatus::needsClaim, true, { Button::claim, Button::clear } },
        // Clearing fails without a signed-in account: it is not offered
        // rather than failing again and again; confirming the sign-in is.
        { "needs a claim, nobody signed in", LocalDataAccessStatus::needsClaim, false, { Button::retry } },
        { "another account's", LocalDataAccessStatus::differentAccount, true,
            { Button::clear, Button::switchAccount } },
        { "another account's, nobody signed in", LocalDataAccessStatus::differentAccount, false,
            { Button::switchAccount } },
        { "unavailable", LocalDataAccessStatus::unavailable, true, { Button::switchAccount } },
        { "unavailable, nobody signed in", LocalDataAccessStatus::unavailable, false, { Button::switchAccount } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Content::of({ .status = c.status, .signedIn = c.signedIn }).buttons, c.buttons) << c.name;
    }
    EXPECT_EQ(Content::buttonTitle(Button::claim), text("确认用于当前账号"));
    EXPECT_EQ(Content::buttonTitle(Button::clear), text("清除本机资料并进入"));
    EXPECT_EQ(Content::buttonTitle(Button::switchAccount), text("换个账号登录"));
    EXPECT_EQ(Content::buttonTitle(Button::retry), text("重试"));
}

// Offline at launch the saved sign-in stays unconfirmed: the gate must still
// say what happens next rather than stand there empty.
TEST(LocalDataOwnershipGateContent, AClaimWaitingForASignInSaysWhatTheUserCanDo)
{
    // Runs all four statuses against both sign-in states, 8 combinations in all, so each rule
    // below is checked for every input.
    for (const LocalDataAccessStatus status : { LocalDataAccessStatus::allowed, LocalDataAccessStatus::needsClaim,
             LocalDataAccessStatus::differentAccount, LocalDataAccessStatus::unavailable }) {
        for (const bool signedIn : { false, true }) {
            const Content content = Content::of({ .status = status, .signedIn = signedIn });
            // The note appears only in the one combination where a claim is needed but no sign-in
            // is confirmed.
            const bool waiting = status == LocalDataAccessStatus::needsClaim && !signedIn;
            EXPECT_EQ(content.note.has_value(), waiting) << int(status) << signedIn;
            // Every status except allowed offers at least one button, so a closed gate never
            // leaves the user without an action.
            EXPECT_EQ(content.buttons.empty(), status == LocalDataAccessStatus::allowed)
                << "only an open gate offers nothing: " << int(status) << signedIn;
        }
    }
    // Only the status is set here, so signedIn takes its default. The note shown proves that
    // default is false.
    EXPECT_EQ(Content::of({ .status = LocalDataAccessStatus::needsClaim }).note,
        text("登录状态还没有确认，暂时不能确认归属。网络恢复后会自动重试，也可以点“重试”。"));
}

TEST(LocalDataOwnershipGateContent, TheAccountLinePrefersTheVerifiedEmailAndShowsOnlyForAClaim)
{
    // This lambda always signs in, so only the status and the two identity fields vary.
    const auto line = [](LocalDataAccessStatus status, std::optional<QString> email, std::optional<QString> id) {
        return Content::of({ .status = status, .signedIn = true, .verifiedEmail = email, .accountID = id }).accountLine;
    };
    const auto claim = LocalDataAccessStatus::needsClaim;
    // The verified e-mail wins when both are present, and the account ID is used only without one.
    // With neither, there is no line at all.
    EXPECT_EQ(line(claim, text("a@example.com"), text("user_1")), text("当前账号：a@example.com"));
    EXPECT_EQ(line(claim, std::nullopt, text("user_1")), text("当前账号：user_1"));
    EXPECT_EQ(line(claim, text("a@example.com"), std::nullopt), text("当前账号：a@example.com"));
    EXPECT_EQ(line(claim, std::nullopt, std::nullopt), std::nullopt);
    // Statuses other than needsClaim show no account line, even when both identity fields are
    // known.
    EXPECT_EQ(line(LocalDataAccessStatus::differentAccount, text("a@example.com"), text("user_1")), std::nullopt);
    EXPECT_EQ(line(LocalDataAccessStatus::unavailable, text("a@example.com"), text("user_1")), std::nullopt);
}

TEST(LocalDataOwnershipGateContent, MessagesShowOnlyWhenThereAreAny)
{
    // Messages that are not set stay nullopt, so the gate shows no empty message or error row.
    const Content quiet = Content::of({ .status = LocalDataAccessStatus::unavailable });
    EXPECT_EQ(quiet.message, std::nullopt);
    EXPECT_EQ(quiet.clearError, std::nullopt);
    // A message and a clear error that are given pass through to the content unchanged.
    const Content both = Content::of({ .status = LocalDataAccessStatus::differentAccount,
        .signedIn = true,
        .message = text("无法确认本机资料属于哪个账号。"),
        .clearError = Content::clearFailedMessage() });
    EXPECT_EQ(both.message, text("无法确认本机资料属于哪个账号。"));
    EXPECT_EQ(both.clearError, text("未能清除本机资料，请重试。"));
}

TEST(LocalDataOwnershipGateContent, TheClearConfirmation)
{
    EXPECT_EQ(Content::clearConfirmationTitle(), text("清除这台电脑的资料？"));
    // Only the start and end of the confirmation message are pinned, so the text between them can
    // change without failing this test.
    EXPECT_TRUE(
        Content::clearConfirmationMessage().startsWith(text("本机转写、复盘、收藏和个性化规则会被清除，无法恢复。")));
    EXPECT_TRUE(Content::clearConfirmationMessage().endsWith(text("清除后将进入当前登录的账号。")));
    EXPECT_EQ(Content::clearConfirmationCancelTitle(), text("取消"));
    EXPECT_EQ(Content::clearConfirmationConfirmTitle(), text("清除并进入"));
}

} // namespace local_data_ownership_gate_content_tests
