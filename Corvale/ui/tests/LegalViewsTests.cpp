/*
 * Checks the legal screens: the terms notice, the cloud consent sheet, the third-party licence
 * sheet and the update notice dialog. The LegalViewsTest fixture launches a coordinator in a test
 * environment and records, rather than opens, every address the screens open. useBackend swaps in
 * a backend review model, and views built from the coordinator's settings and outcomes are
 * expected to follow the swap, even when already open. The helpers at the top read label texts, a
 * details grid's value by its label, and a widget's accessible value. The licence tests write
 * their own resource folder and read either on the calling thread or on a held executor.
 */
#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/shell/LegalContacts.h"
#include "Corvale/storage/ConsentStore.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/ui/kit/DisclosureButton.h"
#include "Corvale/ui/kit/LegalTextBlock.h"
#include "Corvale/ui/kit/PlainRowButton.h"
#include "Corvale/ui/privacy/CloudConsentView.h"
#include "Corvale/ui/privacy/CloudServiceDetailsView.h"
#include "Corvale/ui/privacy/LegalNoticeView.h"
#include "Corvale/ui/privacy/ThirdPartyLicenseView.h"
#include "Corvale/ui/shell/UpdateNoticeDialog.h"
#include "Corvale/ui/tests/LegalViewsTestSupport.h"

#include "Platform/qt/Executor.h"
#include "Platform/qt/testing/ExecutorHold.h"
#include "Platform/testing/ScratchDirectory.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace legal_views_tests {

using Corvale::AppCoordinator;
using Corvale::CloudConsentView;
using Corvale::CloudServiceDetailsView;
using Corvale::LegalNoticeView;
using Corvale::LegalTextBlock;
using Corvale::ThirdPartyLicenseDocument;
using Corvale::ThirdPartyLicenseView;
using Corvale::WorkdayState;
using Corvale::coordinator_testing::CoordinatorEnvironment;
using Corvale::legal_testing::RecordedUrls;
using Corvale::testing::settle;

// Keeps the texts in order, so headings can be compared as a list and indexed in step with
// sectionBodies.
QStringList texts(const std::vector<QLabel*>& labels)
{
    QStringList result;
    for (const QLabel* label : labels) {
        result << label->text();
    }
    return result;
}

QString valueOf(const CloudServiceDetailsView& card, const QString& label)
{
    // gridLabels and gridValues are parallel: the value for a label sits at the same index. An
    // empty string comes back when no label matches, so a missing row fails the comparison rather
    // than crashing.
    for (std::size_t index = 0; index < card.gridLabels().size(); ++index) {
        if (card.gridLabels()[index]->text() == label) {
            return card.gridValues()[index]->text();
        }
    }
    return {};
}

QString accessibleValue(QWidget* widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    // A widget without an accessible interface gives an empty string instead of a null
    // dereference.
    return accessible ? accessible->text(QAccessible::Value) : QString();
}

class LegalViewsTest : public ::testing::Test {
protected:
    CoordinatorEnvironment env;
    std::unique_ptr<AppCoordinator> coordinator = env.launch();
    // The handler is installed when the fixture is made and removed when it goes, so every opening
    // during a test lands in urls.opened.
    RecordedUrls urls;

    void useBackend() { coordinator->setBackendReview(Corvale::legal_testing::configuredReviewModel()); }
};

// ---- The terms.

