/*
 * Checks the fixed texts of the privacy setup page, that completing it is possible only once the
 * confirmation box is ticked, and that the local saving notice appears only when a reason is
 * given. Each function checked is a static member of PrivacySetupModel, so every test calls it
 * directly without an instance.
 */
#include "Corvale/shell/PrivacySetupModel.h"

#include <gtest/gtest.h>

namespace privacy_setup_model_tests {

using Corvale::PrivacySetupModel;
using Corvale::PrivacySetupPoint;
using Effect = PrivacySetupModel::Effect;

// Designated initialisers must follow the declaration order of PrivacySetupPoint, text before
// icon.
PrivacySetupPoint privacyPoint(const char* text, const char* icon)
{
    return { .text = QString::fromUtf8(text), .icon = QString::fromUtf8(icon) };
}

TEST(PrivacySetupModelTest, TextsNameTheComputerNotTheMac)
{
    EXPECT_EQ(PrivacySetupModel::title(), QString::fromUtf8("开始前，了解Corvale如何使用语音"));
    EXPECT_EQ(PrivacySetupModel::subtitle(),
        QString::fromUtf8("把你说的英语转成文字，再从中找出可以改进的地方，生成例句供你练习。"));
    const std::vector<PrivacySetupPoint> expected {
        privacyPoint("使用电脑当前的默认麦克风", "mic"),
        privacyPoint("不直接读取电脑播放的声音", "speaker.slash"),
        privacyPoint("在这台电脑上转写，不上传录音", "laptopcomputer"),
        privacyPoint("不保存录音文件，可随时暂停转写", "pause.circle"),
        privacyPoint("文字加密保存在本机，超过 7 天后清理", "lock"),
        privacyPoint("复盘和收藏会一直保留，直到你主动删除", "archivebox"),
    };
    // The whole vector is compared, so the count of six points, their order and each icon name all
    // matter.
    EXPECT_EQ(PrivacySetupModel::points(), expected);
    EXPECT_EQ(PrivacySetupModel::caution(),
        QString::fromUtf8(
            "麦克风也可能录到周围的人或扬声器声音。涉及密码、支付信息、患者资料，或你无权处理的公司及客户机密时，"
            "请先暂停。使用云端 AI 前，我们会另行征求你的允许。"));
    EXPECT_EQ(PrivacySetupModel::confirmationLabel(),
        QString::fromUtf8("我确认会遵守公司及客户的要求，在需要时事先告知并取得对话参与者的同意，不秘密监听他人，"
                          "也不录入我无权处理的保密内容。"));
    EXPECT_EQ(PrivacySetupModel::legalButtonTitle(), QString::fromUtf8("隐私与使用条款…"));
    EXPECT_EQ(PrivacySetupModel::completeButtonTitle(), QString::fromUtf8("完成设置"));
}

TEST(PrivacySetupModelTest, CompletingFollowsTheCheckbox)
{
    struct Case {
        bool confirmed;
        bool enabled;
        Effect effect;
    };
    // Both box states are listed, and the enabled flag and the click's effect are checked
    // together, so the button's state and the click's result stay consistent.
    const Case cases[] = {
        // Before the box is ticked a click must not complete the setup.
        { false, false, Effect::nothing },
        { true, true, Effect::completePrivacySetup },
    };
    for (const auto& c : cases) {
        // Streaming c.confirmed shows which case failed.
        EXPECT_EQ(PrivacySetupModel::isCompleteEnabled(c.confirmed), c.enabled) << c.confirmed;
        EXPECT_EQ(PrivacySetupModel::completeClicked(c.confirmed), c.effect) << c.confirmed;
    }
}

TEST(PrivacySetupModelTest, TheLocalSavingNoticeStandsOnlyWhileTextCannotBeSaved)
{
    // With no reason there is no notice. With a reason, the reason is appended verbatim after a
    // fixed prefix ending in a colon.
    EXPECT_EQ(PrivacySetupModel::localSavingNotice(std::nullopt), std::nullopt);
    EXPECT_EQ(PrivacySetupModel::localSavingNotice(QString::fromUtf8("请在系统的密钥环中创建或解锁“登录”密钥环。")),
        QString::fromUtf8("目前无法在这台电脑上加密保存文字：请在系统的密钥环中创建或解锁“登录”密钥环。"));
}

} // namespace privacy_setup_model_tests
