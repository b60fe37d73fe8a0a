#include "Corvale/capture/SpeechTranscriptionService.h"

#include "Corvale/capture/CaptureLog.h"
#include "Corvale/capture/TranscriptionError.h"
#include "Platform/CancellationToken.h"
#include "Platform/DescribeException.h"
#include "Platform/qt/RunOffThread.h"
#include "Platform/speech/SystemSpeechRecognizer.h"

#include <cmath>
#include <limits>
#include <vector>

namespace Corvale {

using Platform::speech::SpeechRecognitionResult;
using Platform::speech::SpeechRecognitionSession;

// One run's analyser. Its jobs use it one at a time on the engine executor:
// each call of the session collects the results it reports, and the job
// then delivers them. A failed call ends the analysis quietly; the run
// yields nothing more.
struct SpeechTranscriptionService::Analysis {
    std::unique_ptr<SpeechRecognitionSession> session;
    // Filled by the session's result handler during a call.
    std::vector<SpeechRecognitionResult> results;
    bool heardAudio = false;
    bool failed = false;

    template <typename Call> void call(TranscriptionRun& run, Call&& work)
    {
        results.clear();
        try {
            work(*session);
        } catch (...) {
            failed = true;
            qCWarning(captureLog) << "the speech analysis failed:"
                                  << QString::fromStdString(Platform::describeCurrentException());
            return;
        }
        for (const SpeechRecognitionResult& result : std::exchange(results, {})) {
            if (run.isCancelled()) {
                return;
            }
            if (auto update = makeUpdate(result)) {
                run.deliver(*update);
            }
        }
    }
};

namespace {

constexpr const char* englishLocale = "en-US";

std::optional<std::int64_t> wholeMilliseconds(double seconds)
{
    const double milliseconds = std::round(seconds * 1000.0);
    // 2^63 is exactly representable; anything at or beyond it is out of range.
    if (!std::isfinite(milliseconds) || milliseconds < -9223372036854775808.0
        || milliseconds >= 9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(milliseconds);
}

} // namespace

SpeechTranscriptionService::SpeechTranscriptionService(Platform::qt::Executor& engine, QObject* parent)
    : SpeechTranscriptionService(engine, std::make_shared<Platform::speech::SystemSpeechRecognizer>(), parent)
{
}

SpeechTranscriptionService::SpeechTranscriptionService(
    Platform::qt::Executor& engine, std::shared_ptr<Platform::speech::SpeechRecognizer> recognizer, QObject* parent)
    : LocalTranscriptionService(engine, parent)
    , recognizer_(std::move(recognizer))
{
}

SpeechTranscriptionService::~SpeechTranscriptionService()
{
    stop();
}

std::optional<TranscriptUpdate> SpeechTranscriptionService::makeUpdate(const SpeechRecognitionResult& result)
{
    QString text = QString::fromStdString(result.text).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const auto start = wholeMilliseconds(result.startSeconds);
    const auto duration = wholeMilliseconds(result.durationSeconds);
    if (!start || !duration) {
        return std::nullopt;
    }
    return TranscriptUpdate { std::max<std::int64_t>(0, *start), std::max<std::int64_t>(1, *duration), std::move(text),
        result.isFinal };
}

// A plain function: GCC 12 can destroy a lambda made inside a co_await
// expression twice.
QCoro::Task<Platform::audio::AudioFormat> SpeechTranscriptionService::prepareAnalysis(Platform::qt::Executor& engine,
    std::shared_ptr<Platform::speech::SpeechRecognizer> recognizer, std::shared_ptr<Analysis> analysis)
{
    return Platform::qt::runOffThread(
        engine, [recognizer = std::move(recognizer), analysis = std::move(analysis)]() -> Platform::audio::AudioFormat {
            const auto locale = recognizer->supportedLocale(englishLocale);
            if (!locale) {
                throw TranscriptionError(TranscriptionError::Kind::englishUnsupported);
            }
            recognizer->installAssets(*locale);
            const auto format = recognizer->bestAvailableAudioFormat(*locale);
            if (!format) {
                throw TranscriptionError(TranscriptionError::Kind::noCompatibleOfflineModel);
            }
            // The session lives in the analysis, so its handler may hold the
            // analysis plainly.
            Analysis* collector = analysis.get();
            analysis->session = recognizer->makeSession(
                *locale, [collector](const SpeechRecognitionResult& result) { collector->results.push_back(result); });
            return *format;
        });
}

QCoro::Task<Platform::audio::AudioFormat> SpeechTranscriptionService::start(UpdateHandler onTranscriptUpdate)
{
    const PendingStart pending = beginStart();
    auto analysis = std::make_shared<Analysis>();
    std::optional<Platform::audio::AudioFormat> format;
    std::exception_ptr failure;
    try {
        QCoro::Task<Platform::audio::AudioFormat> preparation = prepareAnalysis(engine(), recognizer_, analysis);
        format = co_await std::move(preparation);
    } catch (...) {
        failure = std::current_exception();
    }
    // Stopped, restarted or gone while the model loaded: this run never opens.
    pending.ensureCurrent();
    if (failure) {
        std::rethrow_exception(failure);
    }

    // The run's ending settles everything analysed, or, with no audio heard
    // or the run stopped, ends the analysis at once.
    TranscriptionRun::Job ending = [analysis](TranscriptionRun& run) {
        if (analysis->failed) {
            return;
        }
        if (analysis->heardAudio && !run.isCancelled()) {
            analysis->call(run, [](SpeechRecognitionSession& session) { session.finalizeAndFinish(); });
        } else {
            analysis->call(run, [](SpeechRecognitionSession& session) { session.cancelAndFinishNow(); });
        }
    };
    std::shared_ptr<TranscriptionRun> run = openRun(std::move(onTranscriptUpdate), std::move(ending));
    {
        std::lock_guard guard(lock_);
        inputContinuation_ = std::move(run);
        analysis_ = std::move(analysis);
    }
    co_return *format;
}

void SpeechTranscriptionService::consume(const Platform::audio::PCMBuffer& buffer, Platform::qt::AudioInputTime)
{
    const auto* samples = buffer.int16ChannelData();
    if (samples == nullptr || buffer.format().channelCount() != 1) {
        return;
    }
    std::vector<std::int16_t> copy(samples[0], samples[0] + buffer.frameLength());
    std::lock_guard guard(lock_);
    if (!inputContinuation_) {
        return;
    }
    inputContinuation_->post([analysis = analysis_, copy = std::move(copy)](TranscriptionRun& run) {
        if (run.isCancelled() || analysis->failed) {
            return;
        }
        analysis->heardAudio = true;
        analysis->call(run, [&copy](SpeechRecognitionSession& session) { session.analyze(copy); });
    });
}

// Nothing is held back: every buffer went to the run as it came.
void SpeechTranscriptionService::closeInput(bool)
{
    std::lock_guard guard(lock_);
    inputContinuation_.reset();
    analysis_.reset();
}

} // namespace Corvale
