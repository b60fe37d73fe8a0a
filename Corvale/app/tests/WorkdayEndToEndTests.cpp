#include "Corvale/app/AppServices.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Corvale/testing/CoordinatorState.h"
#include "Corvale/testing/CoroutineHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/testing/NextEmission.h"
#include "Corvale/testing/SealedStore.h"
#include "Corvale/testing/TemporaryDataHomeFixture.h"
#include "Platform/Environment.h"
#include "Platform/PlatformError.h"
#include "Platform/keychain/InMemorySecretStore.h"
#include "Platform/qt/AudioInput.h"
#include "Platform/qt/AudioInputSource.h"
#include "Platform/qt/testing/HeldBytesDevice.h"
#include "Platform/testing/ChildEnvironment.h"

#include <QAudioFormat>
#include <QCoro/QCoroSignal>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Corvale {
namespace {
namespace workday_end_to_end {

// Workday sentences that each hold a filler or a hedge the rule screening
// looks for, in words the system recogniser hears well in flite's slt voice.
const std::vector<std::string> conversation {
    "I think maybe we could move the launch to next week.",
    "Perhaps we should ask the customer about the budget first.",
    "I guess the report is kind of late because of the meeting.",
    "You know, I mean, the team needs more time to finish the project.",
};

constexpr int sampleRate = 16'000;

// Runs `flite` with the slt voice to write `sentence` as a WAV at `path`;
// fails the test when it cannot.
void synthesize(const std::string& sentence, const std::filesystem::path& path)
{
    Platform::testing::ChildEnvironment environment({});
    std::vector<std::string> arguments { "flite", "-voice", "slt", "-t", sentence, "-o", path.string() };
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(::posix_spawnp(&child, "flite", nullptr, nullptr, argv.data(), environment.envp()), 0)
        << "flite is missing (scripts/install-deps installs it)";
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "flite failed on: " << sentence;
}

// The 16-bit samples of a 16 kHz mono PCM WAV file.
QByteArray samplesOf(const std::filesystem::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    const QByteArray wav = file.readAll();
    qsizetype offset = 12;
    while (offset + 8 <= wav.size()) {
        std::uint32_t size = 0;
        std::memcpy(&size, wav.constData() + offset + 4, sizeof size);
        if (wav.mid(offset, 4) == "data") {
            return wav.mid(offset + 8, size);
        }
        offset += 8 + size + (size & 1);
    }
    ADD_FAILURE() << path << " holds no samples";
    return {};
}

QByteArray silence(std::chrono::milliseconds length)
{
    return QByteArray(static_cast<qsizetype>(length.count() * sampleRate / 1000 * 2), '\0');
}

// The whole conversation with a pause after each sentence long enough for
// the recogniser to settle it.
QByteArray conversationAudio(const std::filesystem::path& folder)
{
    QByteArray audio = silence(std::chrono::milliseconds(500));
    for (std::size_t index = 0; index < conversation.size(); ++index) {
        const std::filesystem::path path = folder / ("sentence-" + std::to_string(index) + ".wav");
        synthesize(conversation[index], path);
        audio += samplesOf(path);
        audio += silence(std::chrono::milliseconds(1500));
    }
    return audio;
}

// A microphone that hands over the whole conversation as soon as capture
// starts, as a sound card would after a long wait; `delivered` turns true once
// the input has read it all. Lives on the capture thread.
class ConversationMicrophone final : public Platform::qt::AudioInputSource {
public:
    ConversationMicrophone(QByteArray audio, std::shared_ptr<std::atomic<bool>> delivered)
        : audio_(std::move(audio))
        , delivered_(std::move(delivered))
    {
    }

    std::optional<Platform::qt::AudioInputNode::Device> defaultDevice() const override
    {
        return Platform::qt::AudioInputNode::Device { "fake:conversation", "Conversation Microphone" };
    }

    std::optional<QAudioFormat> preferredFormat() const override
    {
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        return format;
    }

    QIODevice* start(const QAudioFormat&) override
    {
        stream_ = std::make_unique<Platform::qt::HeldBytesDevice>();
        stream_->open(QIODevice::ReadOnly);
        stream_->held = audio_;
        // The input connects to the stream only after this returns.
        QTimer::singleShot(0, stream_.get(), [this] {
            for (qsizetype before = -1; !stream_->held.isEmpty() && stream_->held.size() != before;) {
                before = stream_->held.size();
                Q_EMIT stream_->readyRead();
            }
            *delivered_ = stream_->held.isEmpty();
        });
        return stream_.get();
    }

