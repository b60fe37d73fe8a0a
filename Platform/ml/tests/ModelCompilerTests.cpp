/*
 * Tests that ModelCompiler::compileModel turns a package folder holding a scripted module into a
 * loadable ".mlmodelc" folder in another directory, leaving the package in place, and that an
 * empty package folder, a plain file or a missing path throws PlatformError. Each test works in
 * its own scratch directory.
 */
#include "Platform/PlatformError.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/ModelCompiler.h"
#include "Platform/ml/testing/ScriptModelWriter.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace Platform::ml;

namespace {

class ModelCompilerTest : public ::testing::Test {
protected:
    ScratchDirectory scratch_;
    // This refers into scratch_, so it must stay declared after scratch_, because members are
    // initialized in declaration order.
    const std::filesystem::path& folder_ = scratch_.path();
};

} // namespace

TEST_F(ModelCompilerTest, APackageHoldingAModuleIsCopiedToALoadableFolder)
{
    const auto package = folder_ / "Encoder.mlpackage";
    ScriptModelWriter::write(package, R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"y": inputs["x"] + 1.0}
)");
    const auto compiled = ModelCompiler::compileModel(package);
    EXPECT_EQ(compiled.filename(), "Encoder.mlmodelc");
    EXPECT_NE(compiled.parent_path(), package.parent_path());
    EXPECT_TRUE(std::filesystem::exists(package / "model.pt"));
    EXPECT_NO_THROW(Model::load(compiled));
    // The compiled folder lies outside the package's directory, so the test removes it itself.
    std::filesystem::remove_all(compiled.parent_path());
}

TEST_F(ModelCompilerTest, AnythingElseFails)
{
    std::filesystem::create_directories(folder_ / "Empty.mlpackage");
    std::ofstream(folder_ / "file.mlpackage") << "bytes";
    for (const char* name : { "Empty.mlpackage", "file.mlpackage", "missing.mlpackage" }) {
        EXPECT_THROW(ModelCompiler::compileModel(folder_ / name), Platform::PlatformError) << name;
    }
}