TEST_F(LegalViewsTest, TheTermsFollowTheBackendMode)
{
    const QString cloud = QStringLiteral("云端分析是可选的");
    const QString backendSection = QStringLiteral("当前后端处理方式");
    // Made before useBackend, so the test can check that it updates in place.
    LegalNoticeView notice(coordinator->reviewOutcomes());
    EXPECT_EQ(notice.versionLabel()->text(), QStringLiteral("声明版本 v4 · 账号条款 2026-10-05"));
    QStringList headings = texts(notice.sectionHeadings());
    EXPECT_FALSE(headings.contains(backendSection));
    // Headings and bodies share indexes, so the cloud section's body is
    // sectionBodies()[cloudIndex].
    const auto cloudIndex = headings.indexOf(cloud);
    ASSERT_GE(cloudIndex, 0);
    EXPECT_TRUE(notice.sectionBodies()[cloudIndex]->text().contains(QStringLiteral("OpenAI API")));
    EXPECT_TRUE(notice.sectionBodies()[cloudIndex]->text().contains(QStringLiteral("偏好权重")));
    // In local mode the account section follows the cloud section directly.
    EXPECT_EQ(headings[cloudIndex + 1], QStringLiteral("账号与安全信息"));
    EXPECT_EQ(notice.details()->subtitleLabel()->text(), QStringLiteral("GPT-5.6 Sol"));
    EXPECT_EQ(valueOf(*notice.details(), QStringLiteral("模型")), QStringLiteral("gpt-5.6-sol"));

    // The coordinator replaces its review model: the open notice follows.
    useBackend();
    // settle lets the open notice react to the swapped model.
    settle();
    headings = texts(notice.sectionHeadings());
    // The backend section is inserted directly after the cloud section and before the account
    // section.
    ASSERT_EQ(headings.indexOf(backendSection), headings.indexOf(cloud) + 1);
    EXPECT_EQ(headings[headings.indexOf(backendSection) + 1], QStringLiteral("账号与安全信息"));
    EXPECT_TRUE(notice.sectionBodies()[headings.indexOf(cloud)]->text().contains(QStringLiteral("发给Corvale后端")));
    EXPECT_EQ(valueOf(*notice.details(), QStringLiteral("模型")), QStringLiteral("后端指定，不使用本机调试模型选择"));
    EXPECT_EQ(valueOf(*notice.details(), QStringLiteral("App 请求地址")),
        QStringLiteral("https://reviews.corvale.example/v1/reviews"));

    // A notice made after the swap matches the one that updated in place.
    LegalNoticeView fresh(coordinator->reviewOutcomes());
    EXPECT_EQ(texts(fresh.sectionHeadings()), headings);
}

TEST_F(LegalViewsTest, TheTermsKeepTheirSizeAndLayOutEveryBodyWhole)
{
    // Local mode runs first. The second pass calls useBackend on the shared coordinator, so the
    // order matters.
    for (const bool backend : { false, true }) {
        SCOPED_TRACE(backend);
        if (backend) {
            useBackend();
        }
        LegalNoticeView notice(coordinator->reviewOutcomes());
        notice.show();
        settle();
        // The size stays 640 by 650 whatever the content, and overflow goes to the scroll bar.
        EXPECT_EQ(notice.size(), QSize(640, 650));
        const int viewportWidth = notice.scrollArea()->viewport()->width();
        ASSERT_GT(notice.scrollArea()->verticalScrollBar()->maximum(), 0) << "the sections scroll";
        for (LegalTextBlock* body : notice.sectionBodies()) {
            SCOPED_TRACE(body->text().left(12).toStdString());
            EXPECT_LE(body->width(), viewportWidth);
            // A body at least as tall as its height for its width shows every line, and one taller
            // than a single line has wrapped.
            EXPECT_GE(body->height(), body->heightForWidth(body->width())) << "cut";
            EXPECT_GT(body->heightForWidth(body->width()), body->fontMetrics().height()) << "wraps";
        }
    }
}

TEST_F(LegalViewsTest, DoneClosesTheTermsAndEachOpeningIsFresh)
{
    CloudConsentView sheet(coordinator->reviewSettings(), coordinator->reviewOutcomes());
    sheet.show();
    settle();
    // The second opening must start fresh, with details collapsed and no licence sheet, although
    // the first pass expanded the details and opened the licences.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        QTest::mouseClick(sheet.legalButton(), Qt::LeftButton);
        LegalNoticeView* notice = sheet.legalNotice();
        ASSERT_NE(notice, nullptr);
        EXPECT_FALSE(notice->details()->showingDetails());
        EXPECT_EQ(notice->licenceSheet(), nullptr);

        notice->details()->detailsButton()->click();
        notice->licencesButton()->click();
        ASSERT_NE(notice->licenceSheet(), nullptr);
        // The licence sheet opens on the notices document.
        EXPECT_EQ(notice->licenceSheet()->selected(), ThirdPartyLicenseDocument::notices);
        notice->licenceSheet()->select(ThirdPartyLicenseDocument::mit);
        notice->licenceSheet()->doneButton()->click();
        EXPECT_EQ(notice->licenceSheet(), nullptr);

        notice->doneButton()->click();
        // Done on the notice removes it from the sheet while the consent sheet stays open.
        EXPECT_EQ(sheet.legalNotice(), nullptr);
        EXPECT_TRUE(sheet.isVisible()) << "the consent sheet stays";
    }
}

