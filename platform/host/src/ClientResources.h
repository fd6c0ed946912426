// What a client process has handed the host, made the connection's user process's own: its
// events under their handle values, bridged to the client's eventfds, and its shared regions at
// their user addresses, over mappings of the client's memfds. The driver then resolves them as
// it would the calling process's handles and addresses.
#pragma once

#include "ClientLimits.h"
#include "EventSignaller.h"

#include <devsock/Messages.h>
#include <km/UserProcess.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class ClientResources
{
public:
    // signaller writes to the client's eventfds when the driver signals its events.
    ClientResources(km::UserProcess& process, std::shared_ptr<EventSignaller> signaller)
        : m_process(process), m_signaller(std::move(signaller))
    {
    }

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

    std::int32_t admitEvent(const devsock::tMessage& request, const devsock::tAttachment& record,
                            devsock::UniqueFd& fd);
    // At the limit: closes the handles of events that nothing but the handle holds any more.
    void forgetUnusedEvents(const devsock::tMessage& request);
    std::int32_t admitRegion(const devsock::tMessage& request, const devsock::tAttachment& record,
                             devsock::UniqueFd& fd);
    // At the limit: lets go of every region this request does not hand over.
    void forgetUnattachedRegions(const devsock::tMessage& request);
    void forgetClosedEvents(const devsock::tMessage& request);
    void forgetFreedRegions(const devsock::tMessage& request);

    km::UserProcess& m_process;
    std::shared_ptr<EventSignaller> m_signaller;
    std::set<std::uint64_t> m_events;
    std::map<std::uint64_t, tRegion> m_regions; // by user address
};