    void stop() override { stream_.reset(); }

    void setDevicesChangedHandler(std::function<void()>) override { }

private:
    QByteArray audio_;
    std::shared_ptr<std::atomic<bool>> delivered_;
    std::unique_ptr<Platform::qt::HeldBytesDevice> stream_;
};

// The processing page's pauses, none of them waited for.
ReviewProcessingPacer::Sleep noPauses()
{
    return [](std::chrono::milliseconds, Platform::CancellationToken cancellation) -> QCoro::Task<> {
        cancellation.throwIfCancelled();
        co_return;
    };
}

QCoro::Task<> untilState(AppCoordinator& coordinator, WorkdayState state)
{
    while (coordinator.workdayState() != state) {
        co_await Corvale::testing::NextEmission(&coordinator.session(), &Corvale::WorkdaySession::workdayStateChanged);
    }
}

QCoro::Task<> untilStarted(AppCoordinator& coordinator)
{
    if (!coordinator.hasFinishedStartup()) {
        co_await Corvale::testing::NextEmission(&coordinator, &AppCoordinator::startupFinished);
    }
}

// Lets the event loops turn until the microphone has handed everything over.
QCoro::Task<> untilDelivered(const std::atomic<bool>& delivered)
{
    while (!delivered) {
        QTimer tick;
        tick.setSingleShot(true);
        tick.start(std::chrono::milliseconds(10));
        co_await qCoro(&tick, &QTimer::timeout);
    }
}

QString lowercaseWordsOf(const QString& text)
{
    QString words;
    for (const QChar c : text.toLower()) {
        words += c.isLetter() || c == u'\'' ? c : QChar(u' ');
    }
    return words.simplified();
}

// The conversation's content words (four letters or more), lower case.
std::vector<QString> spokenWords()
{
    std::vector<QString> words;
    for (const std::string& sentence : conversation) {
        for (const QString& word : lowercaseWordsOf(QString::fromStdString(sentence)).split(u' ')) {
            if (word.size() >= 4) {
                words.push_back(word);
            }
        }
    }
    return words;
}

int spokenWordsIn(const QString& text, const std::vector<QString>& spoken)
{
    const QStringList words = lowercaseWordsOf(text).split(u' ', Qt::SkipEmptyParts);
    return static_cast<int>(std::count_if(words.begin(), words.end(),
        [&](const QString& word) { return std::ranges::find(spoken, word) != spoken.end(); }));
}

// A workday spoken into the microphone, from the composition root to the
// saved review: the system recogniser hears the conversation, rule screening
// and the template reviewer judge it on this computer (no backend is
// configured), the review is sealed to disk and reads back with issues that
// quote what was said, and its practice sentence is spoken by the system
// voice since no Kokoro model is installed.
TEST(WorkdayEndToEnd, SpokenConversationBecomesASavedReviewQuotingIt)
{
    TemporaryDataHomeFixture home;
    // Kokoro models in the real synthesis cache would take the practice
    // sentence away from the system voice.
    const Platform::Environment::ScopedOverride userHome("HOME", home.root().string());
    const QByteArray audio = conversationAudio(home.root());
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    auto delivered = std::make_shared<std::atomic<bool>>(false);
    // What the test reads back opens with the key the composition root made.
    auto secrets = std::make_shared<Platform::keychain::InMemorySecretStore>();
    const auto previousSecrets = Corvale::testing::InstalledKeychain::install(secrets);
    {
        AppServices services(
            secrets,
            [audio, delivered] {
                return std::make_unique<Platform::qt::AudioInput>(
                    std::make_unique<ConversationMicrophone>(audio, delivered));
            },
            noPauses());
        AppCoordinator& coordinator = services.coordinator();
        runTask(untilStarted(coordinator));
        ASSERT_FALSE(services.backendReview().configured());

        Corvale::CoordinatorState::setWorkplacePermissionConfirmed(coordinator, true);
        runTask(coordinator.completePrivacySetup());
        ASSERT_EQ(coordinator.workdayState(), WorkdayState::ready);
        ASSERT_EQ(coordinator.transcriptionEngine(), TranscriptionEngine::apple);
        // As the start button does: the owner of the local data is read on
        // the storage executor, and a start before it is known does nothing.
        Corvale::testing::waitUntil(
            &coordinator.capture(), &CaptureController::canStartChanged, [&] { return coordinator.canStart(); });
        runTask(coordinator.start());
        ASSERT_EQ(coordinator.workdayState(), WorkdayState::capturing)
            << coordinator.captureErrorMessage().value_or(QString()).toStdString();
        runTask(untilDelivered(*delivered));
        runTask(coordinator.finish());
        ASSERT_EQ(coordinator.workdayState(), WorkdayState::selectingTurns);

        const std::vector<QString> spoken = spokenWords();
        QString heard;
        for (const SpeechTurn& turn : coordinator.turnsForReview()) {
            heard += turn.text + u' ';
        }
        // Sentences a second and a half apart continue one paragraph until it
        // holds 30 words, so the four short ones make fewer, longer turns.
        const std::vector<SpeechTurn>& turns = coordinator.turnsForReview();
        EXPECT_LT(turns.size(), conversation.size()) << "heard: " << heard.toStdString();
        for (std::size_t index = 0; index + 1 < turns.size(); ++index) {
            EXPECT_GE(turns[index].wordCount(), 30) << turns[index].text.toStdString();
        }
        ASSERT_GE(spokenWordsIn(heard, spoken), static_cast<int>(spoken.size()) * 2 / 3)
            << "heard: " << heard.toStdString();

        runTask(coordinator.selectAllTurnsForReview());
        ASSERT_EQ(coordinator.selectedTurnsForReview().size(), coordinator.turnsForReview().size());
        coordinator.beginSelectedTurnsReview();
        // The first review asks about cloud analysis. The user allows it,
        // but with no backend configured the review stays on this computer.
        ASSERT_TRUE(coordinator.showingCloudConsent());
        coordinator.resolveCloudConsent(true);
        runTask(untilState(coordinator, WorkdayState::completed));
        ASSERT_TRUE(coordinator.currentReviewArchiveID().has_value()) << "heard: " << heard.toStdString();
        EXPECT_EQ(coordinator.reviewNotice(), QStringLiteral("云端服务尚未就绪，当前显示本机分析结果。"));

        const std::optional<ReviewArchive> archive
            = Corvale::testing::sealedStore().review(*coordinator.currentReviewArchiveID());
        ASSERT_TRUE(archive.has_value());
        EXPECT_EQ(archive->sourceLabel(), QStringLiteral("本机初步分析"));
        ASSERT_FALSE(archive->issues().empty()) << "heard: " << heard.toStdString();
        // The template reviewer quotes a turn as it was heard.
        const QString heardWords = lowercaseWordsOf(heard);
        std::set<IssueType::Case> types;
        for (const CoachingIssue& issue : archive->issues()) {
            types.insert(issue.type);
            EXPECT_GT(spokenWordsIn(issue.evidence, spoken), 0) << "evidence: " << issue.evidence.toStdString();
            EXPECT_TRUE(heardWords.contains(lowercaseWordsOf(issue.evidence)))
                << "evidence: " << issue.evidence.toStdString() << "\nheard: " << heard.toStdString();
        }
        // Every sentence hedges or fills.
        EXPECT_TRUE(types.contains(IssueType::confidenceHedging));
        EXPECT_TRUE(types.contains(IssueType::fluencyFillers));

        QString practiceSentence;
        for (const CoachingIssue& issue : archive->issues()) {
            if (!issue.practiceExamples.isEmpty()) {
                practiceSentence = issue.practiceExamples.front();
                break;
            }
        }
        if (practiceSentence.isEmpty()) {
            practiceSentence = archive->issues().front().betterVersion;
        }
        ASSERT_FALSE(practiceSentence.isEmpty());
        // Where no sound server runs (a build machine), the voice says it
        // could not be played instead of finishing in silence.
        try {
            EXPECT_EQ(runTask(services.practiceSpeech().speak(
                          practiceSentence, coordinator.practiceVoiceIdentifier(), PracticeSpeechRate::normal)),
                SpeechPlaybackResult::systemFallback);
        } catch (const Platform::PlatformError& error) {
            EXPECT_EQ(error.domain(), Platform::qt::SystemSpeech::errorDomain);
            EXPECT_NE(std::string(error.what()).find("could not be played"), std::string::npos) << error.what();
        }
        services.practiceSpeech().stop();
    }
    Corvale::testing::InstalledKeychain::install(previousSecrets);
}

} // namespace workday_end_to_end
} // namespace
} // namespace Corvale
