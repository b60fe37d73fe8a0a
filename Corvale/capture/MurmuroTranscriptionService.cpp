#include "Corvale/capture/MurmuroTranscriptionService.h"

#include "Corvale/capture/AudioCaptureError.h"
#include "Corvale/capture/CaptureLog.h"
#include "Corvale/base/Diagnostics.h"
#include "Platform/DescribeException.h"
#include "Platform/PlatformError.h"

#include <exception>
#include <span>

namespace Corvale {

using Platform::audio::AudioFormat;
using Platform::audio::CommonFormat;

namespace {

// In a catch block: the chunk being recognised is lost.
void recordChunkFailure()
{
    qCWarning(captureLog) << "a transducer chunk failed:"
                          << QString::fromStdString(Platform::describeCurrentException());
    Diagnostics::record(QStringLiteral("murmuro_chunk_failed"));
}

// Engine executor. The chunk's trimmed text; none when the recogniser has no
// text for it, refuses it (recorded as "murmuro_chunk_failed") or was
// cancelled. A recogniser that stopped is reported to the run's receiver:
// the chunks after this one find none and are lost too.
std::optional<QString> recognize(ParakeetWorker& worker, const AudioChunk& chunk, TranscriptionRun& run)
{
    const Platform::CancellationToken cancellation = run.cancellation();
    std::optional<std::string> text;
    try {
        if (chunk.samples.size() < MurmuroTranscriptionService::minimumRecognizedSamples) {
            // Only the last chunk of a run can be this short; trailing
            // silence lets the recogniser take the user's last words.
            std::vector<float> padded = chunk.samples;
            padded.resize(MurmuroTranscriptionService::minimumRecognizedSamples, 0.0f);
            text = worker.transcribe(padded, cancellation);
        } else {
            text = worker.transcribe(chunk.samples, cancellation);
        }
    } catch (const Platform::CancellationError&) {
        return std::nullopt;
    } catch (const Platform::PlatformError& error) {
        recordChunkFailure();
        if (ParakeetWorker::isModelStopped(error)) {
            run.reportRecognizerStopped(std::current_exception());
        }
        return std::nullopt;
    } catch (...) {
        recordChunkFailure();
        return std::nullopt;
    }
    if (!text) {
        return std::nullopt;
    }
    QString trimmed = QString::fromStdString(*text).trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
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

TranscriptionRun::Job recognitionJob(
    std::shared_ptr<ParakeetWorker> worker, std::shared_ptr<SentenceTranscriptAssembler> assembler, AudioChunk chunk)
{
    return [worker = std::move(worker), assembler = std::move(assembler), chunk = std::move(chunk)](
               TranscriptionRun& run) {
        if (run.isCancelled()) {
            return;
        }
        const auto text = recognize(*worker, chunk, run);
        if (!text || run.isCancelled()) {
            return;
        }
        const TranscriptUpdate update { chunk.startMilliseconds,
            static_cast<std::int64_t>(chunk.samples.size()) / SilenceChunker::samplesPerMillisecond, *text, true };
        deliverAll(run, assembler->append(update));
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
    continuation_->post(recognitionJob(worker_, assembler_, std::move(chunk)));
}

} // namespace Corvale
