/*
 * Lets processes of the same user find and act on each other's windows over Unix sequenced-packet
 * sockets, one named by each process id in the windows folder. publishWindows starts a detached
 * thread that accepts one question per connection, answers it through answerTo and closes the
 * connection; ask is the client side, with each step bounded by kAnswerLimitMs. A remote handle
 * packs a marker bit, the peer's pid and the peer's local handle, so the remote* functions recover
 * the process and handle from the HWND alone. Questions that show or activate a window run on the
 * window's owning thread, while text, state and copy-data questions are answered on the server
 * thread.
 */
#include "WindowRendezvous.h"
#include "MessageQueue.h"
#include "WindowObject.h"
#include "WindowsFolder.h"

#include "win/Paint.h"
#include "win/WindowPosition.h"
#include "win/WindowSearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace qxwin::detail
{
namespace
{
// Remote handles: this bit, the process id and the handle in that process.
constexpr std::uint64_t kRemoteBit = std::uint64_t(1) << 62;
// The pid occupies the bits above the low 32, which hold the peer's handle.
constexpr int kPidShift = 32;
// A peer that does not answer within this gives up the question.
constexpr int kAnswerLimitMs = 5000;
// The most data one question or answer carries.
constexpr std::size_t kMaxPayload = 64 * 1024;
// The most UTF-16 characters of text sent in one answer.
constexpr std::size_t kMaxText = 1024;

// The kinds of question; the numbers go over the socket, so both sides must agree on them.
enum eQuestion : std::uint32_t
{
    kFindMessageWindow = 1,
    kListTopLevel,
    kText,
    kState,
    kShow,
    kForeground,
    kCopyData,
};

// Sent as raw bytes followed by the payload, so both processes must share this layout.
struct tQuestion
{
    std::uint32_t question = 0;
    std::int32_t argument = 0;
    std::uint64_t handle = 0;
    std::uint64_t data = 0;
};

struct tAnswer
{
    std::int64_t result = 0;
};

// Bits of a state answer; 0 means the window is not there or the peer did not answer.
constexpr std::int64_t kExists = 1;
constexpr std::int64_t kVisible = 2;
constexpr std::int64_t kIconic = 4;

// For example, pid 1234 and local handle 0x10 give kRemoteBit | (1234 << 32) | 0x10. Local handle
// bits above 32 are dropped.
HWND remoteHandle(pid_t pid, std::uint64_t local)
{
    return reinterpret_cast<HWND>(kRemoteBit | (std::uint64_t(pid) << kPidShift) |
                                  (local & 0xFFFFFFFFu));
}

pid_t pidOf(HWND window)
{
    // Clears the marker bit and shifts the pid back down; localOf takes the low 32 bits.
    return pid_t((reinterpret_cast<std::uint64_t>(window) & ~kRemoteBit) >> kPidShift);
}

std::uint64_t localOf(HWND window)
{
    return reinterpret_cast<std::uint64_t>(window) & 0xFFFFFFFFu;
}

std::string socketPath(pid_t pid)
{
    return windowsFolder() + "/" + std::to_string(pid);
}

// A path that leaves no room for the terminating zero in sun_path is rejected rather than cut
// short.
bool fillAddress(sockaddr_un& address, const std::string& path)
{
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool sameUser(int fd)
{
    // SO_PEERCRED gives the uid of the process at the other end; both sides refuse peers of
    // another user.
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           credentials.uid == getuid();
}

// Runs work on a window's thread and waits for it (the thread may run a modal loop meanwhile).
void runOnOwnerAndWait(HWND window, std::function<void()> task)
{
    std::shared_ptr<WindowObject> object = findWindow(window);
    if (!object)
        return;
    auto message = std::make_shared<tSentMessage>();
    message->hwnd = window;
    message->task = std::move(task);
    // The wait happens only if the message was queued. Otherwise the task never runs and the
    // caller's defaults stand.
    if (queueSentMessage(object->ownerThread, message))
        waitForReply(message);
}

std::vector<char> answerTo(const tQuestion& question, const char* payload, std::size_t size)
{
    tAnswer answer;
    std::vector<char> extra;
    const HWND window = reinterpret_cast<HWND>(question.handle);
    // Searches and lists name no window, so only the other questions look their handle up.
    std::shared_ptr<WindowObject> object =
        question.question == kFindMessageWindow || question.question == kListTopLevel
            ? nullptr
            : findWindow(window);
    switch (question.question)
    {
    case kFindMessageWindow:
    {
        // An odd trailing byte of the payload is dropped.
        const std::u16string name(reinterpret_cast<const char16_t*>(payload),
                                  size / sizeof(char16_t));
        // Only this process's own windows: a search that went on to the other processes would
        // ask the asker back, whose answerer asks again, each question waiting for the others.
        for (const std::shared_ptr<WindowObject>& window : allWindows())
        {
            if (window->isMessageOnly() && window->name == name)
            {
                // The local handle goes back; the asker turns it into a remote one.
                answer.result = reinterpret_cast<std::int64_t>(window->hwnd);
                break;
            }
        }
        break;
    }
    case kListTopLevel:
        for (HWND top : zOrder())
        {
            // Raw local handles, 8 bytes each; remoteTopLevelWindows adds the pid.
            const auto value = reinterpret_cast<std::uint64_t>(top);
            const char* bytes = reinterpret_cast<const char*>(&value);
            extra.insert(extra.end(), bytes, bytes + sizeof value);
        }
        break;
    case kText:
        if (object)
        {
            // Text longer than kMaxText characters is cut to that length.
            const std::size_t length = std::min<std::size_t>(object->name.size(), kMaxText);
            const char* bytes = reinterpret_cast<const char*>(object->name.data());
            extra.assign(bytes, bytes + length * sizeof(char16_t));
            answer.result = 1;
        }
        break;
    case kState:
        if (object)
        {
            answer.result = kExists;
            if (IsWindowVisible(window))
                answer.result |= kVisible;
            if (IsIconic(window))
                answer.result |= kIconic;
        }
        break;
    case kShow:
    case kForeground:
        if (object)
        {
            BOOL result = FALSE;
            const bool show = question.question == kShow;
            const int command = question.argument;
            // Showing and activating send messages to the window, so they run on its owning
            // thread. Capturing result by reference holds only because the call waits; if queueing
            // fails, FALSE stays.
            runOnOwnerAndWait(
                window, [&result, window, show, command]
                { result = show ? ShowWindow(window, command) : SetForegroundWindow(window); });
            answer.result = result;
        }
        break;
    case kCopyData:
        if (object)
        {
            // The receiver gets its own copy of exactly the bytes that came.
            std::vector<char> bytes(payload, payload + size);
            // An empty payload is passed as a null pointer with size 0.
            COPYDATASTRUCT data{ULONG_PTR(question.data), DWORD(size),
                                bytes.empty() ? nullptr : bytes.data()};
            answer.result = SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
        }
        break;
    default:
        break;
    }
    // The answer header comes first and any extra bytes follow, which is the layout ask reads
    // back.
    std::vector<char> message(sizeof answer);
    std::memcpy(message.data(), &answer, sizeof answer);
    message.insert(message.end(), extra.begin(), extra.end());
    return message;
}

void serve(int listener)
{
    // Room for the largest question allowed.
    std::vector<char> buffer(sizeof(tQuestion) + kMaxPayload);
    for (;;)
    {
        const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
        {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Any other accept error ends the server thread for good.
            return;
        }
        // A silent asker holds the answerer no longer than an answer may take.
        timeval limit{kAnswerLimitMs / 1000, 0};
        // Receive and send time out, so one connection cannot block the thread indefinitely.
        setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(peer, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (sameUser(peer))
        {
            // MSG_TRUNC makes recv report the real packet length, so a question larger than the
            // buffer fails the size check below and gets no answer.
            const ssize_t got = recv(peer, buffer.data(), buffer.size(), MSG_TRUNC);
            if (got >= ssize_t(sizeof(tQuestion)) && std::size_t(got) <= buffer.size())
            {
                tQuestion question;
                std::memcpy(&question, buffer.data(), sizeof question);
                const std::vector<char> answer = answerTo(question, buffer.data() + sizeof question,
                                                          std::size_t(got) - sizeof question);
                send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
        }
        // Every connection carries exactly one question.
        close(peer);
    }
}

void removeOwnSocket()
{
    // Registered with atexit, so the socket goes on a normal exit only.
    unlink(socketPath(getpid()).c_str());
}

// Asks one process; false when it is gone or silent. A socket left by a process that died is
// removed.
bool ask(pid_t pid, const tQuestion& question, const void* payload, std::size_t size,
         tAnswer& answer, std::vector<char>* extra)
{
    // Payloads the server could not receive whole are not sent.
    if (size > kMaxPayload || windowsFolder().empty())
        return false;
    sockaddr_un address{};
    const std::string path = socketPath(pid);
    if (!fillAddress(address, path))
        return false;
    // Non-blocking, with poll limiting each wait to kAnswerLimitMs.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    bool answered = false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        sameUser(fd))
    {
        std::vector<char> message(sizeof question + size);
        std::memcpy(message.data(), &question, sizeof question);
        if (size)
            std::memcpy(message.data() + sizeof question, payload, size);
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, kAnswerLimitMs) > 0 &&
            send(fd, message.data(), message.size(), MSG_NOSIGNAL) == ssize_t(message.size()))
        {
            p = pollfd{fd, POLLIN, 0};
            std::vector<char> reply(sizeof(tAnswer) + kMaxPayload);
            if (poll(&p, 1, kAnswerLimitMs) > 0)
            {
                const ssize_t got = recv(fd, reply.data(), reply.size(), 0);
                if (got >= ssize_t(sizeof(tAnswer)))
                {
                    std::memcpy(&answer, reply.data(), sizeof answer);
                    if (extra)
                        extra->assign(reply.begin() + sizeof(tAnswer), reply.begin() + got);
                    answered = true;
                }
            }
        }
    }
    else if (errno == ECONNREFUSED)
        unlink(path.c_str());
    close(fd);
    return answered;
}

// The other processes that answer for windows, in the order of their ids.
std::vector<pid_t> otherProcesses()
{
    std::vector<pid_t> result;
    const std::string path = windowsFolder();
    if (path.empty())
        return result;
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return result;
    while (const dirent* entry = readdir(dir))
    {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Only names that are wholly a positive number count, and this process is excluded; "."
        // and ".." leave end on a dot, so they are skipped.
        if (end && *end == 0 && pid > 0 && pid != getpid())
            result.push_back(pid_t(pid));
    }
    closedir(dir);
    // Sorting makes searches ask processes in a fixed order, whatever readdir returns.
    std::sort(result.begin(), result.end());
    return result;
}

std::int64_t askState(HWND window)
{
    tAnswer answer;
    tQuestion question{kState, 0, localOf(window), 0};
    // A failed question reads as 0, so the window seems not to exist.
    return ask(pidOf(window), question, nullptr, 0, answer, nullptr) ? answer.result : 0;
}
} // namespace

void publishWindows()
{
    // Publishing happens at most once per process. When it fails, there is no later retry.
    static std::once_flag once;
    std::call_once(
        once,
        []
        {
            const std::string path = windowsFolder();
            if (path.empty())
                return;
            sockaddr_un address{};
            if (!fillAddress(address, socketPath(getpid())))
                return;
            const int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            if (listener < 0)
                return;
            // Any leftover socket at this process's path is removed before binding.
            unlink(address.sun_path);
            if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                listen(listener, 16) != 0)
            {
                close(listener);
                return;
            }
            std::atexit(&removeOwnSocket);
            // The server thread is detached and runs until accept fails.
            std::thread(&serve, listener).detach();
        });
}

bool isRemoteWindow(HWND window)
{
    return (reinterpret_cast<std::uint64_t>(window) & kRemoteBit) != 0;
}

HWND findRemoteMessageWindow(const std::u16string& name)
{
    for (pid_t pid : otherProcesses())
    {
        tAnswer answer;
        tQuestion question{kFindMessageWindow, 0, 0, 0};
        // The first process, in pid order, that answers with a nonzero handle wins.
        if (ask(pid, question, name.data(), name.size() * sizeof(char16_t), answer, nullptr) &&
            answer.result)
            return remoteHandle(pid, std::uint64_t(answer.result));
    }
    return nullptr;
}

std::vector<HWND> remoteTopLevelWindows()
{
    std::vector<HWND> result;
    for (pid_t pid : otherProcesses())
    {
        tAnswer answer;
        std::vector<char> list;
        if (!ask(pid, tQuestion{kListTopLevel, 0, 0, 0}, nullptr, 0, answer, &list))
            continue;
        // Trailing bytes that do not fill a whole handle are ignored.
        for (std::size_t at = 0; at + sizeof(std::uint64_t) <= list.size();
             at += sizeof(std::uint64_t))
        {
            std::uint64_t value = 0;
            std::memcpy(&value, list.data() + at, sizeof value);
            result.push_back(remoteHandle(pid, value));
        }
    }
    return result;
}

bool remoteWindowExists(HWND window)
{
    return (askState(window) & kExists) != 0;
}

std::u16string remoteWindowText(HWND window, std::size_t maxLength)
{
    tAnswer answer;
    std::vector<char> text;
    if (!ask(pidOf(window), tQuestion{kText, 0, localOf(window), 0}, nullptr, 0, answer, &text))
        return {};
    // An odd trailing byte is dropped, and maxLength cuts the text further.
    std::u16string result(text.size() / sizeof(char16_t), u'\0');
    std::memcpy(result.data(), text.data(), result.size() * sizeof(char16_t));
    if (result.size() > maxLength)
        result.resize(maxLength);
    return result;
}

bool remoteWindowVisible(HWND window)
{
    return (askState(window) & kVisible) != 0;
}

bool remoteWindowIconic(HWND window)
{
    return (askState(window) & kIconic) != 0;
}

BOOL remoteShowWindow(HWND window, int command)
{
    tAnswer answer;
    return ask(pidOf(window), tQuestion{kShow, command, localOf(window), 0}, nullptr, 0, answer,
               nullptr)
               ? BOOL(answer.result)
               : FALSE;
}

BOOL remoteSetForegroundWindow(HWND window)
{
    tAnswer answer;
    return ask(pidOf(window), tQuestion{kForeground, 0, localOf(window), 0}, nullptr, 0, answer,
               nullptr)
               ? BOOL(answer.result)
               : FALSE;
}

LRESULT remoteCopyData(HWND window, HWND, ULONG_PTR dwData, const void* data, DWORD size)
{
    tAnswer answer;
    // A size without data is refused before anything is sent.
    if (size && !data)
        return 0;
    return ask(pidOf(window), tQuestion{kCopyData, 0, localOf(window), std::uint64_t(dwData)}, data,
               size, answer, nullptr)
               ? LRESULT(answer.result)
               : 0;
}
} // namespace qxwin::detail
