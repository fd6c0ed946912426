// HID devices for the tests: a transport that serves HID interfaces with the descriptions a
// test gives them (the kernel stand-in has no HID class driver).
#pragma once

#include "win/DeviceTransport.h"
#include "win/Hid.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qxtest
{
// Serves HID interfaces from a map of path to description that add() fills; interfacePaths lists
// them only for the HID interface class, and open hands out a connection holding its own copy of
// the matching description.
class FakeHidTransport final : public qxwin::DeviceTransport,
                               public std::enable_shared_from_this<FakeHidTransport>
{
public:
    void add(const std::u16string& path, const qxwin::tHidDeviceDescription& description)
    {
        // Adding a path again replaces its description; keys compare case-sensitively, so paths
        // that differ only in case become two entries.
        m_devices[path] = description;
    }

    std::vector<std::u16string>
    interfacePaths(const qxwin::tInterfaceClass& interfaceClass) override
    {
        GUID hid;
        HidD_GetHidGuid(&hid);
        std::vector<std::u16string> paths;
        // The class must equal HidD_GetHidGuid's GUID byte for byte, else the list is empty; paths
        // come out in map order, sorted by char16_t values.
        if (std::memcmp(interfaceClass.data(), &hid, sizeof hid) == 0)
            for (const auto& [path, description] : m_devices)
                paths.push_back(path);
        return paths;
    }

    std::int32_t open(const std::u16string& path,
                      std::shared_ptr<qxwin::DeviceConnection>& connection) override
    {
        // A linear scan, because paths match ignoring ASCII case; the first match in map order
        // wins, and an unknown path leaves connection untouched.
        for (const auto& [known, description] : m_devices)
        {
            if (equalNoCase(known, path))
            {
                connection = std::make_shared<Connection>(description);
                return qxwin::kStatusSuccess;
            }
        }
        return qxwin::kStatusObjectNameNotFound;
    }

private:
    // Answers no request: HID devices are reached through the HID calls here.
    class Connection final : public qxwin::DeviceConnection
    {
    public:
        explicit Connection(const qxwin::tHidDeviceDescription& description)
            : m_description(description)
        {
        }
        void submit(const std::shared_ptr<qxwin::DeviceRequest>& request) override
        {
            // Every request fails at once with this fixed status and zero bytes; nothing is
            // queued, so cancel and close have nothing to do.
            request->complete(static_cast<std::int32_t>(0xC0000010u), 0);
        }
        void cancel(const std::shared_ptr<qxwin::DeviceRequest>&) override {}
        void close() override {}
        const qxwin::tHidDeviceDescription* hidDescription() const override
        {
            return &m_description;
        }

    private:
        qxwin::tHidDeviceDescription m_description;
    };

    static bool equalNoCase(const std::u16string& a, const std::u16string& b)
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
        {
            // Folds only A to Z, by adding 32: u'Q' (0x51) becomes u'q' (0x71); every other
            // character, non-ASCII letters included, must match exactly.
            auto lower = [](char16_t c)
            { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
            if (lower(a[i]) != lower(b[i]))
                return false;
        }
        return true;
    }

    std::map<std::u16string, qxwin::tHidDeviceDescription> m_devices;
};
} // namespace qxtest