TEST_F(LegalViewsTest, BothLinksOfTheTermsAndTheCardsLinkReachTheOpener)
{
    LegalNoticeView notice(coordinator->reviewOutcomes());
    notice.show();
    settle();
    EXPECT_EQ(notice.supportLink()->text(), Corvale::LegalContacts::supportEmail());
    EXPECT_EQ(notice.complaintLink()->text(), QStringLiteral("加拿大隐私专员办公室投诉渠道"));
    notice.complaintLink()->click();
    notice.supportLink()->click();
    notice.details()->documentationLink()->click();
    // Three clicks give three recorded addresses, in click order.
    ASSERT_EQ(urls.opened.size(), 3u);
    EXPECT_EQ(urls.opened[0], Corvale::LegalContacts::regulatorComplaintPage());
    // The support link opens a mailto address made from the link's own text.
    EXPECT_EQ(urls.opened[1], QUrl(QStringLiteral("mailto:") + notice.supportLink()->text()));
    EXPECT_EQ(urls.opened[2], Corvale::LegalContacts::providerDataUsagePage());
    for (const QUrl& url : urls.opened) {
        EXPECT_TRUE(url.isValid());
        // Every address other than a mailto one must carry a host.
        EXPECT_FALSE(url.host().isEmpty() && url.scheme() != QStringLiteral("mailto"));
    }
}

// ---- The consent sheet.

class CloudConsentViewTest : public LegalViewsTest {
protected:
    std::unique_ptr<CloudConsentView> sheet;

    void present()
    {
        sheet = std::make_unique<CloudConsentView>(coordinator->reviewSettings(), coordinator->reviewOutcomes());
        sheet->show();
        settle();
    }
};

TEST_F(CloudConsentViewTest, OnlyTheTickEnablesAllowingTheCloud)
{
    present();
    QPushButton* allow = sheet->allowCloudButton();
    // A disabled allow button neither closes the sheet nor allows the cloud when clicked.
    EXPECT_FALSE(allow->isEnabled());
    QTest::mouseClick(allow, Qt::LeftButton);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(coordinator->cloudAnalysisAllowed());

    // Clicking the label text ticks the box; clicking the box again disables allow.
    QTest::mouseClick(sheet->confirmationLabel(), Qt::LeftButton);
    EXPECT_TRUE(sheet->confirmationBox()->isChecked()) << "the label ticks the box";
    EXPECT_TRUE(allow->isEnabled());
    sheet->confirmationBox()->click();
    EXPECT_FALSE(allow->isEnabled());

    // The terms come and go; the tick stays as it was.
    sheet->confirmationBox()->click();
    sheet->legalButton()->click();
    ASSERT_NE(sheet->legalNotice(), nullptr);
    sheet->legalNotice()->doneButton()->click();
    // After the terms close, the box is still ticked and allow still enabled.
    EXPECT_TRUE(sheet->confirmationBox()->isChecked());
    EXPECT_TRUE(allow->isEnabled());
}

TEST_F(CloudConsentViewTest, TheControlsCarryTheSheetsTexts)
{
    present();
    EXPECT_EQ(sheet->localOnlyButton()->text(), QStringLiteral("仅使用本机分析"));
    EXPECT_EQ(sheet->allowCloudButton()->text(), QStringLiteral("允许云端分析"));
    EXPECT_EQ(sheet->legalButton()->text(), QStringLiteral("隐私与使用条款…"));
    EXPECT_EQ(sheet->confirmationLabel()->text(),
        QStringLiteral("我了解上述处理方式，确认有权提交这些内容，并允许发送给 OpenAI 生成复盘。"));
    // Gathers every QLabel and LegalTextBlock text, so each expected phrase is found wherever in
    // the sheet it sits.
    QStringList shown;
    for (const QLabel* label : sheet->findChildren<QLabel*>()) {
        shown << label->text();
    }
    for (const LegalTextBlock* block : sheet->findChildren<LegalTextBlock*>()) {
        shown << block->text();
    }
    for (const QString& text : { QStringLiteral("使用云端 AI 生成复盘？"), QStringLiteral("接口详情"),
             QStringLiteral("自动过滤可能漏掉姓名、公司名或商业机密，请只提交你有权交给 OpenAI 处理的内容。"),
             QStringLiteral("也可以仅在本机分析，之后随时在设置中更改。关闭云端不能撤回已经发送的文本。"),
             QStringLiteral("数据使用与保留政策"), QStringLiteral("OpenAI 官方文档") }) {
        EXPECT_TRUE(shown.contains(text)) << text.toStdString();
    }
}

