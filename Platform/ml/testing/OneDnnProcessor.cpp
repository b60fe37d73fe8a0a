#include "Platform/ml/testing/OneDnnProcessor.h"

#include <oneapi/dnnl/dnnl.hpp>

namespace Platform::ml {

namespace {

// oneDNN's instruction sets are masks of their features (AVX2 with VNNI has a
// higher number than AVX-512 without holding it).
bool holds(dnnl::cpu_isa isa, dnnl::cpu_isa features)
{
    return (static_cast<unsigned>(isa) & static_cast<unsigned>(features)) == static_cast<unsigned>(features);
}

} // namespace

OneDnnProcessor::InstructionSet OneDnnProcessor::instructionSet()
{
    const dnnl::cpu_isa isa = dnnl::get_effective_cpu_isa();
    if (holds(isa, dnnl::cpu_isa::avx512_core)) {
        return InstructionSet::avx512;
    }
    return holds(isa, dnnl::cpu_isa::avx2) ? InstructionSet::avx2 : InstructionSet::olderThanAvx2;
}

} // namespace Platform::ml
