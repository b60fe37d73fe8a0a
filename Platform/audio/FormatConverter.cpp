/*
 * Converts PCM audio between sample encodings, channel layouts, channel counts and sample rates.
 * convert() is a pull loop: it works through the current pending input buffer, asks the caller's
 * input block for another when that one is used up, and after end of stream flushes the resampler,
 * writing into the output buffer until it is full, input runs dry, the stream ends or an error
 * arises. Each block is gathered from the input encoding into interleaved float scratch, passed
 * through a soxr resampler when the rates differ, and scattered into the output encoding. The
 * pending pointer, its offset, the end flags and the resampler's error persist between calls, so
 * an input buffer must stay valid until fully consumed; reset() clears them.
 */
#include "Platform/audio/FormatConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace Platform::audio {

namespace {

constexpr const char* converterErrorDomain = "FormatConverter";
// Frames handed to the resampler per call: large enough to amortise its call
// overhead, small enough for the scratch blocks to stay in cache.
constexpr std::uint32_t blockFrames = 8192;

// Reads sample `frame` of `channel` from a buffer of element type T as float.
template <typename T> struct SampleReader {
    const PCMBuffer& buffer;

    // Interleaved buffers keep every channel in data(0), channel c starting c elements in;
    // otherwise each channel has its own array. The callers step between frames by stride()
    // elements in both layouts.
    const T* channelBase(std::uint32_t channel) const
    {
        return buffer.format().isInterleaved() ? static_cast<const T*>(buffer.data(0)) + channel
                                               : static_cast<const T*>(buffer.data(channel));
    }

    static float toFloat(T value)
    {
        if constexpr (std::is_same_v<T, std::int16_t>) {
            // Int16 maps onto [-1, 1) by dividing by 32768: -32768 gives -1.0 and 32767 about
            // 0.99997.
            return static_cast<float>(value) * (1.0f / 32768.0f);
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
            // Scaling in double keeps every 32-bit value exact until the single rounding to float.
            return static_cast<float>(static_cast<double>(value) * (1.0 / 2147483648.0));
        } else {
            return static_cast<float>(value);
        }
    }
};

// Copies `frames` frames from `offset` into `destination` as interleaved
// floats with `workChannels` channels: either all source channels, or their
// average when workChannels is 1.
template <typename T>
void gatherFrames(
    const PCMBuffer& buffer, std::uint32_t offset, std::uint32_t frames, std::uint32_t workChannels, float* destination)
{
    const SampleReader<T> reader { buffer };
    const std::uint32_t channels = buffer.format().channelCount();
    const std::size_t stride = buffer.stride();
    // With as many work channels as source channels the samples are only interleaved: frame f of
    // channel c goes to f * channels + c.
    if (workChannels == channels) {
        for (std::uint32_t channel = 0; channel < channels; ++channel) {
            const T* source = reader.channelBase(channel) + offset * stride;
            for (std::uint32_t frame = 0; frame < frames; ++frame) {
                destination[frame * channels + channel] = reader.toFloat(source[frame * stride]);
            }
        }
        return;
    }
    // Otherwise workChannelCount gave 1, and each frame becomes the mean of its channels; stereo
    // samples 0.5 and -0.1 give 0.2.
    std::fill(destination, destination + frames, 0.0f);
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
        const T* source = reader.channelBase(channel) + offset * stride;
        for (std::uint32_t frame = 0; frame < frames; ++frame) {
            destination[frame] += reader.toFloat(source[frame * stride]);
        }
    }
    const float scale = 1.0f / static_cast<float>(channels);
    for (std::uint32_t frame = 0; frame < frames; ++frame) {
        destination[frame] *= scale;
    }
}

template <typename T> T fromFloat(float value)
{
    if constexpr (std::is_same_v<T, std::int16_t> || std::is_same_v<T, std::int32_t>) {
        constexpr double scale = std::is_same_v<T, std::int16_t> ? 32768.0 : 2147483648.0;
        // NaN becomes silence; other values are scaled, rounded to nearest and clamped to the
        // type's range, so 1.0 as Int16 gives 32768, clamped to 32767, and -1.0 gives -32768.
        const double scaled = std::isnan(value) ? 0.0 : std::nearbyint(static_cast<double>(value) * scale);
        return static_cast<T>(std::clamp(scaled, -scale, scale - 1.0));
    } else {
        return static_cast<T>(value);
    }
}

