#include "Murmuro/vocabulary/CtcModels.h"

#include "Murmuro/shared/Repo.h"
#include "Platform/Paths.h"

namespace Murmuro {

std::filesystem::path CtcModels::defaultCacheDirectory(CtcModelVariant variant)
{
    const Repo repo = variant == CtcModelVariant::ctc06b ? Repo::parakeetCtc06b : Repo::parakeetCtc110m;
    return Platform::Paths::applicationSupportDirectory() / "Murmuro" / "Models" / repo.folderName();
}

} // namespace Murmuro
