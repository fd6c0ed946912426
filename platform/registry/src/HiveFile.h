#pragma once

#include "KeyTree.h"
#include "registry/Hive.h"
#include "registry/Status.h"

#include <filesystem>
#include <functional>

namespace QX::Registry::Detail
{

// One hive's file in the registry folder, with the lock file that serialises its writers.
//
// Readers take no lock: a file is only ever replaced whole by a rename, so a reader sees either
// the old or the new file. Writers hold an exclusive advisory lock on "<hive>.reg.lock" while
// they read the current file, change it and put the new one in place, so a change made by
// another process (or thread) in between is always seen and never lost. The lock file stays in
// the folder; removing it while another process waits on it would let two writers in at once.
class HiveFile
{
public:
    HiveFile(const std::filesystem::path& folder, Hive hive);

    const std::filesystem::path& path() const { return m_path; }

    // The hive as it is now; a missing file is an empty hive. A damaged file fails with
    // DamagedFile and is not touched.
    Result<KeyNode> load() const;

    // Reads the hive under the lock and calls change on it. When change succeeds and reports
    // that it changed something, the new hive is written to a temporary file in the same folder,
    // flushed to disk and renamed over the old file; until that rename the old file stands.
    // A damaged file is reported and neither changed nor replaced.
    using Change = std::function<Result<bool>(KeyNode& root)>;
    Status update(const Change& change) const;

private:
    Hive m_hive;
    std::filesystem::path m_folder;
    std::filesystem::path m_path;
    std::filesystem::path m_lockPath;
};

} // namespace QX::Registry::Detail
