#pragma once

#include "Platform/PlatformError.h"
#include "Platform/audio/AudioFormat.h"
#include "Platform/audio/PCMBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace Platform::audio {

// A streaming converter between two PCM formats: sample encoding,
// interleaving, channel count and sample rate. Rates are changed by a
// band-limited resampler whose filter state carries over from one convert()
// call to the next, so a stream may be converted in pieces of any size.
//
// Channels: equal counts pass through; any count to one channel averages the
// channels; one channel to several copies it to each. Other pairs are not
// supported. Float-to-integer output rounds and clips; nothing else clips.
//
// Not safe for concurrent use; make one converter per stream.
class FormatConverter {
public:
    // What the input block answers when asked for input.
    enum class InputStatus {
        haveData, // the returned buffer holds the next input
        noDataNow, // nothing now; convert() returns inputRanDry
        endOfStream, // no more input ever; the resampler's tail is flushed
    };

    enum class OutputStatus {
        haveData, // the output buffer is full; call again for more
        inputRanDry, // the input block had nothing now; the output may hold frames
        endOfStream, // everything, including the resampler's tail, has been output
        error, // see the error argument; the output holds nothing
    };

    // What the stream does after a whole buffer given to convertWhole().
    enum class AfterInput {
        noDataNow, // more of the stream comes in later calls
        endOfStream, // the stream ends here; the resampler's tail is flushed
    };

    // Asked for input whenever the previous input has been consumed. On
    // haveData it returns a buffer in the converter's input format; that
    // buffer must stay alive and unchanged until the block is called again,
    // or until reset() or destruction. `frameCount` is a hint of how many
    // input frames would fill the output. Called only from within convert(),
    // on the caller's thread; after it has answered endOfStream it is not
    // called again until reset().
    using InputBlock = std::function<const PCMBuffer*(std::uint32_t frameCount, InputStatus& status)>;

    // Receives converted output, in the output format. The buffer is valid
    // only during the call. Called on the caller's thread, from within
    // convertWhole(); what it throws propagates out of convertWhole().
    using OutputBlock = std::function<void(const PCMBuffer& output)>;

    // Null when the channel counts can't be mapped or the resampler can't be
    // set up for the two rates.
    static std::unique_ptr<FormatConverter> make(const AudioFormat& inputFormat, const AudioFormat& outputFormat);

    FormatConverter(const FormatConverter&) = delete;
    FormatConverter& operator=(const FormatConverter&) = delete;
    ~FormatConverter();

    const AudioFormat& inputFormat() const noexcept;
    const AudioFormat& outputFormat() const noexcept;

    // Fills `outputBuffer` (which must be in the output format) from its
    // first frame, pulling input through `inputBlock`, and sets its frame
    // length. On OutputStatus::error, `error` describes the failure; it is
    // cleared otherwise. Once endOfStream has been returned, later calls
    // return endOfStream with no frames until reset().
    OutputStatus convert(PCMBuffer& outputBuffer, std::optional<PlatformError>& error, const InputBlock& inputBlock);

    // Converts the whole of `input` as the stream's next piece: the converter
    // is handed `input` once, and after it the stream answers `afterwards`.
    // `output` (in the output format, with room for at least one frame) is
    // filled as often as the piece needs, and after every fill that holds
    // frames it goes to `onOutput`; with endOfStream that includes the
    // resampler's tail. `input` is not used after the call returns. Returns
    // the error that stopped the conversion, if any; output already given to
    // `onOutput` stays given. After endOfStream the converter takes nothing
    // more until reset().
    std::optional<PlatformError> convertWhole(
        const PCMBuffer& input, AfterInput afterwards, PCMBuffer& output, const OutputBlock& onOutput);

    // Forgets all input and filter state, ready for a new stream.
    void reset();

private:
    struct Impl;
    explicit FormatConverter(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

} // namespace Platform::audio
