// What a client process has handed the host, made the connection's user process's own: its
// events under their handle values, bridged to the client's eventfds, and its shared regions at
// their user addresses, over mappings of the client's memfds. The driver then resolves them as
// it would the calling process's handles and addresses.
#pragma once

#include <devsock/Messages.h>
#include <km/UserProcess.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

class ClientResources
{
public:
    explicit ClientResources(km::UserProcess& process) : m_process(process) {}

    // Takes a request's attachments over before the request goes to the driver: kStatusSuccess,
    // or the status to refuse the request with (what was taken over before the faulty record
    // stays). The client attaches every event and region its input names; so a handle value
    // handed over before that the input names without attaching it has been closed since, and
    // an address inside a region handed over before, named without the region, has been freed
    // since: both go here too.
    std::int32_t admit(devsock::tMessage& request);

    std::size_t events() const { return m_events.size(); }
    std::size_t regions() const { return m_regions.size(); }

private:
    struct tRegion
    {
        std::uint64_t size;
        std::uint64_t identity;
    };

    std::int32_t admitEvent(const devsock::tAttachment& record, devsock::UniqueFd& fd);
    std::int32_t admitRegion(const devsock::tAttachment& record, devsock::UniqueFd& fd);
    void forgetClosedEvents(const devsock::tMessage& request);
    void forgetFreedRegions(const devsock::tMessage& request);

    km::UserProcess& m_process;
    std::set<std::uint64_t> m_events;
    std::map<std::uint64_t, tRegion> m_regions; // by user address
};
