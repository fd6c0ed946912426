/*
 * Keeps one process-wide module that owns the application object and drives its life. runAppModule
 * runs initAppModule, then the message loop of runApplication only if init succeeded, then
 * exitAppModule, all inside DETAIL::runGuarded. initModule makes the module its own list owner
 * before calling init, and setApplication registers the application with that owner, so it can
 * only succeed after initModule. releaseApplication, called from the destructor, exits, detaches
 * and deletes the owned application. The module also opens its resources, reads its file version
 * and hands documents and addresses to the shell.
 */
#include "qx/uia/AppModule.h"

#include "qx/uia/Application.h"

#include "GuardedBlock.h"

#include "qx/gp/Thread.h"

#include "win/Libraries.h"
#include "win/Paint.h"
#include "win/Shell.h"
#include "win/Version.h"

#include <vector>

namespace QX::UIA
{
namespace
{
// The first AppModule constructed, until it is destroyed.
AppModule* g_pSingleton = nullptr;

// Fixed buffer for the module path; GetModuleFileNameW cuts a longer path to fit.
constexpr DWORD kModulePathCapacity = 260;
// ShellExecute reports success with a value above this; smaller values are error codes.
constexpr std::intptr_t kShellSuccessAbove = 32;
constexpr std::intptr_t kNoAssociation = 31;
constexpr std::intptr_t kIncompleteAssociation = 27;
constexpr const char* kFileVersionQuery = "\\StringFileInfo\\000004b0\\FileVersion";
constexpr const char* kUnknownVersion = "?.??.???";

// ShellExecute returns its result as an HINSTANCE; the cast makes it comparable with the constants
// above.
std::intptr_t resultOf(HINSTANCE result)
{
    return reinterpret_cast<std::intptr_t>(result);
}
} // namespace

AppModule::AppModule()
{
    // Only the first module becomes the singleton; later ones are built but are not reachable
    // through getInstance.
    if (!g_pSingleton)
        g_pSingleton = this;
}

AppModule::~AppModule()
{
    // Exits and deletes the owned application first, while this module is still the singleton.
    releaseApplication();
    // A destroyed singleton must not stay reachable through getInstance.
    if (g_pSingleton == this)
        g_pSingleton = nullptr;
}

bool AppModule::initModule()
{
    // A module with no list owner becomes its own, which setApplication needs before it can
    // register anything.
    if (!m_pListOwner)
        m_pListOwner = this;
    QX::GP::allocateThreadLocalSlot();
    // Kept so that exitModule and releaseApplication pass 1 after a successful init and 0 after a
    // failed one.
    m_bInitResult = init();
    return m_bInitResult;
}

void AppModule::exitModule()
{
    exit(m_bInitResult ? 1 : 0);
    // Only an owner that is this module is cleared; getApplication then falls back to the own
    // pointer.
    if (m_pListOwner == this)
        m_pListOwner = nullptr;
}

std::unique_ptr<QX::GP::ResourceStream> AppModule::openResource(int resourceId, const char* type,
                                                                int byteOrder) const
{
    // A numeric id is 16 bits wide; a larger one would silently name another resource.
    if (resourceId <= 0 || resourceId > 0xFFFF || !type)
        return nullptr;
    auto stream = std::make_unique<QX::GP::ResourceStream>();
    // A missing resource gives null, like the rejected arguments above; the byte order is only set
    // on a stream that opened.
    if (!stream->openById(getInstanceHandle(), static_cast<QX::GP::u16>(resourceId), type))
        return nullptr;
    stream->setByteOrder(byteOrder);
    return stream;
}

bool AppModule::setApplication(Application* application)
{
    // Without a list owner (before initModule) there is nowhere to register it.
    if (!application || !m_pListOwner || m_pListOwner->m_pRegisteredApplication ||
        m_pOwnApplication)
        return false;
    // Both the owner's slot and this module's pointer hold it, so a second call fails on either
    // check.
    m_pListOwner->m_pRegisteredApplication = application;
    m_pOwnApplication = application;
    application->setModule(this);
    // A failed init is answered with exit(0) at once, but the application stays registered and
    // owned, so releaseApplication still exits and deletes it later.
    const bool result = application->init();
    if (!result)
        application->exit(0);
    return result;
}

void AppModule::releaseApplication()
{
    Application* application = m_pOwnApplication;
    if (!application)
        return;
    application->exit(m_bInitResult ? 1 : 0);
    application->setModule(nullptr);
    // The owner's slot is cleared only while it still points at this application.
    if (m_pListOwner && m_pListOwner->m_pRegisteredApplication == application)
        m_pListOwner->m_pRegisteredApplication = nullptr;
    m_pOwnApplication = nullptr;
    // The module owns the application, so it is deleted here.
    delete application;
}

Application* AppModule::getApplication() const
{
    // Prefers the owner's registration, which is what openUrl and Application::getInstance see;
    // without an owner, the module's own pointer is used.
    return m_pListOwner ? m_pListOwner->m_pRegisteredApplication : m_pOwnApplication;
}

bool AppModule::getFileVersion(std::string& out) const
{
    char16_t path[kModulePathCapacity] = {};
    const DWORD length = GetModuleFileNameW(getInstanceHandle(), path, kModulePathCapacity);
    // Starts non-zero, so the block is read only when the size call has set it to 0.
    DWORD handle = 1;
    const DWORD size = length ? GetFileVersionInfoSizeW(path, &handle) : 0;
    if (size != 0 && handle == 0)
    {
        std::vector<BYTE> block(std::size_t(size) + 1);
        void* value = nullptr;
        UINT valueLength = 0;
        if (GetFileVersionInfoW(path, 0, size, block.data()) &&
            VerQueryValueA(block.data(), kFileVersionQuery, &value, &valueLength) &&
            valueLength > 0)
        {
            // One character of the reported length is left out: with length 9, 8 characters are
            // appended after whatever out already held.
            out.append(static_cast<const char*>(value), valueLength - 1);
            return true;
        }
    }
    // Any failure appends the placeholder text and returns false.
    out.append(kUnknownVersion);
    return false;
}

bool AppModule::openDocument(const QX::GP::FilePath& path) const
{
    const QX::GP::String& file = path.getFullPath();
    if (file.empty())
        return false;
    std::intptr_t result =
        resultOf(ShellExecuteW(nullptr, u"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // When the result is one of the two association failures, the call is retried through rundll32
    // with the shell32 OpenAs_RunDLL entry and the file path.
    if (result == kNoAssociation || result == kIncompleteAssociation)
    {
        const QX::GP::String parameters = QX::GP::String(u"shell32.dll,OpenAs_RunDLL ") + file;
        result = resultOf(ShellExecuteW(nullptr, u"open", u"rundll32.exe", parameters.c_str(),
                                        nullptr, SW_SHOWNORMAL));
    }
    // Success is judged on whichever call ran last.
    return result > kShellSuccessAbove;
}

bool AppModule::openUrl(const char* url) const
{
    if (!url)
        return false;
    std::string text(url);
    // Without a registered application the address goes out as it was given.
    if (Application* application = getApplication())
        application->prepareUrl(text);
    return resultOf(ShellExecuteA(nullptr, "open", text.c_str(), nullptr, nullptr, SW_SHOWNORMAL)) >
           kShellSuccessAbove;
}

AppModule* AppModule::getInstance()
{
    return g_pSingleton;
}

void setModuleInstance(HINSTANCE instance)
{
    // Does nothing before any module exists.
    if (AppModule* module = AppModule::getInstance())
        module->attachInstance(instance);
}

bool initAppModule()
{
    AppModule* module = AppModule::getInstance();
    // False when no module exists, in which case init is not attempted.
    return module && module->initModule();
}

void exitAppModule()
{
    if (AppModule* module = AppModule::getInstance())
        module->exitModule();
}

void runApplication()
{
    AppModule* module = AppModule::getInstance();
    // With no module or no application, this returns at once without a loop.
    if (Application* application = module ? module->getApplication() : nullptr)
        application->runMessageLoop();
}

void runAppModule()
{
    // An exception ends the run at once and, past the filter, the program: a program that
    // failed must not look like one that ended cleanly.
    DETAIL::runGuarded(
        []
        {
            // exitAppModule runs even when init failed, so exit and the owner reset happen on
            // every way out that does not throw.
            if (initAppModule())
                runApplication();
            exitAppModule();
        });
}
} // namespace QX::UIA
