/*
 * Implements ANEOptimizer over ANEMemoryUtils, reporting every failure as a PlatformError in this
 * class's error domain. New arrays are left unzeroed. Views are bounds-tested with viewFitsSource
 * before makeView builds them. convertToFloat16 allocates a float16 array of the input's shape and
 * fills it, with a flat loop when both arrays are dense and through value and setValue otherwise.
 */
#include "Murmuro/shared/ANEOptimizer.h"

#include "Murmuro/shared/ANEMemoryUtils.h"
#include "Platform/PlatformError.h"

#include <cstdint>

namespace Murmuro {

namespace {

Platform::PlatformError optimizerError(long code, const std::string& description)
{
    return Platform::PlatformError(ANEOptimizer::errorDomain, code, description);
}

// Index i names the same element in both arrays only when both are dense with equal counts;
// convertToFloat16 calls this only in that case.
void convertDense(const Platform::ml::MultiArray& input, Platform::ml::MultiArray& output)
{
    const auto* source = static_cast<const float*>(input.dataPointer());
    auto* destination = static_cast<std::uint16_t*>(output.dataPointer());
    const std::int64_t count = input.count();
    for (std::int64_t i = 0; i < count; ++i) {
        destination[i] = Platform::ml::floatToHalf(source[i]);
    }
}

} // namespace

ANEOptimizer::MultiArray ANEOptimizer::createANEAlignedArray(const Shape& shape, DataType dataType)
{
    try {
        return ANEMemoryUtils::createAlignedArray(shape, dataType, false);
    } catch (const ANEMemoryUtils::ANEMemoryError& error) {
        if (error.kind() == ANEMemoryUtils::ANEMemoryError::Kind::allocationFailed) {
            throw optimizerError(-1, "Failed to allocate ANE-aligned memory");
        }
        throw optimizerError(-1, std::string("ANE memory allocation error: ") + error.what());
    } catch (const std::exception& error) {
        throw optimizerError(-1, std::string("ANE memory allocation error: ") + error.what());
    }
}

ANEOptimizer::Shape ANEOptimizer::calculateOptimalStrides(const Shape& shape, DataType)
{
    return ANEMemoryUtils::calculateOptimalStrides(shape);
}

ANEOptimizer::MultiArray ANEOptimizer::createZeroCopyView(
    const MultiArray& source, const Shape& shape, std::int64_t offset)
{
    const Shape strides = ANEMemoryUtils::calculateOptimalStrides(shape);
    if (!ANEMemoryUtils::viewFitsSource(source, offset, shape, strides)) {
        throw optimizerError(-2, "View exceeds source array bounds");
    }
    return ANEMemoryUtils::makeView(source, offset, shape, strides);
}

void ANEOptimizer::prefetchToNeuralEngine(const MultiArray& array)
{
    // Without storage or elements there is nothing to read, and count() - 1 would be -1.
    if (array.dataPointer() == nullptr || array.count() == 0) {
        return;
    }
    // value() reads through the strides, so on a padded array this is the last logical element,
    // not the last byte of storage.
    static_cast<void>(array.value(0));
    static_cast<void>(array.value(array.count() - 1));
}

ANEOptimizer::MultiArray ANEOptimizer::convertToFloat16(const MultiArray& input)
{
    if (input.dataType() != DataType::float32) {
        throw optimizerError(-3, "Input must be float32");
    }
    // The output is not zeroed. Both paths below write every logical element, so only padding
    // slots keep whatever the allocation held.
    MultiArray output = createANEAlignedArray(input.shape(), DataType::float16);
    // Padded arrays are converted element by element so every value lands
    // where the output's strides say it lives, not where a dense row would.
    if (input.isDense() && output.isDense()) {
        convertDense(input, output);
        return output;
    }
    const std::int64_t count = input.count();
    for (std::int64_t i = 0; i < count; ++i) {
        output.setValue(i, input.value(i));
    }
    return output;
}

Platform::ml::ComputeUnits ANEOptimizer::optimalComputeUnits(ModelType)
{
    // Every model type gets the same compute units.
    return Platform::ml::ComputeUnits::cpuAndNeuralEngine;
}

} // namespace Murmuro
