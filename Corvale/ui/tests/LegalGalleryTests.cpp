/*
 * Renders the legal and update screens for the screenshot gallery, in local mode and with the
 * backend review model installed. The fixture launches a coordinator in a test environment.
 * shootTerms and shootConsent each build a new view from the coordinator's current state, so
 * useBackend must come before them to affect the shots. The licence shots use the shipped texts
 * and an empty folder, and the update shots cover five outcome kinds. Apart from requiring a
 * notice for each outcome, these tests assert nothing; their product is the pictures.
 */
#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/shell/UpdateNotice.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/ui/kit/DisclosureButton.h"
#include "Corvale/ui/privacy/CloudConsentView.h"
#include "Corvale/ui/privacy/CloudServiceDetailsView.h"
#include "Corvale/ui/privacy/LegalNoticeView.h"
#include "Corvale/ui/privacy/ThirdPartyLicenseView.h"
#include "Corvale/ui/shell/UpdateNoticeDialog.h"
#include "Corvale/ui/tests/LegalViewsTestSupport.h"
#include "Corvale/ui/tests/ScreenshotGallery.h"

#include "Platform/testing/BuildFolderPath.h"
#include "Platform/testing/ScratchDirectory.h"

#include <QCheckBox>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace legal_gallery_tests {

using Corvale::AppCoordinator;
using Corvale::UpdateNotice;
using Corvale::testing::ScreenshotGallery;
using Kind = Platform::qt::UpdateCheckOutcome::Kind;

// The terms, the consent sheet, the licence texts and the update results,
// in the application's look.
class ScreenshotGalleryLegalTest : public ScreenshotGallery {
protected:
    Corvale::coordinator_testing::CoordinatorEnvironment env;
    std::unique_ptr<AppCoordinator> coordinator = env.launch();

    // Installs a backend review model aimed at the test base address; nothing is sent.
    void useBackend() { coordinator->setBackendReview(Corvale::legal_testing::configuredReviewModel()); }

    // The top, the middle (the cloud service card) and the end of the terms.
    void shootTerms(const QString& mode)
    {
        // Three shots by scrolling: the top, the details card brought into view, and the scroll
        // bar's maximum.
        Corvale::LegalNoticeView notice(coordinator->reviewOutcomes());
        ScreenshotGallery::shoot(notice, QStringLiteral("legal-notice-%1-top").arg(mode));
        QScrollBar* bar = notice.scrollArea()->verticalScrollBar();
        // The zero horizontal and 40-pixel vertical margins leave some space above and below the
        // card.
        notice.scrollArea()->ensureWidgetVisible(notice.details(), 0, 40);
        ScreenshotGallery::shoot(notice, QStringLiteral("legal-notice-%1-card").arg(mode));
        bar->setValue(bar->maximum());
        ScreenshotGallery::shoot(notice, QStringLiteral("legal-notice-%1-end").arg(mode));
    }

    void shootConsent(const QString& mode)
    {
        Corvale::CloudConsentView sheet(coordinator->reviewSettings(), coordinator->reviewOutcomes());
        ScreenshotGallery::shoot(sheet, QStringLiteral("cloud-consent-%1-collapsed").arg(mode));
        // Expanding the details and ticking the confirmation before the second shot shows the
        // sheet fully opened.
        sheet.details()->detailsButton()->click();
        sheet.confirmationBox()->click();
        ScreenshotGallery::shoot(sheet, QStringLiteral("cloud-consent-%1-expanded").arg(mode));
    }
};

TEST_F(ScreenshotGalleryLegalTest, TermsWithoutTheBackend)
{
    shootTerms(QStringLiteral("local"));
}

TEST_F(ScreenshotGalleryLegalTest, TermsWithTheBackend)
{
    useBackend();
    shootTerms(QStringLiteral("backend"));
}

TEST_F(ScreenshotGalleryLegalTest, CloudConsentWithoutTheBackend)
{
    shootConsent(QStringLiteral("local"));
}

TEST_F(ScreenshotGalleryLegalTest, CloudConsentWithTheBackend)
{
    useBackend();
    shootConsent(QStringLiteral("backend"));
}

TEST_F(ScreenshotGalleryLegalTest, LicenceTexts)
{
    // The texts the build ships, from the source tree.
    // Read on the GUI thread, so each grab shows the text.
    Corvale::ThirdPartyLicenseView shipped(nullptr, sourceFolder(), nullptr);
    ScreenshotGallery::shoot(shipped, QStringLiteral("licence-texts-notices"));
    shipped.select(Corvale::ThirdPartyLicenseDocument::apache);
    ScreenshotGallery::shoot(shipped, QStringLiteral("licence-texts-apache"));

    // An empty scratch folder holds no licence files, so this shot shows the view's unreadable
    // state.
    ScratchDirectory empty;
    Corvale::ThirdPartyLicenseView missing(nullptr, empty.path(), nullptr);
    ScreenshotGallery::shoot(missing, QStringLiteral("licence-texts-unreadable"));
}

TEST_F(ScreenshotGalleryLegalTest, UpdateResults)
{
    struct Shot {
        const char* name;
        Kind kind;
    };
    // One shot per outcome kind, each named as its gallery file.
    const Shot shots[] = {
        { "update-ready", Kind::updateReady },
        { "update-up-to-date", Kind::upToDate },
        { "update-check-failed", Kind::failed },
        { "update-bad-signature", Kind::badSignature },
        { "update-refused", Kind::refused },
    };
    for (const Shot& shot : shots) {
        Platform::qt::UpdateCheckOutcome outcome;
        outcome.kind = shot.kind;
        // Version, path and detail are filled for every kind, so any field a notice uses has a
        // value.
        outcome.version = "1.4.0";
        outcome.file = "/home/someone/.cache/corvale/updates/corvale_1.4.0_amd64.deb";
        outcome.detail = "请先暂停转写或完成复盘，再检查更新。";
        const std::optional<UpdateNotice> notice = UpdateNotice::forOutcome(outcome);
        // Each of these kinds must yield a notice; the shot name in the message tells which one
        // failed.
        ASSERT_TRUE(notice) << shot.name;
        Corvale::UpdateNoticeDialog dialog(*notice);
        ScreenshotGallery::shoot(dialog, QString::fromUtf8(shot.name));
    }
}

} // namespace legal_gallery_tests
