// A folder that may be read but not written, as an ordinary user finds a folder without write
// permission: while the object lives the folder and the files in it lose their write bits. Root
// writes through permission bits, so the calling thread also lowers its CAP_DAC_OVERRIDE for as
// long (other threads keep theirs), and a program started under withoutWriteOverride() runs
// without it. refuses() tells whether a write is refused indeed.
#pragma once

#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qxtest
{
namespace detail
{
// Raises or lowers CAP_DAC_OVERRIDE in the calling thread's effective set (raising only gives
// back what the permitted set holds).
inline bool setWriteOverride(bool on)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    auto& word = data[CAP_TO_INDEX(CAP_DAC_OVERRIDE)];
    const __u32 mask = CAP_TO_MASK(CAP_DAC_OVERRIDE);
    word.effective = on ? (word.effective | (word.permitted & mask)) : (word.effective & ~mask);
    return ::syscall(SYS_capset, &header, data) == 0;
}
} // namespace detail

// For a child process between fork and exec: CAP_DAC_OVERRIDE goes for good, also from the
// bounding set, or a program run as root would get it back at exec.
inline void withoutWriteOverride()
{
    ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return;
    auto& word = data[CAP_TO_INDEX(CAP_DAC_OVERRIDE)];
    const __u32 mask = CAP_TO_MASK(CAP_DAC_OVERRIDE);
    word.effective &= ~mask;
    word.permitted &= ~mask;
    word.inheritable &= ~mask;
    ::syscall(SYS_capset, &header, data);
}

class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(std::filesystem::path folder) : m_folder(std::move(folder))
    {
        namespace fs = std::filesystem;
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_folder, error))
            keep(entry.path());
        keep(m_folder);
        for (const tKept& kept : m_kept)
            fs::permissions(kept.path,
                            fs::perms::owner_write | fs::perms::group_write |
                                fs::perms::others_write,
                            fs::perm_options::remove, error);
        detail::setWriteOverride(false);
    }
    ~ReadOnlyFolder()
    {
        detail::setWriteOverride(true);
        std::error_code error;
        for (const tKept& kept : m_kept)
            std::filesystem::permissions(kept.path, kept.perms, error);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // True when no file can be made in the folder from this thread.
    bool refuses() const
    {
        const std::filesystem::path probe = m_folder / ".write-probe";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return true;
        ::close(fd);
        ::unlink(probe.c_str());
        return false;
    }

private:
    struct tKept
    {
        std::filesystem::path path;
        std::filesystem::perms perms;
    };
    void keep(const std::filesystem::path& path)
    {
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(path, error);
        if (!error)
            m_kept.push_back({path, status.permissions()});
    }

    std::filesystem::path m_folder;
    std::vector<tKept> m_kept;
};
} // namespace qxtest
