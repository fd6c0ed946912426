// A user process as the kernel sees it: its handle table, its memory and its bitness. Driver
// routines that take user handles or addresses resolve them in the current process, the one
// whose request the calling thread is serving.
#pragma once

#include "ObjectManager.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace km::detail
{

// A range of the process's address space and the memory behind it. The release routine runs
// when neither the process nor a lock on its pages holds the range any longer.
struct UserRegion
{
    uint64_t base = 0;
    size_t size = 0;
    uint8_t* backing = nullptr;
    bool writable = false;
    std::function<void()> release;

    ~UserRegion()
    {
        if (release)
        {
            release();
        }
    }
};

struct ProcessContext
{
    explicit ProcessContext(bool is32Bit) : is32Bit(is32Bit) {}

    const bool is32Bit;
    HandleTable handles;

    std::mutex regionMutex;
    std::map<uint64_t, std::shared_ptr<UserRegion>> regions;

    // Device files still open, each with the routine that closes it.
    std::mutex fileMutex;
    std::map<uint64_t, std::function<void()>> openFiles;
    uint64_t nextFileId = 1;

    // The region that holds [address, address + length), if any.
    std::shared_ptr<UserRegion> findRegion(uint64_t address, size_t length);
};

ProcessContext* currentProcess();

// Makes a process current on the calling thread for a scope.
class ProcessScope
{
public:
    explicit ProcessScope(ProcessContext* process);
    ~ProcessScope();
    ProcessScope(const ProcessScope&) = delete;
    ProcessScope& operator=(const ProcessScope&) = delete;

private:
    ProcessContext* m_saved;
};

} // namespace km::detail

namespace km::detail
{
// Closes the device files the process still has open (cleanup, then close when idle).
void closeDeviceFiles(ProcessContext& process);
} // namespace km::detail
