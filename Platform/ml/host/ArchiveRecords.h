#pragma once

#include "Platform/ml/host/MappedArchive.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace Platform::ml {

// What libtorch parses of a TorchScript archive: its code files
// ("code/__torch__/a.py", which TorchScript's writer deflates), its two
// pickles ("data.pkl", "constants.pkl"), the names and sizes of their tensor
// records ("data/0", "constants/3"), and its format version ("version", or
// ".data/version" where the archive has one), by their names within the
// archive's top folder. Nothing else of the archive is read.
//
// Opening the records finds them where they lie in the mapping: nothing is
// copied and nothing inflated. A record is copied out only when it is parsed
// (text()), once: what is checked of it and what libtorch parses are the same
// copy, whatever happens to the file meanwhile. A deflated code file is
// inflated only then.
class ArchiveRecords {
public:
    // Throws PlatformError (domain "MLModel") naming `file` when the archive
    // has no top folder or no format version, or one libtorch does not read,
    // or holds a pickle, tensor record or version that is not stored as it
    // is (as TorchScript's writer stores them) or a code file neither stored
    // nor deflated.
    ArchiveRecords(const MappedArchive& archive, const std::filesystem::path& file);

    // The archive's top folder, with its slash ("model/").
    const std::string& top() const { return top_; }

    // The archive's format version.
    std::uint64_t formatVersion() const { return formatVersion_; }

    bool has(const std::string& name) const { return parsed_.count(name) != 0; }

    // The text of a code file or pickle, by its name within the top folder,
    // inflated when it was deflated. Throws PlatformError (domain "MLModel")
    // naming the file when the archive has none of that name, or its
    // deflated bytes are damaged or inflate to another size than the archive
    // says.
    std::string text(const std::string& name) const;

    // The sizes of the tensor records of the pickle `pickleName` ("data"),
    // by the key the pickle names them with ("0").
    std::map<std::string, std::uint64_t> tensorRecordSizes(const std::string& pickleName) const;

    // Every tensor record, by its name within the top folder ("data/0").
    const std::map<std::string, MappedArchive::Entry>& tensorRecords() const { return tensorRecords_; }

private:
    void readVersion(const MappedArchive& archive);

    std::filesystem::path file_;
    std::string top_;
    std::uint64_t formatVersion_ = 0;
    std::map<std::string, MappedArchive::Entry> parsed_;
    std::map<std::string, MappedArchive::Entry> tensorRecords_;
};

} // namespace Platform::ml