TEST_F(CloudConsentViewTest, EscapeReturnAndCloseChangeNothing)
{
    present();
    sheet->confirmationBox()->click();
    sheet->allowCloudButton()->setFocus();
    // With the box ticked, each key goes both to the sheet and to the focused allow button; close
    // and reject are called directly afterwards, and none of these may answer the sheet.
    for (const Qt::Key key : { Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter }) {
        QTest::keyClick(sheet.get(), key);
        QTest::keyClick(sheet->allowCloudButton(), key);
    }
    sheet->close();
    sheet->reject();
    settle();
    // The sheet stays open, and neither the coordinator nor the consent store holds a choice.
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(coordinator->cloudAnalysisAllowed());
    EXPECT_FALSE(env.stores.consent.cloudChoice());
    // No button is default or auto-default, so Return can never press one.
    for (QPushButton* button : sheet->findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isDefault()) << button->text().toStdString();
        EXPECT_FALSE(button->autoDefault()) << button->text().toStdString();
    }
}

TEST(CloudConsentViewAnswers, EachAnswerGoesToTheCoordinatorBeforeTheSheetCloses)
{
    // Each answer gets its own environment and coordinator, so the first answer cannot affect the
    // second.
    for (const bool allowed : { false, true }) {
        SCOPED_TRACE(allowed);
        CoordinatorEnvironment env;
        std::unique_ptr<AppCoordinator> coordinator = env.launch();
        // A finished workday whose review waits for the cloud answer.
        Corvale::CoordinatorState::setTurnsForReview(
            *coordinator, Corvale::coordinator_testing::makeTurns(2, env.clock.now()));
        // With turns waiting and the workday in selectingTurns, beginSelectedTurnsReview stops at
        // the consent question.
        Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::selectingTurns);
        coordinator->beginSelectedTurnsReview();
        ASSERT_TRUE(coordinator->showingCloudConsent());

        CloudConsentView sheet(coordinator->reviewSettings(), coordinator->reviewOutcomes());
        sheet.show();
        settle();
        int reviewStarts = 0;
        // A change of the review run's task id marks one review start.
        QObject::connect(&coordinator->reviewRun(), &Corvale::ReviewRun::reviewTaskIDChanged, &sheet,
            [&reviewStarts] { ++reviewStarts; });
        std::optional<bool> answeredWhenClosing;
        int startsWhenClosing = -1;
        // finished fires as the sheet closes; recording the answer and the start count here proves
        // both happened before closing.
        QObject::connect(&sheet, &QDialog::finished, &sheet, [&] {
            answeredWhenClosing = coordinator->cloudAnalysisAllowed();
            startsWhenClosing = reviewStarts;
        });
        if (allowed) {
            sheet.confirmationBox()->click();
            sheet.allowCloudButton()->click();
        } else {
            sheet.localOnlyButton()->click();
        }
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(answeredWhenClosing, allowed);
        EXPECT_EQ(startsWhenClosing, 1) << "the waiting review started first";
        EXPECT_FALSE(coordinator->showingCloudConsent());
        // The answer also reaches the consent store.
        EXPECT_EQ(env.stores.consent.cloudChoice(), allowed);
        // The started run ends before its coordinator goes.
        Corvale::testing::runQueuedWork();
        settle();
    }
}

