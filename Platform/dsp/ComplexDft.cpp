/*
 * Wraps a KISS FFT forward configuration and two interleaved work buffers behind the split-array
 * ComplexDft interface. plan checks the length, allocates the configuration and both buffers, and
 * returns null if any step fails, so a constructed object always holds a configuration and buffers
 * of the planned length. forward checks all four spans, copies the split inputs into the
 * interleaved input buffer, runs the transform into the output buffer and splits the result back
 * out.
 */
#include "Platform/dsp/ComplexDft.h"

#include <kissfft/kiss_fft.h>

#include <climits>
#include <stdexcept>
#include <vector>

namespace Platform::dsp {

struct ComplexDft::Impl {
    kiss_fft_cfg config = nullptr;
    std::vector<kiss_fft_cpx> in;
    std::vector<kiss_fft_cpx> out;

    ~Impl() { kiss_fft_free(config); }
};

std::unique_ptr<ComplexDft> ComplexDft::plan(std::size_t length)
{
    // The length reaches the library as an int, so lengths above INT_MAX are refused rather than
    // narrowed by the cast below.
    if (length == 0 || length > static_cast<std::size_t>(INT_MAX)) {
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    // The second argument 0 selects the forward direction; with null memory arguments the library
    // allocates the configuration itself, and Impl's destructor releases it.
    impl->config = kiss_fft_alloc(static_cast<int>(length), 0, nullptr, nullptr);
    if (impl->config == nullptr) {
        return nullptr;
    }
    // A failed resize is reported as null like the other failures, and the unique_ptr still frees
    // the configuration on that path.
    try {
        impl->in.resize(length);
        impl->out.resize(length);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return std::unique_ptr<ComplexDft>(new ComplexDft(std::move(impl)));
}

ComplexDft::ComplexDft(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl))
{
}

ComplexDft::~ComplexDft() = default;

std::size_t ComplexDft::length() const noexcept
{
    return impl_->in.size();
}

void ComplexDft::forward(
    std::span<const float> realIn, std::span<const float> imagIn, std::span<float> realOut, std::span<float> imagOut)
{
    const std::size_t n = length();
    if (realIn.size() != n || imagIn.size() != n || realOut.size() != n || imagOut.size() != n) {
        throw std::invalid_argument("ComplexDft::forward: every array must hold the plan's length");
    }
    for (std::size_t i = 0; i < n; ++i) {
        // The library takes interleaved (r, i) pairs, so the split arrays are packed into the
        // plan's buffer first.
        impl_->in[i] = kiss_fft_cpx { realIn[i], imagIn[i] };
    }
    kiss_fft(impl_->config, impl_->in.data(), impl_->out.data());
    for (std::size_t i = 0; i < n; ++i) {
        realOut[i] = impl_->out[i].r;
        imagOut[i] = impl_->out[i].i;
    }
}

} // namespace Platform::dsp
