/*
 * Supplies the first-run privacy setup's fixed texts and its single rule: completing follows the
 * workplace-permission checkbox. Every text is built anew on each call. points() returns the list
 * in display order. completeClicked() applies the same test as isCompleteEnabled(), so the
 * button's enabled state and the effect of its click cannot disagree.
 */
#include "Corvale/shell/PrivacySetupModel.h"

namespace Corvale {

namespace {

// Both literals are decoded as UTF-8, so the Chinese text and the symbol name become QStrings in
// the same way.
PrivacySetupPoint point(const char* text, const char* icon)
{
    return { .text = QString::fromUtf8(text), .icon = QString::fromUtf8(icon) };
}

} // namespace

QString PrivacySetupModel::title()
{
    return QString::fromUtf8("开始前，了解Corvale如何使用语音");
}

QString PrivacySetupModel::subtitle()
{
    return QString::fromUtf8("把你说的英语转成文字，再从中找出可以改进的地方，生成例句供你练习。");
}

std::vector<PrivacySetupPoint> PrivacySetupModel::points()
{
    return {
        point("使用电脑当前的默认麦克风", "mic"),
        point("不直接读取电脑播放的声音", "speaker.slash"),
        point("在这台电脑上转写，不上传录音", "laptopcomputer"),
        point("不保存录音文件，可随时暂停转写", "pause.circle"),
        point("文字加密保存在本机，超过 7 天后清理", "lock"),
        point("复盘和收藏会一直保留，直到你主动删除", "archivebox"),
    };
}

QString PrivacySetupModel::caution()
{
    return QString::fromUtf8(
        "麦克风也可能录到周围的人或扬声器声音。涉及密码、支付信息、患者资料，或你无权处理的公司及客户机密时，"
        "请先暂停。使用云端 AI 前，我们会另行征求你的允许。");
}

// With no reason, local saving works and no notice is shown. With a reason, the fixed prefix is
// followed by the coordinator's reason verbatim.
std::optional<QString> PrivacySetupModel::localSavingNotice(const std::optional<QString>& localSavingUnavailableReason)
{
    if (!localSavingUnavailableReason) {
        return std::nullopt;
    }
    return QStringLiteral("目前无法在这台电脑上加密保存文字：") + *localSavingUnavailableReason;
}

QString PrivacySetupModel::confirmationLabel()
{
    return QString::fromUtf8("我确认会遵守公司及客户的要求，在需要时事先告知并取得对话参与者的同意，不秘密监听他人，"
                             "也不录入我无权处理的保密内容。");
}

QString PrivacySetupModel::legalButtonTitle()
{
    return QString::fromUtf8("隐私与使用条款…");
}

QString PrivacySetupModel::completeButtonTitle()
{
    return QString::fromUtf8("完成设置");
}

// The checkbox alone decides; no other state is consulted.
bool PrivacySetupModel::isCompleteEnabled(bool workplacePermissionConfirmed) noexcept
{
    return workplacePermissionConfirmed;
}

// The rule is checked again at click time. An unconfirmed checkbox yields nothing, so a click
// reaching a disabled button does not complete the setup.
PrivacySetupModel::Effect PrivacySetupModel::completeClicked(bool workplacePermissionConfirmed) noexcept
{
    return isCompleteEnabled(workplacePermissionConfirmed) ? Effect::completePrivacySetup : Effect::nothing;
}

} // namespace Corvale
