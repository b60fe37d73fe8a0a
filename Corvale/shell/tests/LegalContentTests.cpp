/*
 * Pins the exact wording and order of the legal notice, the cloud consent sheet and the
 * cloud-service card, and checks how third-party licence files are read from a resource folder.
 * The notice is an ordered list of elements, and each element's kind decides how it is shown.
 * Backend mode inserts one extra section right after the cloud section and rewrites that section's
 * body. The card's rows switch with the mode and with whether a backend address is known. The
 * licence tests go from the fixed list of document names to the store, which returns text only for
 * a readable, non-empty UTF-8 file.
 */
#include "Corvale/shell/CloudConsentContent.h"
#include "Corvale/shell/CloudServiceDetails.h"
#include "Corvale/shell/LegalContacts.h"
#include "Corvale/shell/LegalNoticeContent.h"
#include "Corvale/shell/ThirdPartyLicenseDocument.h"
#include "Corvale/shell/ThirdPartyLicenseStore.h"

#include "Platform/testing/ScratchDirectory.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <fstream>

namespace legal_content_tests {

using Corvale::CloudConsentContent;
using Corvale::CloudServiceDetails;
using Corvale::LegalNoticeContent;
using Corvale::LegalNoticeElement;
using Corvale::ThirdPartyLicenseDocument;
using Corvale::ThirdPartyLicenseStore;
using Kind = LegalNoticeElement::Kind;

// Reduces elements to their headings so a whole sequence compares in one assertion. The
// service-details card has no heading of its own, so it appears as "[card]" to keep its position
// visible in the expected lists.
QStringList headingsOf(const std::vector<LegalNoticeElement>& elements)
{
    QStringList headings;
    for (const LegalNoticeElement& element : elements) {
        headings << (element.kind == Kind::cloudServiceDetails ? QStringLiteral("[card]") : element.heading);
    }
    return headings;
}

// Returns the body of the first element with that heading, or an empty string when none matches. A
// missing section therefore fails the comparison instead of crashing the test.
QString bodyOf(const std::vector<LegalNoticeElement>& elements, const QString& heading)
{
    for (const LegalNoticeElement& element : elements) {
        if (element.heading == heading) {
            return element.body;
        }
    }
    return {};
}

// The version line must carry both the notice version and the account-terms date, joined by a
// middle dot.
TEST(LegalNoticeContent, TheVersionLineJoinsTheTwoConstants)
{
    EXPECT_EQ(LegalNoticeContent::versionLine(), QStringLiteral("声明版本 v4 · 账号条款 2026-10-05"));
    EXPECT_EQ(LegalNoticeContent::title(), QStringLiteral("隐私与使用条款"));
}

TEST(LegalNoticeContent, TheBackendSectionFollowsTheCloudSectionOnlyInBackendMode)
{
    // These are the sections shared by both modes, up to and including the cloud section. When the
    // backend section is present, it must sit between these and the rest.
    const QStringList common { QStringLiteral("运营与联系"), QStringLiteral("允许的使用方式"),
        QStringLiteral("请勿录入的内容"), QStringLiteral("麦克风与本机处理"), QStringLiteral("云端分析是可选的") };
    const QStringList rest { QStringLiteral("账号与安全信息"), QStringLiteral("多设备复盘同步"),
        QStringLiteral("OpenAI 如何处理文本"), QStringLiteral("境外处理"), QStringLiteral("[card]"),
        QStringLiteral("本机保存与删除"), QStringLiteral("注销账号"), QStringLiteral("你的选择"),
        QStringLiteral("隐私请求"), QStringLiteral("加拿大隐私专员办公室投诉渠道"), QStringLiteral("建议的局限"),
        QStringLiteral("联系支持"), QStringLiteral("第三方软件与模型"), QStringLiteral("查看第三方许可与来源…") };
    // With backend mode off, the list is exactly common then rest, 5 + 14 = 19 entries. With it
    // on, the one backend heading makes 20.
    EXPECT_EQ(headingsOf(LegalNoticeContent::elements(false)), common + rest);
    EXPECT_EQ(headingsOf(LegalNoticeContent::elements(true)),
        common + QStringList { QStringLiteral("当前后端处理方式") } + rest);
}

TEST(LegalNoticeContent, TheCloudSectionSaysWhereTheTextGoesInEachMode)
{
    EXPECT_EQ(bodyOf(LegalNoticeContent::elements(false), QStringLiteral("云端分析是可选的")),
        QStringLiteral(
            "只有你主动允许后，Corvale才会将筛选出的文字、分析指令和按问题类型汇总的偏好权重，通过 HTTPS 发送给 OpenAI "
            "API，生成建议和例句。不发送原始录音；较短的对话可能全部被选中。自动过滤主要覆盖邮箱、网址、电话号码和部分"
            "密钥，可能遗漏姓名、公司名或商业机密。请只提交你有权交给该服务商处理的内容。关闭云端后仍可使用本机转写和本"
            "机初步分析。"));
    const auto backend = LegalNoticeContent::elements(true);
    EXPECT_EQ(bodyOf(backend, QStringLiteral("云端分析是可选的")),
        QStringLiteral(
            "只有你主动允许并开始复盘后，本次复盘选中的文字才会经过自动敏感信息过滤，通过 HTTPS "
            "发给Corvale后端，再转交 OpenAI "
            "生成建议和例句。不上传录音；发送内容受段数和文字量限制，较短的对话可能全部被选中。自动过滤可能遗漏姓名、公"
            "司名或商业机密，请只提交你有权交给这些服务处理的内容。关闭云端后仍可使用本机转写和本机初步分析。"));
    const QString backendBody = bodyOf(backend, QStringLiteral("当前后端处理方式"));
    // Only the start and end of the backend section are pinned here;
    // EveryElementSaysWhatTheTermsSay checks the full text. The body is printed on failure,
    // because a failed prefix check otherwise shows no text.
    EXPECT_TRUE(backendBody.startsWith(
        QStringLiteral("本模式将经过自动敏感信息过滤的文字发送到运行于 Cloudflare 的Corvale后端，再转交 OpenAI "
                       "分析。临时文字与结果加密保存；任务结束清理输入，云端结果在 24 "
                       "小时后不可取回，后台再清理密文。备份不等于同时物理删除。")))
        << backendBody.toStdString();
    EXPECT_TRUE(backendBody.endsWith(QStringLiteral("本机复盘保存后可离线学习。")));
}

TEST(LegalNoticeContent, TextsAreTheTermsWithTheLinuxPlatformWords)
{
    // Direct mode is enough here, since these sections read the same in both modes. Only the cloud
    // and backend sections differ between the modes.
    const auto elements = LegalNoticeContent::elements(false);
    EXPECT_EQ(bodyOf(elements, QStringLiteral("麦克风与本机处理")),
        QStringLiteral(
            "Corvale使用系统当前默认麦克风，不直接读取系统播放音频。麦克风仍可能拾取身边的人、扬声器声音，或虚拟输入混"
            "入的声音；应用不能保证只识别你的声音。耳机有助于减少串音，但不能替代必要的同意。输入设备变化时，当前版本会"
            "暂停，并要求确认后继续。原始音频只用于本机临时处理，不写入录音文件、不上传。"));
    EXPECT_EQ(bodyOf(elements, QStringLiteral("允许的使用方式")),
        QStringLiteral("Corvale用于个人英语学习。仅在你有权转写的环境和对话中使用，并事先完成适用的告知、参与者同意，以"
                       "及雇主或客户要求的许可。不得秘密监听他人、绕过公司限制，或将本应用用于未经授权的员工监控。一次"
                       "确认不代表之后所有对话都已获得许可。"));
    EXPECT_EQ(bodyOf(elements, QStringLiteral("你的选择")),
        QStringLiteral("你可以随时暂停转写、关闭云端分析，或在设置中撤回使用确认。撤回不追溯撤销已经完成的处理，也不会"
                       "自动删除历史数据。我们保存声明版本、选择时间和 App "
                       "版本，不要求提供雇主名称或批准文件。数据用途或重要处理方式变化后，需要重新确认。"));
    EXPECT_TRUE(bodyOf(elements, QStringLiteral("注销账号"))
                    .contains(QStringLiteral("其他设备再次联网并确认账号已注销后，也会退出并清理对应资料。")));
    EXPECT_TRUE(bodyOf(elements, QStringLiteral("境外处理"))
                    .endsWith(QStringLiteral("我们仍负责合理选择和管理服务商，不能通过外包免除自身的隐私责任。")));
    // No body may contain the string "Mac". Each element is checked on its own so a failure
    // reports the offending heading.
    for (const LegalNoticeElement& element : elements) {
        EXPECT_FALSE(element.body.contains(QStringLiteral("Mac"))) << element.heading.toStdString();
    }
    // The operator section must be exactly three newline-separated lines: operator, postal address
    // and support contact, in that order. Their values come from LegalContacts and are only
    // prefix-checked here.
    const QStringList contact = bodyOf(elements, QStringLiteral("运营与联系")).split(QLatin1Char('\n'));
    ASSERT_EQ(contact.size(), 3);
    EXPECT_TRUE(contact[0].startsWith(QStringLiteral("运营公司：")));
    EXPECT_TRUE(contact[1].startsWith(QStringLiteral("联系地址：")));
    EXPECT_TRUE(contact[2].startsWith(QStringLiteral("使用问题及隐私请求：")));
}

// Pins kind, heading and body of every element, in order, for both modes. Adding, moving or
// rewording any section therefore fails here.
TEST(LegalNoticeContent, EveryElementSaysWhatTheTermsSay)
{
    struct Expected {
        Kind kind;
        QString heading;
        QString body;
    };
    const QString backendHeading = QStringLiteral("当前后端处理方式");
    const QString cloudHeading = QStringLiteral("云端分析是可选的");
    // This is the cloud-section body for direct mode. The loop below swaps it in for the backend
    // wording when it derives that mode's expectations.
    const QString directCloudBody = QStringLiteral(
        "只有你主动允许后，Corvale才会将筛选出的文字、分析指令和按问题类型汇总的偏好权重，通过 HTTPS 发送给 OpenAI "
        "API，生成建议和例句。不发送原始录音；较短的对话可能全部被选中。自动过滤主要覆盖邮箱、网址、电话号码和部分密钥"
        "，可能遗漏姓名、公司名或商业机密。请只提交你有权交给该服务商处理的内容。关闭云端后仍可使用本机转写和本机初步分"
        "析。");
    // In backend mode; the other mode drops the backend section and says
    // the direct connection's text under the cloud heading.
    const std::vector<Expected> backendElements {
        { Kind::section, QStringLiteral("运营与联系"),
            QStringLiteral("运营公司：") + Corvale::LegalContacts::operatorName() + QStringLiteral("\n联系地址：")
                + Corvale::LegalContacts::postalAddress() + QStringLiteral("\n使用问题及隐私请求：")
                + Corvale::LegalContacts::supportEmail() },
        { Kind::section, QStringLiteral("允许的使用方式"),
            QStringLiteral("Corvale用于个人英语学习。仅在你有权转写的环境和对话中使用，并事先完成适用的告知、参与者同意"
                           "，以及雇主或客户要求的许可。不得秘密监听他人、绕过公司限制，或将本应用用于未经授权的员工监"
                           "控。一次确认不代表之后所有对话都已获得许可。") },
        { Kind::section, QStringLiteral("请勿录入的内容"),
            QStringLiteral("不要录入你无权处理或披露的保密资料。请勿用于密码及访问密钥、支付卡信息、患者资料、涉密信息"
                           "或受特殊保密义务限制的对话。进入这些场景前请暂停。删除姓名并不代表商业机密已经被移除。") },
        { Kind::section, QStringLiteral("麦克风与本机处理"),
            QStringLiteral(
                "Corvale使用系统当前默认麦克风，不直接读取系统播放音频。麦克风仍可能拾取身边的人、扬声器声音，或虚拟输"
                "入混入的声音；应用不能保证只识别你的声音。耳机有助于减少串音，但不能替代必要的同意。输入设备变化时，当"
                "前版本会暂停，并要求确认后继续。原始音频只用于本机临时处理，不写入录音文件、不上传。") },
        { Kind::section, cloudHeading,
            QStringLiteral("只有你主动允许并开始复盘后，本次复盘选中的文字才会经过自动敏感信息过滤，通过 HTTPS "
                           "发给Corvale后端，再转交 OpenAI "
                           "生成建议和例句。不上传录音；发送内容受段数和文字量限制，较短的对话可能全部被选中。自动过滤"
                           "可能遗漏姓名、公司名或商业机密，请只提交你有权交给这些服务处理的内容。关闭云端后仍可使用本"
                           "机转写和本机初步分析。") },
        { Kind::section, backendHeading,
            QStringLiteral("本模式将经过自动敏感信息过滤的文字发送到运行于 Cloudflare 的Corvale后端，再转交 OpenAI "
                           "分析。临时文字与结果加密保存；任务结束清理输入，云端结果在 24 "
                           "小时后不可取回，后台再清理密文。备份不等于同时物理删除。账号及任务状态记录会为排查故障而保"
                           "留，不会随文字一起删除。本机复盘保存后可离线学习。") },
        { Kind::section, QStringLiteral("账号与安全信息"),
            QStringLiteral("邮箱用于登录和账号服务。登录及请求服务时，我们和基础设施服务商会处理 IP "
                           "地址、客户端信息、登录会话、请求时间和安全计数，用于维持登录、防止滥用及排查故障。部分防刷"
                           "标识用校验值代替原值，但仍按需保护，不视为完全匿名资料。") },
        { Kind::section, QStringLiteral("多设备复盘同步"),
            QStringLiteral(
                "服务开放后，你可以在账号页主动开启同步。已完成的复盘卡片、卡片引用原句、收藏和下次重点会另行加密保存到"
                "Corvale云端，供同一账号的设备读取。完整转写和音频不上传。它与上面 24 小时的 AI "
                "任务缓存不同；关闭同步只停止新的传输，不会自动删除已上传资料。注销账号会删除对应的云端复盘和收藏。") },
        { Kind::section, QStringLiteral("OpenAI 如何处理文本"),
            QStringLiteral(
                "是否用于训练、保存多久，以及缓存和数据处理地区等规则，请查询 OpenAI 官方文档，并结合所用模型及 API "
                "账户配置确认。Corvale不承诺云端零保留。文本可能在境外处理；关闭云端或删除本机数据，不能撤回已经发送的"
                "文本。") },
        { Kind::section, QStringLiteral("境外处理"),
            QStringLiteral(
                "账号信息、分析的文字和同步的资料可能在你所在的国家或地区以外处理，并可能依当地法律向法院、执法机关或其"
                "他主管机关披露。我们仍负责合理选择和管理服务商，不能通过外包免除自身的隐私责任。") },
        { Kind::cloudServiceDetails, {}, {} },
        { Kind::section, QStringLiteral("本机保存与删除"),
            QStringLiteral(
                "转写使用本机钥匙串中的密钥加密保存，超过 7 "
                "天的转写在应用读取或保存转写时清理。历史复盘、收藏及其引用原文加密保存至你主动删除；复盘可能包含未在首"
                "页展示的候选卡片。个性化规则和使用确认保存在本机。练习朗读在本机生成，音频缓存在内存中。取消勾选表示不"
                "参与本次复盘，不等于立即删除全部本地副本。设置中可删除今天的数据，或删除本机转写、复盘历史、收藏、个性"
                "化规则和诊断日志；账号归属标记及云端任务恢复记录不在这一删除范围，账号和云端内容也不会因此删除。用户自"
                "行导出的文件、剪贴板和系统备份不由这些按钮清除。") },
        { Kind::section, QStringLiteral("注销账号"),
            QStringLiteral("提交注销后会立即退出登录，并清除这台电脑上属于该账号的转写、复盘和收藏，不会删除其他账号的"
                           "资料或已导出的文件。其他设备再次联网并确认账号已注销后，也会退出并清理对应资料。后端删除该"
                           "账号的云端复盘和收藏后，会通过邮件发送完成通知。必要的安全记录会依适用政策保留。") },
        { Kind::section, QStringLiteral("你的选择"),
            QStringLiteral("你可以随时暂停转写、关闭云端分析，或在设置中撤回使用确认。撤回不追溯撤销已经完成的处理，也"
                           "不会自动删除历史数据。我们保存声明版本、选择时间和 App "
                           "版本，不要求提供雇主名称或批准文件。数据用途或重要处理方式变化后，需要重新确认。") },
        { Kind::section, QStringLiteral("隐私请求"),
            QStringLiteral(
                "通过支持邮箱或本页联系地址，可向公司的隐私负责人申请访问、更正、删除资料或提出投诉。我们会在必要范围内"
                "核实身份，不要求发送密码或验证码。适用加拿大 PIPEDA 的资料访问请求通常在收到后 30 "
                "天内答复；依法延期时会在原期限内说明原因和后续安排。无法满足请求时会说明适用原因及投诉渠道。") },
        { Kind::complaintLink, QStringLiteral("加拿大隐私专员办公室投诉渠道"), {} },
        { Kind::section, QStringLiteral("建议的局限"),
            QStringLiteral(
                "转写和 AI "
                "分析可能出错，练习建议仅供个人学习参考，不保证正确性或学习结果。不要将其作为员工考核、法律、医疗或其他"
                "重大决定的依据。用户应遵守适用法律和保密义务；本声明不排除依法不能排除的用户权利或开发者责任。") },
        { Kind::support, QStringLiteral("联系支持"),
            QStringLiteral("使用问题或隐私相关请求，请联系以下邮箱。请勿发送验证码、密码或私人转写内容。") },
        { Kind::section, QStringLiteral("第三方软件与模型"),
            QStringLiteral("本应用包含 Murmuro、Kokoro、Parakeet "
                           "及其他第三方组件。权利属于各自权利人；来源、署名和许可文本随应用提供。") },
        { Kind::thirdPartyLicenses, QStringLiteral("查看第三方许可与来源…"), {} },
    };
    // Both modes' expectations are derived from the single backend list. Direct mode drops the
    // backend section and swaps the cloud body, so the two modes share every other entry verbatim.
    for (const bool backendMode : { false, true }) {
        SCOPED_TRACE(backendMode);
        std::vector<Expected> expected;
        for (Expected element : backendElements) {
            if (!backendMode && element.heading == backendHeading) {
                continue;
            }
            if (!backendMode && element.heading == cloudHeading) {
                element.body = directCloudBody;
            }
            expected.push_back(element);
        }
        const std::vector<LegalNoticeElement> elements = LegalNoticeContent::elements(backendMode);
        // The size is asserted first, because the index loop below reads both vectors and would
        // run past the shorter one.
        ASSERT_EQ(elements.size(), expected.size());
        for (std::size_t index = 0; index < expected.size(); ++index) {
            // Tags any mismatch with the expected heading. Empty-heading entries such as the card
            // are still told apart by their kind.
            SCOPED_TRACE(expected[index].heading.toStdString());
            EXPECT_EQ(elements[index].kind, expected[index].kind);
            EXPECT_EQ(elements[index].heading, expected[index].heading);
            EXPECT_EQ(elements[index].body, expected[index].body);
        }
    }
}

TEST(CloudConsentContent, EveryTextIsTheSheetsOwn)
{
    struct Case {
        const char* name;
        QString shown;
        QString expected;
    };
    // Each case carries a name that is streamed on failure. Without it, the loop below would not
    // say which of the ten texts differed.
    const Case cases[] = {
        { "title", CloudConsentContent::title(), QStringLiteral("使用云端 AI 生成复盘？") },
        { "lead, direct", CloudConsentContent::leadText(false),
            QStringLiteral("Corvale会把筛选出的文字和你的练习偏好发送给 "
                           "OpenAI，生成建议和例句。不上传录音；较短的对话可能全部被选中。") },
        { "lead, backend", CloudConsentContent::leadText(true),
            QStringLiteral(
                "本次复盘选中的文字经过自动敏感信息过滤后，会经 Cloudflare 上的Corvale后端转交 "
                "OpenAI，生成建议和例句。不上传录音；发送内容受段数和文字量限制，较短的对话可能全部被选中。") },
        { "filter caution", CloudConsentContent::filterCaution(),
            QStringLiteral("自动过滤可能漏掉姓名、公司名或商业机密，请只提交你有权交给 OpenAI 处理的内容。") },
        { "retention", CloudConsentContent::retentionNote(),
            QStringLiteral("文本是否用于训练、保存多久，请查询上方 OpenAI "
                           "官方文档，具体取决于模型和账户配置。Corvale不保证云端零保留，处理也可能发生在境外。") },
        { "confirmation", CloudConsentContent::confirmationLabel(),
            QStringLiteral("我了解上述处理方式，确认有权提交这些内容，并允许发送给 OpenAI 生成复盘。") },
        { "terms button", CloudConsentContent::legalButtonTitle(), QStringLiteral("隐私与使用条款…") },
        { "local only", CloudConsentContent::localOnlyTitle(), QStringLiteral("仅使用本机分析") },
        { "allow cloud", CloudConsentContent::allowCloudTitle(), QStringLiteral("允许云端分析") },
        { "closing note", CloudConsentContent::closingNote(),
            QStringLiteral("也可以仅在本机分析，之后随时在设置中更改。关闭云端不能撤回已经发送的文本。") },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.shown, c.expected) << c.name;
    }
    // The allow-cloud button's enabled state follows its boolean argument directly: false gives
    // disabled and true gives enabled.
    EXPECT_FALSE(CloudConsentContent::isAllowCloudEnabled(false));
    EXPECT_TRUE(CloudConsentContent::isAllowCloudEnabled(true));
}

