/*
 * Builds the privacy and usage terms as an ordered list of elements for a scrolling column. Three
 * private builders each return one run of elements, and elements() joins them in a fixed order.
 * Most entries are heading-and-body sections made by section(). A few carry only a kind, and
 * sometimes a title, which the view renders as a card, link or button. backendMode changes the
 * cloud-analysis text and adds one section on backend processing.
 */
#include "Corvale/shell/LegalNoticeContent.h"

#include "Corvale/shell/LegalContacts.h"
#include "Corvale/storage/AccountTermsReceipt.h"
#include "Corvale/storage/ConsentStore.h"

namespace Corvale {

namespace {

using Kind = LegalNoticeElement::Kind;

// Every plain heading-and-body element goes through here, so its kind is always section.
LegalNoticeElement section(QString heading, QString body)
{
    return LegalNoticeElement { Kind::section, std::move(heading), std::move(body) };
}

QString operatorBody()
{
    // Three labelled lines joined by newlines, each value taken from LegalContacts so the terms
    // show the same name and addresses as everywhere else.
    return QStringLiteral("运营公司：") + LegalContacts::operatorName() + QStringLiteral("\n联系地址：")
        + LegalContacts::postalAddress() + QStringLiteral("\n使用问题及隐私请求：") + LegalContacts::supportEmail();
}

QString cloudBody(bool backendMode)
{
    // With the backend, the text describes the route through it before the model provider. Without
    // it, text goes straight to the provider's API, with the preference weights named among what
    // is sent.
    if (backendMode) {
        return QStringLiteral(
            "只有你主动允许并开始复盘后，本次复盘选中的文字才会经过自动敏感信息过滤，通过 HTTPS "
            "发给Corvale后端，再转交 "
            "OpenAI "
            "生成建议和例句。不上传录音；发送内容受段数和文字量限制，较短的对话可能全部被选中。自动过滤可能遗漏姓名、"
            "公司名或商业机密，请只提交你有权交给这些服务处理的内容。关闭云端后仍可使用本机转写和本机初步分析。");
    }
    return QStringLiteral(
        "只有你主动允许后，Corvale才会将筛选出的文字、分析指令和按问题类型汇总的偏好权重，通过 HTTPS 发送给 OpenAI "
        "API，生成建议和例句。不发送原始录音；较短的对话可能全部被选中。自动过滤主要覆盖邮箱、网址、电话号码和部分密钥"
        "，"
        "可能遗漏姓名、公司名或商业机密。请只提交你有权交给该服务商处理的内容。关闭云端后仍可使用本机转写和本机初步分析"
        "。");
}

LegalNoticeElement backendSection()
{
    // Appended only in backend mode; its body is three literals concatenated into one paragraph.
    return section(QStringLiteral("当前后端处理方式"),
        QStringLiteral("本模式将经过自动敏感信息过滤的文字发送到运行于 Cloudflare "
                       "的Corvale后端，再转交 OpenAI 分析。临时文字与结果加密保存；任务结束清理输入，云端结果在 24 "
                       "小时后不可取回，后台再清理密文。备份不等于同时物理删除。")
            + QStringLiteral("账号及任务状态记录会为排查故障而保留，不会随文字一起删除。")
            + QStringLiteral("本机复盘保存后可离线学习。"));
}

std::vector<LegalNoticeElement> useAndCapture(bool backendMode)
{
    std::vector<LegalNoticeElement> elements {
        section(QStringLiteral("运营与联系"), operatorBody()),
        section(QStringLiteral("允许的使用方式"),
            QStringLiteral(
                "Corvale用于个人英语学习。仅在你有权转写的环境和对话中使用，并事先完成适用的告知、参与者同意，"
                "以及雇主或客户要求的许可。不得秘密监听他人、绕过公司限制，或将本应用用于未经授权的员工监控。"
                "一次确认不代表之后所有对话都已获得许可。")),
        section(QStringLiteral("请勿录入的内容"),
            QStringLiteral(
                "不要录入你无权处理或披露的保密资料。请勿用于密码及访问密钥、支付卡信息、患者资料、涉密信息或受"
                "特殊保密义务限制的对话。进入这些场景前请暂停。删除姓名并不代表商业机密已经被移除。")),
        section(QStringLiteral("麦克风与本机处理"),
            QStringLiteral(
                "Corvale使用系统当前默认麦克风，不直接读取系统播放音频。麦克风仍可能拾取身边的人、扬声器声音，"
                "或虚拟输入混入的声音；应用不能保证只识别你的声音。耳机有助于减少串音，但不能替代必要的同意。"
                "输入设备变化时，当前版本会暂停，并要求确认后继续。原始音频只用于本机临时处理，不写入录音文件、"
                "不上传。")),
        section(QStringLiteral("云端分析是可选的"), cloudBody(backendMode)),
    };
    // The backend section goes last in this run, right after the optional-cloud section it expands
    // on, so it still comes before the account sections.
    if (backendMode) {
        elements.push_back(backendSection());
    }
    return elements;
}

std::vector<LegalNoticeElement> accountAndProcessing()
{
    // Ends with a cloudServiceDetails element carrying no heading or body; the view supplies its
    // content.
    return {
        section(QStringLiteral("账号与安全信息"),
            QStringLiteral(
                "邮箱用于登录和账号服务。登录及请求服务时，我们和基础设施服务商会处理 IP "
                "地址、客户端信息、登录会话、请求时间和安全计数，用于维持登录、防止滥用及排查故障。部分防刷标识"
                "用校验值代替原值，但仍按需保护，不视为完全匿名资料。")),
        section(QStringLiteral("多设备复盘同步"),
            QStringLiteral(
                "服务开放后，你可以在账号页主动开启同步。已完成的复盘卡片、卡片引用原句、收藏和下次重点会另行加密"
                "保存到Corvale云端，供同一账号的设备读取。完整转写和音频不上传。它与上面 24 小时的 AI "
                "任务缓存不同；关闭同步只停止新的传输，不会自动删除已上传资料。注销账号会删除对应的云端复盘和收藏。")),
        section(QStringLiteral("OpenAI 如何处理文本"),
            QStringLiteral(
                "是否用于训练、保存多久，以及缓存和数据处理地区等规则，请查询 OpenAI 官方文档，并结合所用模型及 "
                "API 账户配置确认。Corvale不承诺云端零保留。文本可能在境外处理；关闭云端或删除本机数据，不能撤回"
                "已经发送的文本。")),
        section(QStringLiteral("境外处理"),
            QStringLiteral(
                "账号信息、分析的文字和同步的资料可能在你所在的国家或地区以外处理，并可能依当地法律向法院、执法机关"
                "或其他主管机关披露。")
                + QStringLiteral("我们仍负责合理选择和管理服务商，不能通过外包免除自身的隐私责任。")),
        LegalNoticeElement { Kind::cloudServiceDetails, {}, {} },
    };
}

std::vector<LegalNoticeElement> storageAndRights()
{
    // The complaint link and the third-party licence button carry only a title in heading, while
    // the support element puts its prompt in body; the view adds the link or the address.
    return {
        section(QStringLiteral("本机保存与删除"),
            QStringLiteral(
                "转写使用本机钥匙串中的密钥加密保存，超过 7 "
                "天的转写在应用读取或保存转写时清理。历史复盘、收藏及其引用原文加密保存至你主动删除；复盘可能包含"
                "未在首页展示的候选卡片。个性化规则和使用确认保存在本机。练习朗读在本机生成，音频缓存在内存中。"
                "取消勾选表示不参与本次复盘，不等于立即删除全部本地副本。设置中可删除今天的数据，或删除本机转写、"
                "复盘历史、收藏、个性化规则和诊断日志；账号归属标记及云端任务恢复记录不在这一删除范围，账号和云端"
                "内容也不会因此删除。用户自行导出的文件、剪贴板和系统备份不由这些按钮清除。")),
        section(QStringLiteral("注销账号"),
            QStringLiteral(
                "提交注销后会立即退出登录，并清除这台电脑上属于该账号的转写、复盘和收藏，不会删除其他账号的资料或"
                "已导出的文件。")
                + QStringLiteral("其他设备再次联网并确认账号已注销后，也会退出并清理对应资料。")
                + QStringLiteral("后端删除该账号的云端复盘和收藏后，会通过邮件发送完成通知。")
                + QStringLiteral("必要的安全记录会依适用政策保留。")),
        section(QStringLiteral("你的选择"),
            QStringLiteral(
                "你可以随时暂停转写、关闭云端分析，或在设置中撤回使用确认。撤回不追溯撤销已经完成的处理，也不会自动"
                "删除历史数据。我们保存声明版本、选择时间和 App "
                "版本，不要求提供雇主名称或批准文件。数据用途或重要处理方式变化后，需要重新确认。")),
        section(QStringLiteral("隐私请求"),
            QStringLiteral(
                "通过支持邮箱或本页联系地址，可向公司的隐私负责人申请访问、更正、删除资料或提出投诉。我们会在必要范围"
                "内核实身份，不要求发送密码或验证码。适用加拿大 PIPEDA 的资料访问请求通常在收到后 30 "
                "天内答复；依法延期时会在原期限内说明原因和后续安排。无法满足请求时会说明适用原因及投诉渠道。")),
        LegalNoticeElement { Kind::complaintLink, QStringLiteral("加拿大隐私专员办公室投诉渠道"), {} },
        section(QStringLiteral("建议的局限"),
            QStringLiteral(
                "转写和 AI "
                "分析可能出错，练习建议仅供个人学习参考，不保证正确性或学习结果。不要将其作为员工考核、法律、医疗"
                "或其他重大决定的依据。用户应遵守适用法律和保密义务；本声明不排除依法不能排除的用户权利或开发者责任"
                "。")),
        LegalNoticeElement { Kind::support, QStringLiteral("联系支持"),
            QStringLiteral("使用问题或隐私相关请求，请联系以下邮箱。请勿发送验证码、密码或私人转写内容。") },
        section(QStringLiteral("第三方软件与模型"),
            QStringLiteral("本应用包含 Murmuro、Kokoro、Parakeet "
                           "及其他第三方组件。权利属于各自权利人；来源、署名和许可文本随应用提供。")),
        LegalNoticeElement { Kind::thirdPartyLicenses, QStringLiteral("查看第三方许可与来源…"), {} },
    };
}

} // namespace

QString LegalNoticeContent::title()
{
    return QStringLiteral("隐私与使用条款");
}

QString LegalNoticeContent::versionLine()
{
    // Joins the consent statement's version and the account terms' version into one line, read at
    // each call, so bumping either constant changes what is shown.
    return QStringLiteral("声明版本 ") + ConsentStore::version + QStringLiteral(" · 账号条款 ")
        + AccountTermsReceipt::currentVersion;
}

std::vector<LegalNoticeElement> LegalNoticeContent::elements(bool backendMode)
{
    // The element count follows from the runs: 5 sections plus the backend one, then 5, then 9. So
    // backendMode true yields 20 elements and false yields 19.
    std::vector<LegalNoticeElement> elements = useAndCapture(backendMode);
    // Each run is copied out of the initializer list into part, so its elements can be moved into
    // the result. The list order puts account-and-processing before storage-and-rights.
    for (auto part : { accountAndProcessing(), storageAndRights() }) {
        elements.insert(elements.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    }
    return elements;
}

} // namespace Corvale
