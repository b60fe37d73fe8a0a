#include "Corvale/capture/SpeechTranscriptionService.h"

#include "Corvale/capture/TranscriptionError.h"
#include "Platform/CancellationToken.h"
#include "Platform/qt/RunOffThread.h"
#include "Platform/speech/SystemSpeechRecognizer.h"

#include <QPointer>

#include <cmath>
#include <limits>

namespace Corvale {

using Platform::speech::SpeechRecognitionResult;
using Platform::speech::SpeechRecognitionSession;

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

// Loading the model takes a while; keep it off the GUI thread. A plain
// function: GCC 12 can destroy a lambda made inside a co_await expression
// twice.
QCoro::Task<std::shared_ptr<SpeechRecognitionSession>> loadSession(
    std::shared_ptr<Platform::speech::SpeechRecognizer> recognizer, std::string locale,
    Platform::speech::SpeechRecognizer::ResultHandler onResult)
{
    return Platform::qt::runOffThread([recognizer = std::move(recognizer), locale = std::move(locale),
                                          onResult = std::move(onResult)]() -> std::shared_ptr<SpeechRecognitionSession> {
        return recognizer->makeSession(locale, onResult);
    });
}

} // namespace

SpeechTranscriptionService::SpeechTranscriptionService(QObject* parent)
    : SpeechTranscriptionService(std::make_shared<Platform::speech::SystemSpeechRecognizer>(), parent)
{
}

SpeechTranscriptionService::SpeechTranscriptionService(
    std::shared_ptr<Platform::speech::SpeechRecognizer> recognizer, QObject* parent)
    : LocalTranscriptionService(parent), recognizer_(std::move(recognizer))
{
}

SpeechTranscriptionService::~SpeechTranscriptionService()
{
    stop();
    retired_.joinAll();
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
    return TranscriptUpdate { std::max<std::int64_t>(0, *start), std::max<std::int64_t>(1, *duration),
        std::move(text), result.isFinal };
}

QCoro::Task<Platform::audio::AudioFormat> SpeechTranscriptionService::start(UpdateHandler onTranscriptUpdate)
{
    stop();
    const auto locale = recognizer_->supportedLocale(englishLocale);
    if (!locale) {
        throw TranscriptionError(TranscriptionError::Kind::englishUnsupported);
    }
    recognizer_->installAssets(*locale);
    const auto format = recognizer_->bestAvailableAudioFormat(*locale);
    if (!format) {
        throw TranscriptionError(TranscriptionError::Kind::noCompatibleOfflineModel);
    }

    const quint64 run = beginRun(std::move(onTranscriptUpdate));
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    // Results come on the analysis thread; the run's tag and its cancel flag
    // keep a stopped run from reaching the handler.
    auto onResult = [this, run, cancelled](const SpeechRecognitionResult& result) {
        if (cancelled->load()) {
            return;
        }
        if (auto update = makeUpdate(result)) {
            postUpdate(run, std::move(*update));
        }
    };
    startingRun_ = run;
    startingCancelled_ = cancelled;
    QPointer<SpeechTranscriptionService> self(this);
    QCoro::Task<std::shared_ptr<SpeechRecognitionSession>> loading
        = loadSession(recognizer_, *locale, std::move(onResult));
    std::shared_ptr<SpeechRecognitionSession> session;
    std::exception_ptr loadError;
    try {
        session = co_await std::move(loading);
    } catch (...) {
        loadError = std::current_exception();
    }
    if (!self || cancelled->load()) {
        // Stopped, restarted or gone while the model loaded: this run never opens.
        throw Platform::CancellationError();
    }
    startingCancelled_.reset();
    if (loadError) {
        abandonRun(run);
        std::rethrow_exception(loadError);
    }

    Platform::Channel<Samples>::Sender input;
    {
        std::lock_guard guard(lock_);
        inputContinuation_ = input;
    }
    startAnalysis(run, std::move(session), input.receiver(), std::move(cancelled));
    co_return *format;
}

void SpeechTranscriptionService::startAnalysis(quint64 run, std::shared_ptr<SpeechRecognitionSession> session,
    Platform::Channel<Samples>::Receiver input, std::shared_ptr<std::atomic<bool>> cancelled)
{
    retired_.joinExited();
    RunThread thread([this, run, session = std::move(session), input = std::move(input), cancelled] {
        bool heardAudio = false;
        try {
            while (auto samples = input.next()) {
                if (cancelled->load()) {
                    break;
                }
                heardAudio = true;
                session->analyze(*samples);
            }
            if (heardAudio && !cancelled->load()) {
                session->finalizeAndFinish();
            } else {
                session->cancelAndFinishNow();
            }
        } catch (...) {
            // A failing analysis ends the run quietly; it has no one to tell.
        }
        if (!cancelled->load()) {
            postRunCompleted(run);
        }
    });
    analysisTask_ = AnalysisTask { run, std::move(thread), std::move(cancelled) };
}

void SpeechTranscriptionService::consume(const Platform::audio::PCMBuffer& buffer, Platform::qt::AudioInputTime)
{
    const auto* samples = buffer.int16ChannelData();
    if (samples == nullptr || buffer.format().channelCount() != 1) {
        return;
    }
    Samples copy(samples[0], samples[0] + buffer.frameLength());
    std::lock_guard guard(lock_);
    if (inputContinuation_) {
        inputContinuation_->yield(std::move(copy));
    }
}

void SpeechTranscriptionService::closeInput()
{
    std::lock_guard guard(lock_);
    if (inputContinuation_) {
        inputContinuation_->finish();
        inputContinuation_.reset();
    }
}

void SpeechTranscriptionService::stop()
{
    // Marked cancelled before its input closes, so the analysis thread never
    // takes the closing for a normal end and settles what it had.
    if (analysisTask_) {
        analysisTask_->cancelled->store(true);
    }
    closeInput();
    if (startingCancelled_) {
        startingCancelled_->store(true);
        abandonRun(startingRun_);
        startingCancelled_.reset();
    }
    if (analysisTask_) {
        abandonRun(analysisTask_->run);
        retired_.retire(std::move(analysisTask_->thread));
        analysisTask_.reset();
    }
}

// The run stays the service's until it has ended, so a stop() meanwhile
// still ends it and nothing more of it is delivered.
QCoro::Task<> SpeechTranscriptionService::finish()
{
    closeInput();
    if (!analysisTask_) {
        co_return;
    }
    const quint64 run = analysisTask_->run;
    QPointer<SpeechTranscriptionService> self(this);
    QCoro::Task<> ended = runEnded(run);
    co_await std::move(ended);
    if (self && analysisTask_ && analysisTask_->run == run) {
        retired_.retire(std::move(analysisTask_->thread));
        analysisTask_.reset();
    }
}

} // namespace Corvale