TEST_F(CloudConsentViewTest, TheTextsAndTheCardFollowTheBackendMode)
{
    present();
    // In local mode the lead text names the provider directly; the backend mode below names the
    // backend service instead.
    EXPECT_EQ(sheet->leadText()->text(),
        QStringLiteral("Corvale会把筛选出的文字和你的练习偏好发送给 "
                       "OpenAI，生成建议和例句。不上传录音；较短的对话可能全部被选中。"));
    CloudServiceDetailsView* card = sheet->details();
    EXPECT_EQ(card->subtitleLabel()->text(), QStringLiteral("GPT-5.6 Sol"));
    EXPECT_EQ(valueOf(*card, QStringLiteral("接口")), QStringLiteral("Chat Completions"));
    EXPECT_EQ(valueOf(*card, QStringLiteral("连接")), QStringLiteral("HTTPS · 端口 443 · POST"));
    const QString provider = valueOf(*card, QStringLiteral("App 请求地址"));
    EXPECT_TRUE(provider.startsWith(QStringLiteral("https://"))) << provider.toStdString();
    // Only the scheme and the path are pinned, so the host may vary.
    EXPECT_TRUE(provider.endsWith(QStringLiteral("/v1/chat/completions"))) << provider.toStdString();

    // present replaces the sheet, so the checks below see a sheet built after the swap.
    useBackend();
    present();
    EXPECT_TRUE(sheet->leadText()->text().contains(QStringLiteral("Cloudflare 上的Corvale后端")));
    card = sheet->details();
    EXPECT_NE(card->subtitleLabel()->text(), QStringLiteral("GPT-5.6 Sol"));
    EXPECT_TRUE(card->subtitleLabel()->text().contains(QStringLiteral("Corvale后端")));
    // In backend mode the interface row names the review service in front of the provider, and the
    // address is the backend base followed by /v1/reviews.
    EXPECT_EQ(valueOf(*card, QStringLiteral("接口")), QStringLiteral("Corvale复盘服务 → OpenAI"));
    EXPECT_EQ(
        valueOf(*card, QStringLiteral("App 请求地址")), QStringLiteral("https://reviews.corvale.example/v1/reviews"));
}

TEST_F(CloudConsentViewTest, TheCardExpandsAndCollapsesAtOnceAndTheSheetFitsIt)
{
    present();
    CloudServiceDetailsView* card = sheet->details();
    Corvale::DisclosureButton* button = card->detailsButton();
    // The width is fixed at 620, and the height is the layout's total height for that width.
    EXPECT_EQ(sheet->width(), 620);
    const int collapsedHeight = sheet->height();
    EXPECT_EQ(collapsedHeight, sheet->layout()->totalHeightForWidth(620)) << "as tall as its content";
    EXPECT_FALSE(card->grid()->isVisible());
    EXPECT_EQ(button->chevronSymbol(), QStringLiteral("chevron.down"));
    EXPECT_EQ(accessibleValue(button), QStringLiteral("已折叠"));

    // The grid and the chevron change on the click itself; settle only lets the layout and sheet
    // size catch up.
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    EXPECT_TRUE(card->grid()->isVisible());
    EXPECT_EQ(button->chevronSymbol(), QStringLiteral("chevron.up"));
    EXPECT_EQ(accessibleValue(button), QStringLiteral("已展开"));
    EXPECT_GT(sheet->height(), collapsedHeight);
    EXPECT_EQ(sheet->width(), 620);

    QTest::mouseClick(button, Qt::LeftButton);
    settle();
    EXPECT_FALSE(card->grid()->isVisible());
    EXPECT_EQ(accessibleValue(button), QStringLiteral("已折叠"));
    // Collapsing again returns to exactly the collapsed height.
    EXPECT_EQ(sheet->height(), collapsedHeight);
}