// Writes interleaved floats with `workChannels` channels to frames
// `at` ..< at + frames of `buffer`; a single work channel goes to every
// output channel.
template <typename T>
void scatterFrames(
    const float* source, std::uint32_t frames, std::uint32_t workChannels, PCMBuffer& buffer, std::uint32_t at)
{
    const std::uint32_t channels = buffer.format().channelCount();
    const std::size_t stride = buffer.stride();
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
        T* destination = buffer.format().isInterleaved() ? static_cast<T*>(buffer.data(0)) + channel
                                                         : static_cast<T*>(buffer.data(channel));
        destination += static_cast<std::size_t>(at) * stride;
        // With one work channel every output channel reads the frame's only sample, so mono is
        // copied to all outputs.
        const std::uint32_t sourceChannel = workChannels == 1 ? 0 : channel;
        for (std::uint32_t frame = 0; frame < frames; ++frame) {
            destination[frame * stride] = fromFloat<T>(source[frame * workChannels + sourceChannel]);
        }
    }
}

// Chooses the instantiation of Operation matching the element type at run time; Gather and Scatter
// wrap the function templates so they can be passed as template template arguments.
template <template <typename> class Operation, typename... Arguments>
void dispatch(CommonFormat format, Arguments&&... arguments)
{
    switch (format) {
    case CommonFormat::pcmFormatFloat32:
        Operation<float>::run(std::forward<Arguments>(arguments)...);
        break;
    case CommonFormat::pcmFormatFloat64:
        Operation<double>::run(std::forward<Arguments>(arguments)...);
        break;
    case CommonFormat::pcmFormatInt16:
        Operation<std::int16_t>::run(std::forward<Arguments>(arguments)...);
        break;
    case CommonFormat::pcmFormatInt32:
        Operation<std::int32_t>::run(std::forward<Arguments>(arguments)...);
        break;
    }
}

template <typename T> struct Gather {
    static void run(const PCMBuffer& buffer, std::uint32_t offset, std::uint32_t frames, std::uint32_t workChannels,
        float* destination)
    {
        gatherFrames<T>(buffer, offset, frames, workChannels, destination);
    }
};

template <typename T> struct Scatter {
    static void run(
        const float* source, std::uint32_t frames, std::uint32_t workChannels, PCMBuffer& buffer, std::uint32_t at)
    {
        scatterFrames<T>(source, frames, workChannels, buffer, at);
    }
};

// Channels carried through the resampler, or 0 when the pair isn't supported.
std::uint32_t workChannelCount(std::uint32_t input, std::uint32_t output)
{
    // Mono on either side works with any count on the other: multichannel input is averaged when
    // gathered and a mono work channel is spread when scattered. Otherwise the counts must match;
    // 2 in and 6 out gives 0, and make() returns null.
    if (output == 1 || input == 1) {
        return 1;
    }
    return input == output ? input : 0;
}

struct SoxrDeleter {
    void operator()(soxr_t resampler) const noexcept { soxr_delete(resampler); }
};
using Resampler = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter>;

Resampler makeResampler(double inputRate, double outputRate, std::uint32_t channels)
{
    soxr_error_t error = nullptr;
    // Both sides of soxr are interleaved 32-bit float, matching the scratch blocks; quality is
    // SOXR_HQ and the runtime uses one thread.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    Resampler resampler(soxr_create(inputRate, outputRate, channels, &error, &io, &quality, &runtime));
    // A creation error yields an empty pointer, which make() turns into no converter.
    return error == nullptr ? std::move(resampler) : Resampler();
}

} // namespace

struct FormatConverter::Impl {
    Impl(const AudioFormat& inputFormat, const AudioFormat& outputFormat, std::uint32_t channels)
        : input(inputFormat)
        , output(outputFormat)
        , workChannels(channels)
        , ioRatio(inputFormat.sampleRate() / outputFormat.sampleRate())
        , inScratch(static_cast<std::size_t>(blockFrames) * channels)
        , outScratch(static_cast<std::size_t>(blockFrames) * channels)
    {
    }

    bool resamples() const { return resampler != nullptr; }
    // Frames of the current input buffer not yet gathered, or 0 when none is pending.
    std::uint32_t pendingFrames() const { return pending ? pending->frameLength() - pendingOffset : 0; }

