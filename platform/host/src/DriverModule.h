// A driver module loaded into the host: a shared library exporting DriverEntry.
#pragma once

#include <km/Nt.h>

#include <string>

class DriverModule
{
public:
    // Loads the module; check entry() and error().
    explicit DriverModule(const std::string& path);
    // Unloads the library; the driver must have been unloaded from the kernel before.
    ~DriverModule();
    DriverModule(const DriverModule&) = delete;
    DriverModule& operator=(const DriverModule&) = delete;

    PDRIVER_INITIALIZE entry() const { return m_entry; }
    const std::string& error() const { return m_error; }
    const std::string& path() const { return m_path; }

    // The module next to the host: <host folder>/../lib/qorx4usb.so.
    static std::string defaultPath();

private:
    std::string m_path;
    void* m_library = nullptr;
    PDRIVER_INITIALIZE m_entry = nullptr;
    std::string m_error;
};
