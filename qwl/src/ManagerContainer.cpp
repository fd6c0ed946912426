/*
 * Holds the toolkit's style manager and opens resource streams by name and kind, where a kind is
 * pictures, style sheets or fonts. The first request decides once where resources come from: with
 * skin folders enabled, a folder named skin beside the application module or else in the current
 * directory; otherwise resources linked into the application module. Each request then opens a
 * file under the kind's subfolder of the skin folder or the linked resource of the kind's type,
 * reporting a message and returning null on failure. The global instance is set from outside
 * through setManagerContainer.
 */
#include "qx/qwl/ManagerContainer.h"

#include "qx/gp/FileStream.h"
#include "qx/gp/ResourceStream.h"
#include "qx/qwl/Init.h"
#include "qx/qwl/Messages.h"
#include "qx/qwl/StyleManager.h"
#include "qx/uia/AppModule.h"

#include "win/Files.h"
#include "win/Libraries.h"

#include <algorithm>

namespace QX::QWL
{
namespace
{
ManagerContainer* g_pInstance = nullptr;

struct tKindInfo
{
    const char16_t* folder;
    const char* resourceType;
};

// Indexed by the kind number passed to getResourceStream: the subfolder under the skin folder and
// the linked resource type.
const tKindInfo kKinds[] = {
    {u"pictures", "PICTURE"},
    {u"stylesheets", "STYLESHEET"},
    {u"fonts", "TTFd"},
};

bool isKnownKind(int kind)
{
    return kind >= 0 && kind < static_cast<int>(std::size(kKinds));
}

HMODULE applicationModule()
{
    const QX::UIA::AppModule* module = QX::UIA::AppModule::getInstance();
    // Null when there is no application module; GetModuleFileNameW then reports the process's own
    // executable.
    return module ? module->getInstanceHandle() : nullptr;
}

bool isFolder(const QX::GP::String& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // Missing paths and plain files both answer false.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

QX::GP::String withSeparator(QX::GP::String folder)
{
    // An empty string stays empty; "C:\app" becomes "C:\app\" while "C:\app/" is left as it is.
    if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/')
        folder += u'\\';
    return folder;
}

// A name from a sheet stays inside the kind's folder: no drive, no root and no ".." segment.
bool staysInsideFolder(const QX::GP::String& name)
{
    // A leading forward slash is caught too, because openSkinFile has turned every slash into a
    // backslash first.
    if (name.empty() || name.front() == u'\\' || name.find(u':') != QX::GP::String::npos)
        return false;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t end = name.find(u'\\', start);
        // Each backslash-separated segment is compared with ".." as a whole, so "a..b\c" passes
        // while "a\..\c" fails.
        if (name.compare(start, end == QX::GP::String::npos ? end : end - start, u"..") == 0)
            return false;
        if (end == QX::GP::String::npos)
            return true;
        start = end + 1;
    }
}
} // namespace

namespace DETAIL
{
void setManagerContainer(ManagerContainer* container)
{
    g_pInstance = container;
}
} // namespace DETAIL

ManagerContainer::ManagerContainer()
{
    m_pStyleManager = std::make_unique<StyleManager>(this);
}

ManagerContainer::~ManagerContainer()
{
    // The style manager was given this container, so it goes first, before any other member is
    // destroyed.
    m_pStyleManager.reset();
}

ManagerContainer* ManagerContainer::instance()
{
    return g_pInstance;
}

void ManagerContainer::decideResourceMode()
{
    // Linked is the default and stays when skin folders are disabled or none is found, so the
    // decision is made only once either way.
    m_nResourceMode = eResourceMode_Linked;
    if (!isSkinFolderEnabled())
        return;
    char16_t buffer[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(applicationModule(), buffer, MAX_PATH);
    // A length equal to MAX_PATH means the path was cut short, so it isn't used; the module's
    // folder is tried before the current directory.
    if (length > 0 && length < MAX_PATH)
    {
        const QX::GP::FilePath modulePath(QX::GP::String(std::u16string(buffer, length)));
        const QX::GP::String candidate = withSeparator(modulePath.getDirectory(true)) + u"skin";
        if (isFolder(candidate))
        {
            m_skinFolder = QX::GP::FilePath(candidate);
            m_nResourceMode = eResourceMode_SkinFolder;
            return;
        }
    }
    const DWORD currentLength = GetCurrentDirectoryW(MAX_PATH, buffer);
    // A failed or too long current directory keeps linked mode.
    if (currentLength == 0 || currentLength >= MAX_PATH)
        return;
    const QX::GP::String candidate =
        withSeparator(QX::GP::String(std::u16string(buffer, currentLength))) + u"skin";
    if (isFolder(candidate))
    {
        m_skinFolder = QX::GP::FilePath(candidate);
        m_nResourceMode = eResourceMode_SkinFolder;
    }
}

std::shared_ptr<QX::GP::Stream> ManagerContainer::getResourceStream(const std::string& name,
                                                                    int kind)
{
    if (!isKnownKind(kind))
        return nullptr;
    // Unknown kinds are refused before the mode is decided, so they never start the folder search.
    if (m_nResourceMode == eResourceMode_Undecided)
        decideResourceMode();
    return m_nResourceMode == eResourceMode_SkinFolder ? openSkinFile(name, kind)
                                                       : openLinkedResource(name, kind);
}

bool ManagerContainer::readsSkinFolder()
{
    if (m_nResourceMode == eResourceMode_Undecided)
        decideResourceMode();
    return m_nResourceMode == eResourceMode_SkinFolder;
}

std::shared_ptr<QX::GP::Stream> ManagerContainer::openSkinFile(const std::string& name, int kind)
{
    QX::GP::String relative = QX::GP::String::fromUtf8(name.c_str());
    std::replace(relative.begin(), relative.end(), u'/', u'\\');
    // The full path is built even for a refused name, so the failure message can show it.
    const QX::GP::String path =
        withSeparator(m_skinFolder.getFullPath()) + kKinds[kind].folder + u"\\" + relative;
    // Names that would leave the kind's folder are refused without touching the file system.
    if (staysInsideFolder(relative))
    {
        auto stream = std::make_shared<QX::GP::FileStream>();
        if (stream->openFileOrItem(QX::GP::FilePath(path), QX::GP::IStorage::eMode_Read,
                                   QX::GP::FileStorage::eLock_None))
            return stream;
    }
    reportMessage(u"QWL::ManagerContainer::getResourceStream - can't find resource: " + path);
    return nullptr;
}

std::shared_ptr<QX::GP::Stream> ManagerContainer::openLinkedResource(const std::string& name,
                                                                     int kind)
{
    auto stream = std::make_shared<QX::GP::ResourceStream>();
    // Linked resources are looked up by name in the application module, with the kind's resource
    // type.
    if (stream->open(applicationModule(), name.c_str(), kKinds[kind].resourceType))
        return stream;
    reportMessage(u"QWL::ManagerContainer::getResourceStream - can't load linked resource " +
                  QX::GP::String::fromUtf8(name.c_str()));
    return nullptr;
}
} // namespace QX::QWL
