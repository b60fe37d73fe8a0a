#include "Corvale/capture/MurmuroTranscriptionService.h"

#include "Corvale/capture/AudioCaptureError.h"
#include "Corvale/capture/SentenceTranscriptAssembler.h"
#include "Corvale/storage/Diagnostics.h"
#include "Platform/qt/RunOffThread.h"

#include <QPointer>

#include <exception>

namespace Corvale {

using Platform::audio::AudioFormat;
using Platform::audio::CommonFormat;

namespace {

// Loading models takes seconds: off the GUI thread. A plain function: GCC 12
// can destroy a lambda made inside a co_await expression twice.
QCoro::Task<> prepareOffThread(std::shared_ptr<ParakeetWorker> worker)
{
    return Platform::qt::runOffThread([worker = std::move(worker)] { worker->prepare(); });
}

} // namespace

MurmuroTranscriptionService::MurmuroTranscriptionService(QObject* parent)
    : MurmuroTranscriptionService(std::make_shared<ParakeetWorker>(), parent)
{
}

MurmuroTranscriptionService::MurmuroTranscriptionService(std::shared_ptr<ParakeetWorker> worker, QObject* parent)
    : LocalTranscriptionService(parent), worker_(std::move(worker))
{
}

MurmuroTranscriptionService::~MurmuroTranscriptionService()
{
    stop();
    retired_.joinAll();
}

QCoro::Task<> MurmuroTranscriptionService::preload()
{
    const std::shared_ptr<ParakeetWorker> worker = worker_;
    QFuture<bool> preparation = QtConcurrent::run([worker] {
        try {
            worker->prepare();
            return true;
        } catch (...) {
            return false;
        }
    });
    const bool prepared = co_await preparation;
    Diagnostics::record(prepared ? QStringLiteral("murmuro_preloaded") : QStringLiteral("murmuro_preload_failed"));
}

QCoro::Task<AudioFormat> MurmuroTranscriptionService::start(UpdateHandler onTranscriptUpdate)
{
    stop();
    const quint64 generation = startGeneration_;
    QPointer<MurmuroTranscriptionService> self(this);
    QCoro::Task<> preparation = prepareOffThread(worker_);
    std::exception_ptr failure;
    try {
        co_await std::move(preparation);
    } catch (...) {
        failure = std::current_exception();
    }
    // Gone, stopped or started again while the models loaded: this run
    // never opens.
    if (!self || startGeneration_ != generation) {
        throw Platform::CancellationError();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    const auto format = AudioFormat::make(CommonFormat::pcmFormatInt16, 16000, 1, true);
    if (!format) {
        throw AudioCaptureError(AudioCaptureError::Kind::unsupportedAudioFormat);
    }
    const quint64 run = beginRun(std::move(onTranscriptUpdate));
    ChunkStream::Sender chunks;
    {
        std::lock_guard guard(lock_);
        chunker_.reset();
        continuation_ = chunks;
    }
    launch(run, chunks.receiver());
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
        continuation_->yield(std::move(*chunk));
    }
}

void MurmuroTranscriptionService::stop()
{
    ++startGeneration_;
    // Cancelled before its input closes, so the recognition thread never
    // takes the closing for a normal end and flushes what it had.
    if (processingTask_) {
        processingTask_->cancellation.cancel();
    }
    closeInput(false);
    if (processingTask_) {
        abandonRun(processingTask_->run);
        retired_.retire(std::move(processingTask_->thread));
        processingTask_.reset();
    }
}

QCoro::Task<> MurmuroTranscriptionService::finish()
{
    closeInput(true);
    if (!processingTask_) {
        co_return;
    }
    const quint64 run = processingTask_->run;
    QPointer<MurmuroTranscriptionService> self(this);
    QCoro::Task<> ended = runEnded(run);
    co_await std::move(ended);
    if (self && processingTask_ && processingTask_->run == run) {
        retired_.retire(std::move(processingTask_->thread));
        processingTask_.reset();
    }
}

void MurmuroTranscriptionService::closeInput(bool keepingBufferedAudio)
{
    std::lock_guard guard(lock_);
    if (continuation_ && keepingBufferedAudio) {
        if (auto last = chunker_.cutRemainder()) {
            continuation_->yield(std::move(*last));
        }
    }
    if (continuation_) {
        continuation_->finish();
        continuation_.reset();
    }
    chunker_.reset();
}

void MurmuroTranscriptionService::launch(quint64 run, ChunkStream::Receiver chunks)
{
    retired_.joinExited();
    Platform::CancellationSource cancellation;
    RunThread thread(
        [this, run, chunks = std::move(chunks), token = cancellation.token()] { recognizeChunks(run, chunks, token); });
    processingTask_ = ProcessingTask { run, std::move(thread), cancellation };
}

void MurmuroTranscriptionService::recognizeChunks(
    quint64 run, const ChunkStream::Receiver& chunks, const Platform::CancellationToken& cancellation)
{
    try {
        SentenceTranscriptAssembler assembler;
        while (const auto chunk = chunks.next(cancellation)) {
            if (cancellation.isCancelled()) {
                break;
            }
            const auto text = recognize(*chunk, cancellation);
            if (!text || cancellation.isCancelled()) {
                continue;
            }
            const TranscriptUpdate update { chunk->startMilliseconds,
                static_cast<std::int64_t>(chunk->samples.size()) / SilenceChunker::samplesPerMillisecond, *text, true };
            deliver(run, assembler.append(update), cancellation);
        }
        if (!cancellation.isCancelled()) {
            deliver(run, assembler.finish(), cancellation);
        }
    } catch (...) {
        // Nothing here is expected to throw; if it does, the run still ends
        // below so that finish() returns.
    }
    if (!cancellation.isCancelled()) {
        postRunCompleted(run);
    }
}

std::optional<QString> MurmuroTranscriptionService::recognize(
    const AudioChunk& chunk, const Platform::CancellationToken& cancellation)
{
    std::optional<std::string> text;
    try {
        if (chunk.samples.size() < minimumRecognizedSamples) {
            // Only the last chunk of a run can be this short; trailing
            // silence lets the recogniser take the user's last words.
            std::vector<float> padded = chunk.samples;
            padded.resize(minimumRecognizedSamples, 0.0f);
            text = worker_->transcribe(padded, cancellation);
        } else {
            text = worker_->transcribe(chunk.samples, cancellation);
        }
    } catch (const Platform::CancellationError&) {
        return std::nullopt;
    } catch (...) {
        Diagnostics::record(QStringLiteral("murmuro_chunk_failed"));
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

void MurmuroTranscriptionService::deliver(
    quint64 run, const std::vector<TranscriptUpdate>& updates, const Platform::CancellationToken& cancellation)
{
    for (const TranscriptUpdate& update : updates) {
        // Checked before every update: a stop() that lands between two of
        // them must not let the rest through.
        if (cancellation.isCancelled()) {
            return;
        }
        postUpdate(run, update);
    }
}

} // namespace Corvale
