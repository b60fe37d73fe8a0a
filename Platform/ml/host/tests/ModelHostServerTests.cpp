#include "Platform/ml/Model.h"
#include "Platform/ml/host/LoadedModule.h"
#include "Platform/ml/testing/ScriptModelWriter.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace Platform::ml;

// libtorch picks its kernels' vector instructions from the processor's
// description, which a confined model's process cannot read: it must have
// them from the server it is forked from, or it runs the scalar kernels
// (a voice's synthesis took 40 % longer). Sines tell them apart: the vector
// kernels' differ from the C library's in the last bits for some values.
TEST(ModelHostServer, AModelsProcessComputesWithTheKernelsThisProgramWould)
{
    ScratchDirectory root;
    const auto folder = root.path() / "Sine.mlmodelc";
    ScriptModelWriter::write(folder,
        "def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:\n"
        "    return {\"y\": inputs[\"x\"].sin()}\n");
    constexpr std::int64_t count = 4096;
    std::vector<float> values;
    MultiArray x({ count }, DataType::float32);
    for (std::int64_t i = 0; i < count; ++i) {
        values.push_back(-20.0f + 0.01f * static_cast<float>(i));
        x.setValue(i, values.back());
    }
    HostRequest request;
    request.method = "forward";
    request.inputs = { ArrayHeader { "x", DataType::float32, { count } } };
    const auto here
        = LoadedModule::load(folder / "model.pt")->predict(request, [&](void* destination, std::size_t bytes) {
              std::memcpy(destination, values.data(), bytes);
          });
    ASSERT_EQ(here.size(), 1u);
    const auto* expected = static_cast<const float*>(here[0].data);

    const auto outputs
        = Model::load(folder)->prediction(DictionaryFeatureProvider({ { "x", FeatureValue::withMultiArray(x) } }));
    const MultiArray y = outputs->featureValue("y")->multiArrayValue();
    std::int64_t differing = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        differing += static_cast<float>(y.value(i)) != expected[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0) << "of " << count << " sines";
}

} // namespace
