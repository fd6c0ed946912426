#include "HiveFile.h"

#include "HiveText.h"

#include <files/RegularFile.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QX::Registry::Detail
{
namespace
{

// Owns a file descriptor; closing the lock file's descriptor also releases its lock.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (m_fd >= 0)
        {
            ::close(m_fd);
        }
    }

    int get() const { return m_fd; }
    // Closes now and tells whether the close succeeded (a late write error shows up here).
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

Status ioError(const std::string& what, const std::filesystem::path& file, int error)
{
    return Status(ErrorCode::IoError, what + " " + file.string() + ": " + std::strerror(error));
}

// The file's bytes, or nothing when it does not exist. Only a regular file is read: a pipe or a
// device in its place is refused without waiting for a writer or reading without end.
Result<std::optional<std::string>> readWholeFile(const std::filesystem::path& file)
{
    const qxfiles::tOpenedFile opened = qxfiles::openForReading(file.string());
    if (opened.missing)
    {
        return std::optional<std::string>();
    }
    if (opened.fd < 0)
    {
        return Status(ErrorCode::IoError, "cannot read " + file.string() + ": " + opened.why);
    }
    FileDescriptor fd(opened.fd);
    std::string text;
    char buffer[16384];
    while (true)
    {
        const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
        if (count < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return ioError("cannot read", file, errno);
        }
        if (count == 0)
        {
            return std::optional<std::string>(std::move(text));
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

bool writeAll(int fd, std::string_view text)
{
    while (!text.empty())
    {
        const ssize_t count = ::write(fd, text.data(), text.size());
        if (count < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

Status writeAtomically(const std::filesystem::path& folder, const std::filesystem::path& target,
                       std::string_view text)
{
    static std::atomic<unsigned> s_counter{0};
    std::filesystem::path temporary;
    int rawFd = -1;
    while (rawFd < 0)
    {
        temporary = target;
        temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(s_counter++);
        rawFd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (rawFd < 0 && errno != EEXIST)
        {
            return ioError("cannot create", temporary, errno);
        }
    }
    FileDescriptor fd(rawFd);
    const auto failWith = [&](const char* what)
    {
        const int error = errno;
        ::unlink(temporary.c_str());
        return ioError(what, temporary, error);
    };
    if (!writeAll(fd.get(), text))
    {
        return failWith("cannot write");
    }
    if (::fsync(fd.get()) != 0)
    {
        return failWith("cannot flush");
    }
    if (!fd.close())
    {
        return failWith("cannot close");
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0)
    {
        return failWith("cannot rename into place");
    }
    // Makes the rename itself durable. The new file is in place whatever this returns, so a
    // failure here is not reported as a failed write.
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
    {
        ::fsync(directory.get());
    }
    return Status();
}

} // namespace

HiveFile::HiveFile(const std::filesystem::path& folder, Hive hive)
    : m_hive(hive), m_folder(folder), m_path(folder / (std::string(hiveName(hive)) + ".reg")),
      m_lockPath(folder / (std::string(hiveName(hive)) + ".reg.lock"))
{
}

Result<KeyNode> HiveFile::load() const
{
    Result<std::optional<std::string>> text = readWholeFile(m_path);
    if (!text.ok())
    {
        return text.status();
    }
    if (!text.value().has_value())
    {
        return KeyNode();
    }
    return parseHive(m_hive, *text.value(), m_path.string());
}

Status HiveFile::update(const Change& change) const
{
    std::error_code error;
    std::filesystem::create_directories(m_folder, error);
    if (error)
    {
        return Status(ErrorCode::IoError, "cannot create the registry folder " + m_folder.string() +
                                              ": " + error.message());
    }
    FileDescriptor lock(::open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (lock.get() < 0)
    {
        return ioError("cannot open", m_lockPath, errno);
    }
    while (::flock(lock.get(), LOCK_EX) != 0)
    {
        if (errno != EINTR)
        {
            return ioError("cannot lock", m_lockPath, errno);
        }
    }
    // Read again under the lock: this is the state every other writer has left behind.
    Result<KeyNode> root = load();
    if (!root.ok())
    {
        return root.status();
    }
    Result<bool> changed = change(root.value());
    if (!changed.ok())
    {
        return changed.status();
    }
    if (!changed.value())
    {
        return Status();
    }
    return writeAtomically(m_folder, m_path, formatHive(m_hive, root.value()));
}

} // namespace QX::Registry::Detail