    OutputStatus convert(PCMBuffer& buffer, std::optional<PlatformError>& error, const InputBlock& inputBlock);
    std::optional<InputStatus> pullInput(
        std::uint32_t space, std::optional<PlatformError>& error, const InputBlock& inputBlock);
    std::uint32_t convertPending(PCMBuffer& buffer, std::uint32_t at, std::uint32_t space);
    std::uint32_t flush(PCMBuffer& buffer, std::uint32_t at, std::uint32_t space);
    std::uint32_t drainAvailable(PCMBuffer& buffer, std::uint32_t at, std::uint32_t space);
    std::uint32_t process(const float* in, std::uint32_t inFrames, std::uint32_t& consumed, PCMBuffer& buffer,
        std::uint32_t at, std::uint32_t space);
    void reset();

    AudioFormat input;
    AudioFormat output;
    std::uint32_t workChannels;
    double ioRatio;
    Resampler resampler;
    std::vector<float> inScratch;
    std::vector<float> outScratch;

    // pending points at the input block's buffer and pendingOffset is the next frame to take from
    // it; inputEnded records an endOfStream answer, finished means all output including the
    // resampler's tail has been given, and resamplerError holds soxr's message until convert()
    // reports it.
    const PCMBuffer* pending = nullptr;
    std::uint32_t pendingOffset = 0;
    bool inputEnded = false;
    bool finished = false;
    const char* resamplerError = nullptr;
};

void FormatConverter::Impl::reset()
{
    if (resampler) {
        // soxr_clear drops samples the resampler still holds, so a new stream doesn't begin with
        // the old one's tail.
        soxr_clear(resampler.get());
    }
    pending = nullptr;
    pendingOffset = 0;
    inputEnded = false;
    finished = false;
    resamplerError = nullptr;
}

// Runs one resampler call and writes what it produced. The resampler limits
// the input it takes to what can fill `space`; the rest stays pending.
std::uint32_t FormatConverter::Impl::process(const float* in, std::uint32_t inFrames, std::uint32_t& consumed,
    PCMBuffer& buffer, std::uint32_t at, std::uint32_t space)
{
    // Output is limited by the space left and by the scratch block: space 20000 gives room 8192.
    const std::uint32_t room = std::min(space, blockFrames);
    std::size_t used = 0;
    std::size_t produced = 0;
    const soxr_error_t error
        = soxr_process(resampler.get(), in, inFrames, in ? &used : nullptr, outScratch.data(), room, &produced);
    if (error != nullptr) {
        resamplerError = error;
        // Nothing is written, and every loop in the caller stops once resamplerError is set.
        return 0;
    }
    consumed = static_cast<std::uint32_t>(used);
    dispatch<Scatter>(
        output.commonFormat(), outScratch.data(), static_cast<std::uint32_t>(produced), workChannels, buffer, at);
    return static_cast<std::uint32_t>(produced);
}

std::uint32_t FormatConverter::Impl::convertPending(PCMBuffer& buffer, std::uint32_t at, std::uint32_t space)
{
    std::uint32_t frames = std::min(pendingFrames(), blockFrames);
    if (!resamples()) {
        // Without resampling, input and output frames match one to one, so at most `space` frames
        // are gathered and all of them are consumed.
        frames = std::min(frames, space);
        dispatch<Gather>(input.commonFormat(), *pending, pendingOffset, frames, workChannels, inScratch.data());
        dispatch<Scatter>(output.commonFormat(), inScratch.data(), frames, workChannels, buffer, at);
        pendingOffset += frames;
        return frames;
    }
    // Feeds only about what the room can take: room 4096 at ioRatio 3 wants 12288, which the
    // pending count and blockFrames cap at 8192 or fewer; at least one frame is offered so the
    // loop can progress.
    const double wanted = std::ceil(static_cast<double>(std::min(space, blockFrames)) * ioRatio);
    frames = static_cast<std::uint32_t>(std::min(static_cast<double>(frames), std::max(wanted, 1.0)));
    dispatch<Gather>(input.commonFormat(), *pending, pendingOffset, frames, workChannels, inScratch.data());
    std::uint32_t consumed = 0;
    const std::uint32_t produced = process(inScratch.data(), frames, consumed, buffer, at, space);
    // Only what soxr reports as consumed advances the offset; the rest is gathered again on the
    // next pass.
    pendingOffset += consumed;
    return produced;
}

