/*
 * Loads a shared library and looks up its DriverEntry, keeping a readable error instead of
 * failing; the library stays loaded until the object is destroyed.
 */
#include "DriverModule.h"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>

DriverModule::DriverModule(const std::string& path) : m_path(path)
{
    // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here and not
    // at a later call.
    m_library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_library == nullptr)
    {
        const char* reason = ::dlerror();
        m_error = reason != nullptr ? reason : "the module cannot be loaded";
        return;
    }
    m_entry = reinterpret_cast<PDRIVER_INITIALIZE>(::dlsym(m_library, "DriverEntry"));
    if (m_entry == nullptr)
        m_error = path + " exports no DriverEntry";
}

DriverModule::~DriverModule()
{
    if (m_library != nullptr)
        ::dlclose(m_library);
}

std::string DriverModule::defaultPath()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return "qorx4usb.so";
    // For /opt/x/bin/driverhost this gives /opt/x/lib/qorx4usb.so.
    return (self.parent_path().parent_path() / "lib" / "qorx4usb.so").string();
}
