#include "Corvale/capture/MurmuroTranscriptionService.h"

#include "Corvale/capture/AudioCaptureError.h"
#include "Corvale/capture/CaptureLog.h"
#include "Corvale/capture/KeptAudioRefusedError.h"
#include "Corvale/capture/RecognizerStoppedError.h"
#include "Corvale/base/Diagnostics.h"
#include "Platform/DescribeException.h"

#include <exception>
#include <span>

namespace Corvale {

using Platform::audio::AudioFormat;
using Platform::audio::CommonFormat;

namespace {

// What became of a chunk handed to the recogniser.
struct Recognition {
    enum class Fate {
        // Recognised; `text` is none when it holds no words.
        answered,
        // Refused by the recogniser, for `refusal`.
        refused,
        // No recogniser took it (none ready, or the one there stopped or was
        // given up on with it): it must be kept.
        unanswered,
        // The run was stopped meanwhile.
        cancelled,
    };
    Fate fate = Fate::answered;
    std::optional<QString> text;
    // The recogniser's words on why it refused the chunk.
    std::string refusal;
};

// Engine executor. A recogniser given up on is reported to the run's
// receiver and noted as why audio is kept.
Recognition recognize(ParakeetWorker& worker, const AudioChunk& chunk, TranscriptionRun& run, KeptAudio& kept)
{
    using Fate = Recognition::Fate;
    const Platform::CancellationToken cancellation = run.cancellation();
    std::optional<std::string> text;
    try {
        text = worker.transcribe(chunk.samples, cancellation);
    } catch (const Platform::CancellationError&) {
        return { Fate::cancelled, std::nullopt, {} };
    } catch (const RecognizerStoppedError& stop) {
        kept.setReason(std::current_exception());
        run.reportRecognizerStopped(std::current_exception());
        if (stop.kind() == RecognizerStoppedError::Kind::keepsFailing) {
            // The last of the failures in a row: refused like the others.
            return { Fate::refused, std::nullopt, stop.cause() };
        }
        return { Fate::unanswered, std::nullopt, {} };
    } catch (...) {
        return { Fate::refused, std::nullopt, Platform::describeCurrentException() };
    }
    if (!text) {
        return { Fate::unanswered, std::nullopt, {} };
    }
    QString trimmed = QString::fromStdString(*text).trimmed();
    return { Fate::answered, trimmed.isEmpty() ? std::nullopt : std::optional(std::move(trimmed)), {} };
}

void deliverAll(TranscriptionRun& run, const std::vector<TranscriptUpdate>& updates)
{
    for (const TranscriptUpdate& update : updates) {
        // Checked before every update: a stop() that lands between two of
        // them must not let the rest through.
        if (run.isCancelled()) {
            return;
        }
        run.deliver(update);
    }
}

void deliverText(TranscriptionRun& run, SentenceTranscriptAssembler& assembler, const AudioChunk& chunk,
    const std::optional<QString>& text)
{
    if (!text || run.isCancelled()) {
        return;
    }
    const TranscriptUpdate update { chunk.startMilliseconds,
        static_cast<std::int64_t>(chunk.samples.size()) / SilenceChunker::samplesPerMillisecond, *text, true };
    deliverAll(run, assembler.append(update));
}

TranscriptionRun::Job recognitionJob(std::shared_ptr<ParakeetWorker> worker,
    std::shared_ptr<SentenceTranscriptAssembler> assembler, std::shared_ptr<KeptAudio> kept, AudioChunk chunk)
{
    return [worker = std::move(worker), assembler = std::move(assembler), kept = std::move(kept),
               chunk = std::move(chunk)](TranscriptionRun& run) mutable {
        if (run.isCancelled()) {
            return;
        }
        // Behind audio that waits for its models this chunk waits too, so
        // that its words come after theirs.
        if (!kept->isEmpty()) {
            kept->keep(std::move(chunk));
            return;
        }
        const Recognition recognition = recognize(*worker, chunk, run, *kept);
        if (recognition.fate == Recognition::Fate::unanswered) {
            kept->keep(std::move(chunk));
            return;
        }
        if (recognition.fate == Recognition::Fate::refused) {
            // Live audio a working recogniser cannot take is lost alone.
            qCWarning(captureLog) << "a transducer chunk failed:" << QString::fromStdString(recognition.refusal);
            Diagnostics::record(QStringLiteral("murmuro_chunk_failed"));
            return;
        }
        deliverText(run, *assembler, chunk, recognition.text);
    };
}

// Recognises the kept audio, oldest first, each chunk removed once its words
// are delivered. It stops at the first chunk that is not: that one and every
// one after it stay kept, in order. One the recogniser refused is not lost
// alone, as live audio is, but kept, its refusal noted as why: the page said
// it was kept.
TranscriptionRun::Job keptAudioJob(std::shared_ptr<ParakeetWorker> worker,
    std::shared_ptr<SentenceTranscriptAssembler> assembler, std::shared_ptr<KeptAudio> kept)
{
    return
        [worker = std::move(worker), assembler = std::move(assembler), kept = std::move(kept)](TranscriptionRun& run) {
            while (!run.isCancelled()) {
                const std::optional<KeptAudio::Entry> oldest = kept->oldest();
                if (!oldest) {
                    return;
                }
                const Recognition recognition = recognize(*worker, oldest->chunk, run, *kept);
                if (recognition.fate == Recognition::Fate::refused) {
                    qCWarning(captureLog) << "a kept transducer chunk was refused and stays kept:"
                                          << QString::fromStdString(recognition.refusal);
                    kept->setReason(std::make_exception_ptr(KeptAudioRefusedError(recognition.refusal)));
                    return;
                }
                if (recognition.fate != Recognition::Fate::answered || run.isCancelled()) {
                    return;
                }
                kept->remove(oldest->id);
                deliverText(run, *assembler, oldest->chunk, recognition.text);
            }
        };
}

// The run's ending: what the assembler still holds, unless it was stopped.
TranscriptionRun::Job flushJob(std::shared_ptr<SentenceTranscriptAssembler> assembler)
{
    return [assembler = std::move(assembler)](TranscriptionRun& run) {
        if (!run.isCancelled()) {
            deliverAll(run, assembler->finish());
        }
    };
}

} // namespace

MurmuroTranscriptionService::MurmuroTranscriptionService(Platform::qt::Executor& engine, QObject* parent)
    : MurmuroTranscriptionService(engine, std::make_shared<ParakeetWorker>(engine), parent)
{
}

MurmuroTranscriptionService::MurmuroTranscriptionService(
    Platform::qt::Executor& engine, std::shared_ptr<ParakeetWorker> worker, QObject* parent)
    : LocalTranscriptionService(engine, parent)
    , worker_(std::move(worker))
{
}

MurmuroTranscriptionService::~MurmuroTranscriptionService()
{
    stop();
}

QCoro::Task<> MurmuroTranscriptionService::preload()
{
    // Kept by the frame: the service may go while the models load.
    const std::shared_ptr<ParakeetWorker> worker = worker_;
    bool prepared = false;
    try {
        QCoro::Task<> preparation = worker->prepare();
        co_await std::move(preparation);
        prepared = true;
    } catch (...) {
        // The worker has logged why.
    }
    Diagnostics::record(prepared ? QStringLiteral("murmuro_preloaded") : QStringLiteral("murmuro_preload_failed"));
}

QCoro::Task<AudioFormat> MurmuroTranscriptionService::start(UpdateHandler onTranscriptUpdate)
{
    const PendingStart pending = beginStart();
    co_await prepareRecognizer(pending);
    if (!kept_->isEmpty()) {
        co_await replayKeptAudio(pending, onTranscriptUpdate);
    }
    const auto format = AudioFormat::make(CommonFormat::pcmFormatInt16, 16000, 1, true);
    if (!format) {
        throw AudioCaptureError(AudioCaptureError::Kind::unsupportedAudioFormat);
    }
    auto assembler = std::make_shared<SentenceTranscriptAssembler>();
    std::shared_ptr<TranscriptionRun> run = openRun(std::move(onTranscriptUpdate), flushJob(assembler));
    {
        std::lock_guard guard(lock_);
        chunker_.reset();
        continuation_ = std::move(run);
        assembler_ = std::move(assembler);
    }
    co_return *format;
}

QCoro::Task<> MurmuroTranscriptionService::recognizeKeptAudio(
    UpdateHandler onTranscriptUpdate, std::function<void(KeptAudioStep)> onStep)
{
    if (kept_->isEmpty()) {
        co_return;
    }
    const PendingStart pending = beginStart();
    // Kept by the frame: the service may go while the models load.
    const std::shared_ptr<ParakeetWorker> worker = worker_;
    if (onStep && !worker->isReady()) {
        onStep(KeptAudioStep::loadingModels);
    }
    const Platform::ContinuousClock::Instant loadBegan = worker->clock().now();
    co_await prepareRecognizer(pending);
    // Loading the models is not their failing to answer.
    worker->postponeRecognitionLimit(worker->clock().now() - loadBegan);
    if (onStep) {
        onStep(KeptAudioStep::transcribing);
    }
    co_await replayKeptAudio(pending, std::move(onTranscriptUpdate));
}

QCoro::Task<> MurmuroTranscriptionService::prepareRecognizer(PendingStart pending)
{
    // Kept by the frame: the service may go while the models load.
    const std::shared_ptr<ParakeetWorker> worker = worker_;
    std::exception_ptr failure;
    try {
        QCoro::Task<> preparation = worker->prepare();
        co_await std::move(preparation);
    } catch (...) {
        failure = std::current_exception();
    }
    // Gone, stopped or started again while the models loaded: this run
    // never opens.
    pending.ensureCurrent();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> MurmuroTranscriptionService::replayKeptAudio(PendingStart pending, UpdateHandler onTranscriptUpdate)
{
    auto assembler = std::make_shared<SentenceTranscriptAssembler>();
    const std::shared_ptr<TranscriptionRun> run = openRun(std::move(onTranscriptUpdate), flushJob(assembler));
    run->post(keptAudioJob(worker_, assembler, kept_));
    QCoro::Task<> ended = finish();
    co_await std::move(ended);
    pending.ensureCurrent();
    if (kept_->isEmpty()) {
        co_return;
    }
    if (const std::exception_ptr why = kept_->reason()) {
        std::rethrow_exception(why);
    }
    // Kept with no recogniser given up on: the limit left no time for it.
    throw RecognizerStoppedError::noAnswerInTime(std::chrono::seconds::zero());
}

MurmuroTranscriptionService::RecognitionLimit::RecognitionLimit(std::shared_ptr<ParakeetWorker> worker)
    : worker_(std::move(worker))
{
}

MurmuroTranscriptionService::RecognitionLimit::~RecognitionLimit()
{
    worker_->limitRecognitions(std::nullopt);
}

MurmuroTranscriptionService::RecognitionLimit MurmuroTranscriptionService::limitRecognitions(
    std::chrono::milliseconds within)
{
    worker_->limitRecognitions(within);
    return RecognitionLimit(worker_);
}

void MurmuroTranscriptionService::consume(const Platform::audio::PCMBuffer& buffer, Platform::qt::AudioInputTime)
{
    const auto* channels = buffer.int16ChannelData();
    if (channels == nullptr || buffer.frameLength() == 0) {
        return;
    }
    std::span<const std::int16_t> samples(channels[0], buffer.frameLength());
    std::vector<std::int16_t> firstChannel;
    if (buffer.stride() != 1) {
        // Interleaved channels: keep every stride-th sample.
        firstChannel.reserve(buffer.frameLength());
        for (std::uint32_t frame = 0; frame < buffer.frameLength(); ++frame) {
            firstChannel.push_back(channels[0][frame * buffer.stride()]);
        }
        samples = firstChannel;
    }
    std::lock_guard guard(lock_);
    if (!continuation_) {
        return;
    }
    if (auto chunk = chunker_.append(samples)) {
        queue(std::move(*chunk));
    }
}

void MurmuroTranscriptionService::closeInput(bool keepingBufferedAudio)
{
    std::lock_guard guard(lock_);
    if (continuation_ && keepingBufferedAudio) {
        if (auto last = chunker_.cutRemainder()) {
            queue(std::move(*last));
        }
    }
    continuation_.reset();
    assembler_.reset();
    chunker_.reset();
}

void MurmuroTranscriptionService::queue(AudioChunk chunk)
{
    continuation_->post(recognitionJob(worker_, assembler_, kept_, std::move(chunk)));
}

} // namespace Corvale