TEST_F(CloudConsentViewTest, GridValuesAreSelectableAndALongAddressWrapsInsteadOfWidening)
{
    // An address far wider than the sheet.
    const QString base = QStringLiteral("https://reviews.corvale.example/") + QString(300, QLatin1Char('a'));
    coordinator->setBackendReview(Corvale::legal_testing::configuredReviewModel(base));
    present();
    CloudServiceDetailsView* card = sheet->details();
    card->detailsButton()->click();
    settle();
    // Labels cannot be selected, while every value is selectable by mouse.
    for (const QLabel* label : card->gridLabels()) {
        EXPECT_EQ(label->textInteractionFlags(), Qt::NoTextInteraction) << label->text().toStdString();
    }
    for (const LegalTextBlock* value : card->gridValues()) {
        EXPECT_TRUE(value->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
    // The request address is the last grid value.
    LegalTextBlock* address = card->gridValues().back();
    ASSERT_EQ(address->text(), base + QStringLiteral("/v1/reviews"));
    EXPECT_EQ(sheet->width(), 620);
    // The card and the address's right edge both stay inside the 620-pixel sheet.
    EXPECT_LE(card->geometry().right(), sheet->width());
    // mapTo gives the address's right edge in sheet coordinates.
    EXPECT_LE(address->mapTo(sheet.get(), QPoint(address->width(), 0)).x(), sheet->width());
    EXPECT_GE(address->height(), address->heightForWidth(address->width()));
    // More than three line heights shows that the address wrapped instead of widening the sheet.
    EXPECT_GT(address->height(), 3 * address->fontMetrics().height()) << "wrapped onto several lines";
}

// ---- The licence texts.

class ThirdPartyLicenseViewTest : public ::testing::Test {
protected:
    // The rules of what is shown, without waiting for another thread.
    static constexpr Platform::qt::Executor* onThisThread = nullptr;
    ScratchDirectory resources;
    // The views are given resources.path() and read from CorvaleResources/ThirdPartyLicenses
    // beneath it, the folder made here.
    std::filesystem::path folder = resources.path() / "CorvaleResources" / "ThirdPartyLicenses";

    void SetUp() override { std::filesystem::create_directories(folder); }

    // Writes the bytes exactly, replacing any earlier file, so a test can change a text between
    // reads.
    void write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << bytes;
    }
};

TEST_F(ThirdPartyLicenseViewTest, ShowsTheChosenDocumentReadAnewOrTheWarning)
{
    // Notices readable, Apache empty, CC with raw trailing bytes, MIT readable; the Sparkle file
    // is never written.
    write("THIRD_PARTY_NOTICES.md", "来源与署名\nMurmuro — Apache 2.0\n");
    write("Apache-2.0.txt", "");
    write("CC-BY-4.0.txt", "Creative Commons \xff\xfe");
    write("MIT-Notices.txt", "MIT License");
    ThirdPartyLicenseView view(onThisThread, resources.path(), nullptr);
    // A fixed 720 by 660 size.
    EXPECT_EQ(view.size(), QSize(720, 660));
    EXPECT_EQ(view.selected(), ThirdPartyLicenseDocument::notices);
    QStringList titles;
    for (int index = 0; index < view.picker()->count(); ++index) {
        titles << view.picker()->itemText(index);
    }
    // The picker lists all six documents in this order, whether or not their files exist.
    EXPECT_EQ(titles,
        (QStringList { QStringLiteral("来源与署名"), "Apache 2.0", "CC BY 4.0", QStringLiteral("MIT 组件"), "Sparkle",
            "fastcluster" }));
    EXPECT_EQ(view.textView()->toPlainText(), QStringLiteral("来源与署名\nMurmuro — Apache 2.0\n"));
    EXPECT_TRUE(view.textView()->isReadOnly());
    EXPECT_TRUE(view.textView()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The system's fixed-pitch family, whatever font the machine resolves it
    // to: a font list with only dual-width CJK monospace fonts reports no
    // fixed pitch for any of them.
    EXPECT_EQ(view.textView()->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());

    const QString warning = QStringLiteral("无法读取许可文件。请勿将此构建用于公开分发。");
    // The empty Apache file, the CC file with its raw bytes and the Sparkle file, which is
    // missing, all show the same warning.
    for (const ThirdPartyLicenseDocument document : { ThirdPartyLicenseDocument::apache,
             ThirdPartyLicenseDocument::creativeCommons, ThirdPartyLicenseDocument::sparkle }) {
        SCOPED_TRACE(document.rawValue().toStdString());
        view.select(document);
        EXPECT_EQ(view.textView()->toPlainText(), warning);
    }

    write("Apache-2.0.txt", "Apache License, Version 2.0");
    // Selecting another document and coming back reads the file again, so the newly written Apache
    // text shows.
    view.select(ThirdPartyLicenseDocument::mit);
    view.select(ThirdPartyLicenseDocument::apache);
    EXPECT_EQ(view.textView()->toPlainText(), QStringLiteral("Apache License, Version 2.0")) << "read anew";

    // A new view starts on the notices again.
    ThirdPartyLicenseView reopened(onThisThread, resources.path(), nullptr);
    EXPECT_EQ(reopened.selected(), ThirdPartyLicenseDocument::notices) << "the choice is not kept";
}

// The texts are read on the I/O executor: the sheet keeps turning while a
// read waits and shows nothing meanwhile, then the text of the latest choice
// only, never that of a choice made before it.
TEST_F(ThirdPartyLicenseViewTest, ReadsOffTheGuiThreadAndShowsOnlyTheLatestChoice)
{
    write("THIRD_PARTY_NOTICES.md", "来源与署名");
    write("MIT-Notices.txt", "MIT License");
    write("Apache-2.0.txt", "Apache License");
    Platform::qt::Executor io(QStringLiteral("held-io"), 1);
    // The hold keeps the one-thread executor busy, so every read queues until release.
    Platform::qt::ExecutorHold held(io);
    QStringList shown;
    ThirdPartyLicenseView view(&io, resources.path(), nullptr);
    // Records each text the view shows, so the test can check that no stale text ever appeared.
    QObject::connect(view.textView(), &QPlainTextEdit::textChanged, &view,
        [&shown, &view] { shown << view.textView()->toPlainText(); });

    view.select(ThirdPartyLicenseDocument::mit);
    view.select(ThirdPartyLicenseDocument::apache);
    // runQueuedWork drains the GUI thread's queue, yet the text stays empty because the reads
    // still wait on the held executor.
    Corvale::testing::runQueuedWork();
    EXPECT_EQ(view.textView()->toPlainText(), QString()) << "read before the executor was free";

    held.release();
    // Once released, eventually waits for the latest choice's text.
    EXPECT_TRUE(Corvale::testing::eventually([&] { return view.textView()->toPlainText() == "Apache License"; }));
    // Neither the first notices read nor the superseded MIT read ever showed.
    EXPECT_FALSE(shown.contains(QStringLiteral("来源与署名")) || shown.contains(QStringLiteral("MIT License")))
        << shown.join(QLatin1Char('|')).toStdString();
    // selected follows the last select call.
    EXPECT_EQ(view.selected(), ThirdPartyLicenseDocument::apache);
}

TEST_F(ThirdPartyLicenseViewTest, TheSheetsTextsAreItsOwn)
{
    // The folder holds no files here; only the sheet's fixed texts are checked.
    ThirdPartyLicenseView view(onThisThread, resources.path(), nullptr);
    QStringList shown;
    for (const QLabel* label : view.findChildren<QLabel*>()) {
        shown << label->text();
    }
    for (const QString& text : { QStringLiteral("第三方软件与模型"),
             QStringLiteral("这里列出随 App 提供的第三方来源、署名及许可文本。"), QStringLiteral("许可文件") }) {
        EXPECT_TRUE(shown.contains(text)) << text.toStdString();
    }
    EXPECT_EQ(view.windowTitle(), QStringLiteral("第三方软件与模型"));
    EXPECT_EQ(view.picker()->accessibleName(), QStringLiteral("许可文件"));
    EXPECT_EQ(view.doneButton()->text(), QStringLiteral("完成"));
}

// ---- Update results.

TEST(UpdateNoticeDialog, ShowsTheNoticeAsPlainSelectableText)
{
    // The message carries both markup and a path, and both must show as they are.
    const Corvale::UpdateNotice notice { Corvale::UpdateNotice::Severity::information, QStringLiteral("新版本已下载"),
        QStringLiteral("<b>Corvale 1.4</b> /home/someone/.cache/corvale/updates/corvale-1.4.tar.gz") };
    Corvale::UpdateNoticeDialog dialog(notice);
    EXPECT_EQ(dialog.text(), QStringLiteral("新版本已下载"));
    EXPECT_EQ(dialog.informativeText(), notice.message);
    EXPECT_EQ(dialog.icon(), QMessageBox::Information);
    // qt_msgbox_informativelabel is the object name QMessageBox gives its informative-text label.
    const auto* message = dialog.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->textFormat(), Qt::PlainText);
    EXPECT_TRUE(message->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The dialog offers a single button.
    EXPECT_EQ(dialog.buttons().size(), 1);
}

} // namespace legal_views_tests