TEST(CloudServiceDetails, RowsFollowTheModeAndTheAddressTheBackendAddressWheneverThereIsOne)
{
    using Row = CloudServiceDetails::Row;
    const QString reviews = QStringLiteral("https://api.corvale.example/v1/reviews");
    const QString provider = QStringLiteral("https://api.openai.com/v1/chat/completions");
    const std::vector<Row> direct { { QStringLiteral("模型"), QStringLiteral("gpt-5.6-sol") },
        { QStringLiteral("接口"), QStringLiteral("Chat Completions") },
        { QStringLiteral("连接"), QStringLiteral("HTTPS · 端口 443 · POST") },
        { QStringLiteral("App 请求地址"), provider } };
    // Direct mode with no backend address lists the provider's own model, its Chat Completions
    // interface and the provider endpoint as the request address.
    EXPECT_EQ(CloudServiceDetails::rows(false, std::nullopt), direct);
    const std::vector<Row> backend { { QStringLiteral("模型"), QStringLiteral("后端指定，不使用本机调试模型选择") },
        { QStringLiteral("接口"), QStringLiteral("Corvale复盘服务 → OpenAI") },
        { QStringLiteral("连接"), QStringLiteral("HTTPS · 端口 443 · POST") },
        { QStringLiteral("App 请求地址"), reviews } };
    EXPECT_EQ(CloudServiceDetails::rows(true, reviews), backend);
    // The request-address row follows the backend address whenever one is given, even in direct
    // mode. This is the case of a client without a runner.
    EXPECT_EQ(CloudServiceDetails::rows(false, reviews).back().value, reviews) << "a client without a runner";
    // The reverse case: backend mode without an address falls back to the provider endpoint for
    // the last row.
    EXPECT_EQ(CloudServiceDetails::rows(true, std::nullopt).back().value, provider);

    // The subtitle depends only on the mode, and both expansion helpers map a bool to one of two
    // fixed strings.
    EXPECT_EQ(CloudServiceDetails::subtitle(false), QStringLiteral("GPT-5.6 Sol"));
    EXPECT_EQ(CloudServiceDetails::expansionValue(true), QStringLiteral("已展开"));
    EXPECT_EQ(CloudServiceDetails::expansionValue(false), QStringLiteral("已折叠"));
    EXPECT_EQ(CloudServiceDetails::chevronSymbol(true), QStringLiteral("chevron.up"));
    EXPECT_EQ(CloudServiceDetails::chevronSymbol(false), QStringLiteral("chevron.down"));
}

