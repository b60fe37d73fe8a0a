#pragma once

#include <cstddef>
#include <memory>
#include <span>

namespace Platform::dsp {

// A forward complex DFT of one fixed length, planned once and run many times:
// X[k] = Σ x[n]·e^(−2πi·kn/N), unscaled, on split real and imaginary arrays.
//
// Running it uses the plan's own work buffers, so one plan serves one caller
// at a time; it never allocates after planning.
class ComplexDft {
public:
    // The plan for `length` points, or null when it cannot be made (a length
    // of 0 or beyond what the transform library takes, or no memory for its
    // tables).
    static std::unique_ptr<ComplexDft> plan(std::size_t length);

    ~ComplexDft();
    ComplexDft(const ComplexDft&) = delete;
    ComplexDft& operator=(const ComplexDft&) = delete;

    std::size_t length() const noexcept;

    // Every span holds length() values; the outputs may not overlap the
    // inputs. Throws std::invalid_argument on a span of another size.
    void forward(std::span<const float> realIn, std::span<const float> imagIn, std::span<float> realOut,
        std::span<float> imagOut);

private:
    struct Impl;
    explicit ComplexDft(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

} // namespace Platform::dsp