// After the end of input: pushes the resampler's remaining latency out.
std::uint32_t FormatConverter::Impl::flush(PCMBuffer& buffer, std::uint32_t at, std::uint32_t space)
{
    if (!resamples()) {
        finished = true;
        return 0;
    }
    std::uint32_t consumed = 0;
    const std::uint32_t produced = process(nullptr, 0, consumed, buffer, at, space);
    // A flush that doesn't fill its room means soxr has nothing more: room 8192 with 300 produced
    // finishes the stream, while a full room may leave more for the next pass.
    if (resamplerError == nullptr && produced < std::min(space, blockFrames)) {
        finished = true;
    }
    return produced;
}

// Output the resampler can give from input it already holds.
std::uint32_t FormatConverter::Impl::drainAvailable(PCMBuffer& buffer, std::uint32_t at, std::uint32_t space)
{
    std::uint32_t total = 0;
    // Offering zero frames asks soxr for output from input it already holds, repeating until the
    // space is full, a call yields nothing or an error occurs.
    while (resamples() && total < space && resamplerError == nullptr) {
        std::uint32_t consumed = 0;
        const std::uint32_t produced = process(inScratch.data(), 0, consumed, buffer, at + total, space - total);
        total += produced;
        if (produced == 0) {
            break;
        }
    }
    return total;
}

// Asks for the next input buffer. Returns the block's answer, or no value
// with `error` set when the buffer it gave can't be used.
std::optional<FormatConverter::InputStatus> FormatConverter::Impl::pullInput(
    std::uint32_t space, std::optional<PlatformError>& error, const InputBlock& inputBlock)
{
    InputStatus status = InputStatus::noDataNow;
    // The hint is the input that would fill the remaining space: space 1024 at ioRatio 3 asks for
    // 3072, capped at the largest 32-bit value.
    const auto hint = static_cast<std::uint32_t>(std::min(std::ceil(space * ioRatio), 4294967295.0));
    const PCMBuffer* buffer = inputBlock(hint, status);
    // The previous buffer is released before the answer is examined, so noDataNow or endOfStream
    // leaves nothing pending.
    pending = nullptr;
    pendingOffset = 0;
    if (status == InputStatus::endOfStream) {
        inputEnded = true;
    } else if (status == InputStatus::haveData) {
        // Missing data or any difference from the input format, including interleaving or
        // encoding, is error code 2 and ends the call.
        if (buffer == nullptr || !(buffer->format() == input)) {
            error = PlatformError(converterErrorDomain, 2,
                "Input buffer format " + (buffer ? buffer->format().description() : std::string("(none)"))
                    + " doesn't match the converter's input format " + input.description());
            return std::nullopt;
        }
        pending = buffer;
        // An empty buffer gives nothing to convert; answering as if no data
        // were there keeps a block that keeps offering empty buffers from
        // spinning here forever.
        if (buffer->frameLength() == 0) {
            status = InputStatus::noDataNow;
        }
    }
    return status;
}

FormatConverter::OutputStatus FormatConverter::Impl::convert(
    PCMBuffer& buffer, std::optional<PlatformError>& error, const InputBlock& inputBlock)
{
    error.reset();
    // A mismatched output buffer is rejected with code 1 before anything is written.
    if (!(buffer.format() == output)) {
        error = PlatformError(converterErrorDomain, 1,
            "Output buffer format " + buffer.format().description() + " doesn't match the converter's output format "
                + output.description());
        return OutputStatus::error;
    }
    const std::uint32_t capacity = buffer.frameCapacity();
    std::uint32_t produced = 0;
    bool ranDry = false;
    // Each pass converts pending input, flushes after end of stream, or pulls a new buffer; the
    // loop stops when the buffer is full, the stream has finished, input ran dry during this call,
    // or the resampler failed.
    while (produced < capacity && !finished && !ranDry && resamplerError == nullptr) {
        if (pendingFrames() > 0) {
            produced += convertPending(buffer, produced, capacity - produced);
        } else if (inputEnded) {
            produced += flush(buffer, produced, capacity - produced);
        } else {
            const auto status = pullInput(capacity - produced, error, inputBlock);
            if (!status) {
                buffer.setFrameLength(0);
                return OutputStatus::error;
            }
            if (*status == InputStatus::noDataNow) {
                // When the block has nothing now, output soxr can still give from input it holds
                // is drained before the call returns inputRanDry.
                produced += drainAvailable(buffer, produced, capacity - produced);
                ranDry = true;
            }
        }
    }
    // A resampler failure discards this call's output and reports code 3 with soxr's message.
    if (resamplerError != nullptr) {
        error = PlatformError(converterErrorDomain, 3, std::string("Resampling failed: ") + resamplerError);
        buffer.setFrameLength(0);
        return OutputStatus::error;
    }
    buffer.setFrameLength(produced);
    // A finished stream reports endOfStream even if the input also ran dry in this call.
    if (finished) {
        return OutputStatus::endOfStream;
    }
    return ranDry ? OutputStatus::inputRanDry : OutputStatus::haveData;
}