TEST(CloudServiceDetails, TheCardsTextsAreItsOwn)
{
    struct Case {
        const char* name;
        QString shown;
        QString expected;
    };
    // Covers the card's remaining static texts, with the subtitle in both modes.
    const Case cases[] = {
        { "provider", CloudServiceDetails::providerName(), QStringLiteral("OpenAI") },
        { "subtitle, direct", CloudServiceDetails::subtitle(false), QStringLiteral("GPT-5.6 Sol") },
        { "subtitle, backend", CloudServiceDetails::subtitle(true), QStringLiteral("模型由Corvale后端按账号指定") },
        { "details button", CloudServiceDetails::detailsButtonTitle(), QStringLiteral("接口详情") },
        { "documentation", CloudServiceDetails::documentationTitle(), QStringLiteral("数据使用与保留政策") },
        { "documentation source", CloudServiceDetails::documentationSource(), QStringLiteral("OpenAI 官方文档") },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.shown, c.expected) << c.name;
    }
}

// ---- Licence texts.

TEST(ThirdPartyLicenseDocument, SixDocumentsInPickerOrderWithTheirTitles)
{
    QStringList files;
    QStringList titles;
    // Walks allCases in its declared order, which is the picker's order. Each raw value must
    // round-trip through fromRawValue back to the same document.
    for (const ThirdPartyLicenseDocument document : ThirdPartyLicenseDocument::allCases) {
        files << document.rawValue();
        titles << document.title();
        EXPECT_EQ(ThirdPartyLicenseDocument::fromRawValue(document.rawValue()), document);
    }
    EXPECT_EQ(files,
        (QStringList { "THIRD_PARTY_NOTICES.md", "Apache-2.0.txt", "CC-BY-4.0.txt", "MIT-Notices.txt",
            "Sparkle-LICENSE.txt", "fastcluster-LICENSE.md" }));
    EXPECT_EQ(titles,
        (QStringList { QStringLiteral("来源与署名"), "Apache 2.0", "CC BY 4.0", QStringLiteral("MIT 组件"), "Sparkle",
            "fastcluster" }));
    // fromRawValue matches only exact raw values. A lowercase variant, a name without its
    // extension and an empty string all yield no document.
    EXPECT_FALSE(ThirdPartyLicenseDocument::fromRawValue(QStringLiteral("apache-2.0.txt")));
    EXPECT_FALSE(ThirdPartyLicenseDocument::fromRawValue(QStringLiteral("Apache-2.0")));
    EXPECT_FALSE(ThirdPartyLicenseDocument::fromRawValue(QString()));
}

