// The runtime folder's side of the host: each enabled device interface is a listening
// SOCK_SEQPACKET socket named after its path. A socket is bound under a temporary name and
// renamed into place, so an entry that appears already accepts connections.
#pragma once

#include <devsock/UniqueFd.h>

#include <string>
#include <vector>

class InterfacePublisher
{
public:
    struct tListener
    {
        std::u16string path;
        std::string name;
        devsock::UniqueFd socket; // non-blocking
    };

    explicit InterfacePublisher(std::string folder) : m_folder(std::move(folder)) {}
    // Takes every entry away.
    ~InterfacePublisher() { unpublishAll(); }
    InterfacePublisher(const InterfacePublisher&) = delete;
    InterfacePublisher& operator=(const InterfacePublisher&) = delete;

    // Removes the sockets an earlier host left in a folder nobody serves.
    static void removeLeftovers(const std::string& folder);

    // False (with the reason) when the interface cannot be published.
    bool publish(const std::u16string& path, std::string& error);
    void unpublish(const std::u16string& path);
    void unpublishAll();

    const std::vector<tListener>& listeners() const { return m_listeners; }
    const std::string& folder() const { return m_folder; }

private:
    std::string m_folder;
    std::vector<tListener> m_listeners;
    unsigned m_nextTemporary = 0;
};
