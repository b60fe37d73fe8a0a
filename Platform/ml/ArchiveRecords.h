#pragma once

#include "Platform/ml/MappedArchive.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace Platform::ml {

// What libtorch parses of a TorchScript archive, copied out of its mapping
// once as it lies there, so that whatever happens to the file meanwhile the
// bytes hashed for the archive's admission (see ModelAdmission) are the very
// bytes parsed: its code files ("code/__torch__/a.py", which TorchScript's
// writer deflates) and its two pickles ("data.pkl", "constants.pkl"), by
// their names within the archive's top folder. The tensor records ("data/0",
// "constants/3") stay in the mapping; only their names and sizes count here,
// which the pickles' checks read.
//
// Nothing is inflated until it is asked for: an archive not admitted yet is
// inflated only by its trial, under the trial's limits.
class ArchiveRecords {
public:
    // Throws PlatformError (domain "MLModel") naming `file` when the archive
    // has no top folder, or holds a pickle or tensor record that is not
    // stored as it is (as TorchScript's writer stores them) or a code file
    // neither stored nor deflated.
    ArchiveRecords(const MappedArchive& archive, const std::filesystem::path& file);

    // The archive's top folder, with its slash ("model/").
    const std::string& top() const { return top_; }

    bool has(const std::string& name) const { return parsed_.count(name) != 0; }

    // The text of a code file or pickle, by its name within the top folder,
    // inflated when it was deflated. Throws PlatformError (domain "MLModel")
    // naming the file when the archive has none of that name, or its deflated
    // bytes are damaged or inflate to another size than the archive says.
    std::string text(const std::string& name) const;

    // The sizes of the tensor records of the pickle `pickleName` ("data"),
    // by the key the pickle names them with ("0").
    std::map<std::string, std::uint64_t> tensorRecordSizes(const std::string& pickleName) const;

    // A SHA-256 (hexadecimal) of everything above and the archive's format
    // version, which the importer reads too.
    std::string digest(std::uint64_t formatVersion) const;

private:
    struct Record {
        std::string bytes;
        bool deflated = false;
        std::uint64_t inflatedSize = 0;
    };

    std::filesystem::path file_;
    std::string top_;
    std::map<std::string, Record> parsed_;
    std::map<std::string, std::uint64_t> tensorSizes_;
};

} // namespace Platform::ml