TEST(ThirdPartyLicenseStore, ReadsOnlyNonEmptyUtf8FilesAnewOnEveryCall)
{
    ScratchDirectory resources;
    // The store looks under the root's CorvaleResources/ThirdPartyLicenses, so the test builds
    // that layout inside the scratch root.
    const std::filesystem::path folder = resources.path() / "CorvaleResources" / "ThirdPartyLicenses";
    std::filesystem::create_directories(folder);
    // Binary mode writes the bytes unchanged, so each file holds exactly the given content with no
    // newline translation.
    const auto write = [&folder](const char* name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    };
    write("THIRD_PARTY_NOTICES.md", "# 来源与署名\nMurmuro\n");
    // An empty file must give no text, not an empty string.
    write("Apache-2.0.txt", "");
    // These bytes are not valid UTF-8, so the whole file must be rejected.
    write("CC-BY-4.0.txt", "Attribution \xff\xfe 4.0");
    // The file ends partway through a multibyte sequence, which must also be rejected.
    write("MIT-Notices.txt", "caf\xc3");
    // A directory under a document's name must read as absent. The fastcluster file is never
    // created, so it covers a missing file.
    std::filesystem::create_directories(folder / "Sparkle-LICENSE.txt");

    // Only the notices file is well-formed, and its text comes back unchanged, trailing newline
    // included.
    EXPECT_EQ(ThirdPartyLicenseStore::text(ThirdPartyLicenseDocument::notices, resources.path()),
        QStringLiteral("# 来源与署名\nMurmuro\n"));
    for (const ThirdPartyLicenseDocument document :
        { ThirdPartyLicenseDocument::apache, ThirdPartyLicenseDocument::creativeCommons, ThirdPartyLicenseDocument::mit,
            ThirdPartyLicenseDocument::sparkle, ThirdPartyLicenseDocument::fastcluster }) {
        SCOPED_TRACE(document.rawValue().toStdString());
        EXPECT_FALSE(ThirdPartyLicenseStore::text(document, resources.path()));
    }
    // With no resource root at all, even a document that exists reads as absent.
    EXPECT_FALSE(ThirdPartyLicenseStore::text(ThirdPartyLicenseDocument::notices, std::nullopt)) << "no folder";

    // Rewriting a file that read as empty and reading it again returns the new text. The store
    // therefore rereads the file on each call instead of keeping the earlier result.
    write("Apache-2.0.txt", "Apache License\nVersion 2.0");
    EXPECT_EQ(ThirdPartyLicenseStore::text(ThirdPartyLicenseDocument::apache, resources.path()),
        QStringLiteral("Apache License\nVersion 2.0"));
}

} // namespace legal_content_tests
