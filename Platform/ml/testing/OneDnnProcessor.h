#pragma once

namespace Platform::ml {

// The instruction set oneDNN uses on this processor (DNNL_MAX_CPU_ISA can
// lower it), which chooses the kernels a convolution may take.
class OneDnnProcessor {
public:
    enum class InstructionSet { olderThanAvx2, avx2, avx512 };

    static InstructionSet instructionSet();
};

} // namespace Platform::ml
