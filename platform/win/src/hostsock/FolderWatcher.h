// Watches a runtime folder and broadcasts its interfaces arriving and going: a socket appearing
// or disappearing, and all of them going when the host that serves the folder ends.
#pragma once

#include "FolderEntries.h"

#include <devsock/UniqueFd.h>

#include <string>
#include <thread>
#include <vector>

namespace qxwin::detail
{
class FolderWatcher
{
public:
    // Creates the folder when it is missing and starts watching; what is there now counts as
    // known, without broadcasts.
    explicit FolderWatcher(std::string folder);
    // Stops without broadcasting anything more.
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

private:
    void run();
    bool watch();
    void update();

    std::string m_folder;
    devsock::UniqueFd m_inotify;
    devsock::UniqueFd m_stop;
    std::vector<tFolderEntry> m_known;
    std::thread m_thread;
};
} // namespace qxwin::detail