FormatConverter::FormatConverter(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl))
{
}

FormatConverter::~FormatConverter() = default;

std::unique_ptr<FormatConverter> FormatConverter::make(const AudioFormat& inputFormat, const AudioFormat& outputFormat)
{
    // Unsupported channel pairs get no converter.
    const std::uint32_t channels = workChannelCount(inputFormat.channelCount(), outputFormat.channelCount());
    if (channels == 0) {
        return nullptr;
    }
    auto impl = std::make_unique<Impl>(inputFormat, outputFormat, channels);
    // A resampler is made only when the rates differ; with equal rates conversion is gather and
    // scatter alone.
    if (inputFormat.sampleRate() != outputFormat.sampleRate()) {
        impl->resampler = makeResampler(inputFormat.sampleRate(), outputFormat.sampleRate(), channels);
        if (!impl->resampler) {
            return nullptr;
        }
    }
    return std::unique_ptr<FormatConverter>(new FormatConverter(std::move(impl)));
}

const AudioFormat& FormatConverter::inputFormat() const noexcept
{
    return impl_->input;
}

const AudioFormat& FormatConverter::outputFormat() const noexcept
{
    return impl_->output;
}

FormatConverter::OutputStatus FormatConverter::convert(
    PCMBuffer& outputBuffer, std::optional<PlatformError>& error, const InputBlock& inputBlock)
{
    return impl_->convert(outputBuffer, error, inputBlock);
}

std::optional<PlatformError> FormatConverter::convertWhole(
    const PCMBuffer& input, AfterInput afterwards, PCMBuffer& output, const OutputBlock& onOutput)
{
    // With no capacity convert() could never produce a frame or finish, and the loop below would
    // not end, so the buffer is refused with code 4.
    if (output.frameCapacity() == 0) {
        return PlatformError(converterErrorDomain, 4, "The output buffer has no room for a frame.");
    }
    // Called only from within convert(), on this thread.
    bool handedOver = false;
    // Offers the whole input once, then answers with the chosen ending: endOfStream makes
    // convert() flush the resampler and finish, noDataNow leaves its state ready for a further
    // piece.
    const InputBlock handOverOnce = [&](std::uint32_t, InputStatus& status) -> const PCMBuffer* {
        if (handedOver) {
            status = afterwards == AfterInput::endOfStream ? InputStatus::endOfStream : InputStatus::noDataNow;
            return nullptr;
        }
        handedOver = true;
        status = InputStatus::haveData;
        return &input;
    };
    while (true) {
        std::optional<PlatformError> error;
        const OutputStatus status = convert(output, error, handOverOnce);
        if (status == OutputStatus::error) {
            return error;
        }
        // onOutput sees each filled piece before the next convert() call reuses the buffer.
        if (output.frameLength() > 0) {
            onOutput(output);
        }
        // An empty piece also runs dry at once; the end of the stream still
        // has to be asked for.
        const bool pieceDone = status == OutputStatus::inputRanDry && afterwards == AfterInput::noDataNow;
        if (status == OutputStatus::endOfStream || pieceDone) {
            return std::nullopt;
        }
    }
}

void FormatConverter::reset()
{
    // Clears the pending input, end flags, stored error and the resampler's held samples, so the
    // converter can start a fresh stream.
    impl_->reset();
}

} // namespace Platform::audio
