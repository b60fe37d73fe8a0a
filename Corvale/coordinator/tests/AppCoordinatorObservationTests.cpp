/*
 * Checks when the coordinator's concern objects emit their property change signals. The generic
 * test walks the class's own properties on each concern QObject through Qt's meta-object system.
 * It writes every writable property back with its current value, then with a different value from
 * otherValue, and counts notify signals with a NotificationCounter attached before the first
 * write. The other tests cover cases the generic walk cannot reach: the backend review setter
 * compares shared pointers, derived read-only properties must follow their inputs, and canStart
 * must follow the signed-in account against the owner of the local data.
 */
#include "Corvale/testing/CoordinatorHarness.h"

#include <QMetaProperty>
#include <QVariant>

#include <gtest/gtest.h>

#include <map>

using namespace Corvale;
using namespace Corvale::coordinator_testing;

namespace AppCoordinatorObservationTests {

// Lists that are never compared: every assignment notifies.
const QSet<QString> alwaysNotifying { "turnsForReview", "reviewPreviewItems", "reviewRecentItems", "dailyReview",
    "reviewHistory" };

// A value other than `current` for each property whose type the generic
// rules below do not cover.
std::optional<QVariant> otherValue(const QString& name, const QVariant& current)
{
    // Built anew on each call, so each random Uuid and clock reading is fresh. Every entry outside
    // alwaysNotifying must differ from what the launched coordinator holds, or the second write
    // would not notify. The list entries can stay empty, because those properties notify on every
    // assignment whatever the value.
    const std::map<QString, QVariant> special {
        { "workdayState", QVariant::fromValue(WorkdayState::paused) },
        { "startedAt", QVariant::fromValue(std::optional(Platform::SystemClock::shared().now())) },
        { "lastTranscriptSavedAt", QVariant::fromValue(std::optional(Platform::SystemClock::shared().now())) },
        { "microphonePermission", QVariant::fromValue(MicrophonePermissionState::denied) },
        { "transcriptionEngine", QVariant::fromValue(TranscriptionEngine::murmuro) },
        { "murmuroModels", QVariant::fromValue(MurmuroModelsStatus::missing(QStringLiteral("x"))) },
        { "keptAudioTranscription",
            QVariant::fromValue(std::optional(KeptAudioTranscription {
                KeptAudioTranscription::Step::transcribing, std::chrono::seconds(15), true })) },
        { "turnsForReview", QVariant::fromValue(std::vector<SpeechTurn> {}) },
        { "pendingReviewToggleIDs", QVariant::fromValue(std::set { Platform::Uuid::random() }) },
        { "reviewStage", QVariant::fromValue(ReviewProcessingStage::preselecting) },
        { "reviewPreviewItems", QVariant::fromValue(QList<ReviewProcessingItem> {}) },
        { "reviewCurrentState", QVariant::fromValue(std::optional(ReviewProcessingItem::State::clear)) },
        { "reviewRecentItems", QVariant::fromValue(QList<ReviewProcessingTrailItem> {}) },
        { "libraryPage", QVariant::fromValue(ReviewLibraryPage::history()) },
        { "dailyReview", QVariant::fromValue(std::vector<CoachingIssue> {}) },
        { "reviewHistory", QVariant::fromValue(std::vector<ReviewArchive> {}) },
        { "currentReviewArchiveID", QVariant::fromValue(std::optional(Platform::Uuid::random())) },
        { "nextFocusType", QVariant::fromValue(std::optional<IssueType>(IssueType::clarity)) },
        { "practicePlaybackRate", QVariant::fromValue(PracticeSpeechRate(PracticeSpeechRate::slow)) },
    };
    // A named entry takes precedence over the type-based rules below, so enum and optional
    // properties never reach them.
    if (const auto found = special.find(name); found != special.end()) {
        return found->second;
    }
    // The look at the disk of start-up may or may not have come back.
    if (name == QStringLiteral("kokoroAvailability")) {
        // Flips between available and modelMissing; any other current value becomes available,
        // which still differs from it.
        return QVariant::fromValue(current.value<KokoroAvailability>() == KokoroAvailability::available
                ? KokoroAvailability::modelMissing
                : KokoroAvailability::available);
    }
    // Negation always yields a different bool.
    if (current.metaType() == QMetaType::fromType<bool>()) {
        return QVariant(!current.toBool());
    }
    // Down keeps the limits within their bounds.
    if (current.metaType() == QMetaType::fromType<int>()) {
        // Zero goes up to 1, and anything else goes down by one: 30 becomes 29 and 1 becomes 0.
        return QVariant(current.toInt() == 0 ? 1 : current.toInt() - 1);
    }
    // Appending a character always changes the string, including an empty one.
    if (current.metaType() == QMetaType::fromType<QString>()) {
        return QVariant(current.toString() + QStringLiteral("x"));
    }
    // A present text becomes nullopt and an absent one becomes "x", so either state changes.
    if (current.metaType() == QMetaType::fromType<std::optional<QString>>()) {
        const auto text = current.value<std::optional<QString>>();
        return QVariant::fromValue(text ? std::nullopt : std::optional(QStringLiteral("x")));
    }
    // Any other type gets no value here, which stops the test at the ASSERT that reports "no other
    // value for this type".
    return std::nullopt;
}

// Each test launches its own coordinator from this environment.
class AppCoordinatorObservation : public ::testing::Test {
protected:
    CoordinatorEnvironment environment;
};

// Every concern object the coordinator owns.
TEST_F(AppCoordinatorObservation, EveryPropertyNotifiesOnlyOnARealChangeExceptTheLists)
{
    const auto coordinator = environment.launch();
    // The concern objects whose own properties the loop below inspects.
    const std::vector<QObject*> owners { &coordinator->session(), &coordinator->capture(),
        &coordinator->reviewSettings(), &coordinator->reviewRun(), &coordinator->reviewLibrary(),
        &coordinator->practiceSpeech(), &coordinator->localDataCleanup() };
    int checked = 0;
    for (QObject* owner : owners) {
        const QMetaObject& meta = *owner->metaObject();
        SCOPED_TRACE(meta.className());
        // Starting at propertyOffset skips properties declared by base classes, such as QObject's
        // objectName.
        for (int index = meta.propertyOffset(); index < meta.propertyCount(); ++index) {
            const QMetaProperty property = meta.property(index);
            // Read-only properties are skipped here; derived ones are covered by
            // DerivedPropertiesFollowWhatTheyRead.
            if (!property.isWritable()) {
                continue;
            }
            const QString name = QString::fromLatin1(property.name());
            SCOPED_TRACE(name.toStdString());
            ASSERT_TRUE(property.hasNotifySignal());
            // Created before any write, so the count starts at zero for this property.
            const NotificationCounter notifications(owner, property.notifySignal());
            const QVariant current = property.read(owner);

            // Writing back the value just read must notify only for the list properties named in
            // alwaysNotifying.
            ASSERT_TRUE(property.write(owner, current));
            const int sameValueNotifications = alwaysNotifying.contains(name) ? 1 : 0;
            EXPECT_EQ(notifications.count(), sameValueNotifications);

            const std::optional<QVariant> other = otherValue(name, current);
            ASSERT_TRUE(other.has_value()) << "no other value for this type";
            ASSERT_TRUE(property.write(owner, *other));
            // A real change adds exactly one notification to whatever the same-value write
            // produced.
            EXPECT_EQ(notifications.count(), sameValueNotifications + 1);
            ++checked;
        }
    }
    // Guards the loop itself: the properties are found at all.
    EXPECT_GT(checked, 50);
}

// Setting the same shared_ptr twice must notify only once, and backendReview() must return the
// object that pointer holds.
TEST_F(AppCoordinatorObservation, BackendReviewComparesByIdentity)
{
    const auto coordinator = environment.launch();
    const NotificationCounter notifications(&coordinator->reviewOutcomes(), &ReviewOutcomes::backendReviewChanged);
    const std::shared_ptr<BackendMainReviewModel> first = environment.services().makeBackendReview();
    coordinator->setBackendReview(first);
    coordinator->setBackendReview(first);
    EXPECT_EQ(notifications.count(), 1);
    EXPECT_EQ(&coordinator->backendReview(), first.get());
}

// Each setter must raise the notify signal of the derived property that reads it. Confirming
// workplace permission raises canStartChanged exactly once. Setting the local limit to 30 makes
// the effective limit 30 with at least one notification.
TEST_F(AppCoordinatorObservation, DerivedPropertiesFollowWhatTheyRead)
{
    const auto coordinator = environment.launch();
    const NotificationCounter canStart(&coordinator->capture(), &CaptureController::canStartChanged);
    const NotificationCounter effectiveLimit(
        &coordinator->reviewSettings(), &ReviewSettings::effectiveReviewCandidateLimitChanged);

    CoordinatorState::setWorkplacePermissionConfirmed(*coordinator, true);
    CoordinatorState::setReviewLocalLimit(*coordinator, 30);

    EXPECT_EQ(canStart.count(), 1);
    EXPECT_EQ(coordinator->effectiveReviewCandidateLimit(), 30);
    EXPECT_GE(effectiveLimit.count(), 1);
}

// canStart starts true once attested. It turns false when the local data's owner record names
// another account, with one notification, and true again once that account signs in, with a
// second.
TEST_F(AppCoordinatorObservation, CanStartFollowsTheAccountAndTheOwnerOfTheLocalData)
{
    environment.attest();
    const auto coordinator = environment.launch();
    const NotificationCounter canStart(&coordinator->capture(), &CaptureController::canStartChanged);
    ASSERT_TRUE(coordinator->canStart());

    // Another account's data, then its owner signs in.
    environment.giveLocalDataToAnotherAccount();
    environment.ownership.ownerRecordChanged(QStringLiteral("production_someone-else"));
    EXPECT_EQ(canStart.count(), 1);
    EXPECT_FALSE(coordinator->canStart());
    environment.account = FakeAccountModel::signedInAs(QStringLiteral("someone-else"));
    environment.accountChanged();
    EXPECT_EQ(canStart.count(), 2);
    EXPECT_TRUE(coordinator->canStart());
}

} // namespace AppCoordinatorObservationTests
