// The shell-link object and its class factory.
#include "DragDropHelper.h"
#include "ShellLinkFile.h"
#include "SystemClasses.h"

#include "../com/BuiltInClassFactory.h"
#include "../files/NativePath.h"

#include "win/DragImages.h"
#include "win/ErrorMode.h"
#include "win/Errors.h"
#include "win/ShellLink.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <utility>

using namespace qxwin::detail;

namespace
{
// Each Resolve call appends one record here under the lock, whether or not the link was loaded,
// and takeShellLinkResolveCalls hands the records out and empties the list.
struct tResolveLog
{
    std::mutex lock;
    std::vector<qxwin::ShellLinkResolveCall> calls;
};

tResolveLog& resolveLog()
{
    // Because the log is never destroyed, a Resolve call made during static destruction still
    // finds a live mutex and vector.
    static tResolveLog* instance = new tResolveLog; // lives until the process ends
    return *instance;
}

// Copies at most cch - 1 code units and always writes the terminator, so truncation still returns
// S_OK: with text "abcdef" and cch 4 the buffer gets "abc". A null buffer or a cch of zero or less
// writes nothing and returns E_INVALIDARG.
HRESULT copyText(const std::u16string& text, LPWSTR buffer, int cch)
{
    if (!buffer || cch <= 0)
        return E_INVALIDARG;
    const std::size_t count = std::min(text.size(), static_cast<std::size_t>(cch - 1));
    std::copy_n(text.begin(), count, buffer);
    buffer[count] = u'\0';
    return S_OK;
}

// Opens the file positioned at its end so tellg gives the size, then rewinds and reads every byte
// in one call. It returns false for a null path, a failed conversion to a native path, a file that
// will not open, or a short read.
bool readWholeFile(LPCOLESTR path, std::vector<unsigned char>& bytes)
{
    std::string native;
    DWORD error = 0;
    if (!path || !toNativePath(path, native, error))
        return false;
    std::ifstream in(native, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff size = in.tellg();
    if (size < 0)
        return false;
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // An empty file counts as read, with no bytes, whatever the stream state.
    return static_cast<bool>(in) || bytes.empty();
}

// Only reads links: Load fills m_link and the getters copy out of it, while every setter, Save and
// SaveCompleted return E_NOTIMPL. Both interfaces share the single reference count.
class ShellLink final : public IShellLinkW, public IPersistFile
{
public:
    // IUnknown (the shell-link interface's slots; the persist interface's come through thunks)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // IUnknown is answered through the IShellLinkW base, so every IUnknown query yields the
        // same pointer.
        if (riid == IID_IUnknown || riid == IID_IShellLinkW)
            *ppv = static_cast<IShellLinkW*>(this);
        else if (riid == IID_IPersistFile || riid == IID_IPersist)
            *ppv = static_cast<IPersistFile*>(this);
        else
            return E_NOINTERFACE;
        // Each pointer handed out carries its own reference, which the caller gives back through
        // Release.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_nReferences; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The decremented value is kept in a local so that the return does not read a member of a
        // deleted object.
        const ULONG left = --m_nReferences;
        if (left == 0)
            delete this;
        return left;
    }

    // IPersist / IPersistFile
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) override
    {
        if (!pClassID)
            return E_POINTER;
        *pClassID = CLSID_ShellLink;
        return S_OK;
    }
    // Nothing can change the object after Load, so there is never anything to save.
    HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
    // Parses into a local first, so a failed read or parse leaves the earlier link, file name and
    // loaded flag as they were. A missing or unreadable file reports ERROR_FILE_NOT_FOUND, while
    // bytes that do not parse report E_FAIL.
    HRESULT STDMETHODCALLTYPE Load(LPCOLESTR pszFileName, DWORD) override
    {
        std::vector<unsigned char> bytes;
        if (!pszFileName)
            return E_INVALIDARG;
        if (!readWholeFile(pszFileName, bytes))
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        tShellLink link;
        if (!parseShellLink(bytes, link))
            return E_FAIL;
        m_link = std::move(link);
        m_strFile = pszFileName;
        m_bLoaded = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Save(LPCOLESTR, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* ppszFileName) override
    {
        if (ppszFileName)
            *ppszFileName = nullptr;
        return E_NOTIMPL;
    }

    // IShellLinkW
    HRESULT STDMETHODCALLTYPE GetPath(LPWSTR pszFile, int cch, WIN32_FIND_DATAW* pfd,
                                      DWORD) override
    {
        // The find data is only cleared; none of its fields are filled.
        if (pfd)
            *pfd = WIN32_FIND_DATAW{};
        const HRESULT result = copyText(m_link.localPath, pszFile, cch);
        if (FAILED(result))
            return result;
        // A link without a local path still gets an empty string in the buffer but returns
        // S_FALSE.
        return m_link.localPath.empty() ? S_FALSE : S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE* ppidl) override
    {
        if (ppidl)
            *ppidl = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR pszName, int cch) override
    {
        return copyText(m_link.name, pszName, cch);
    }
    HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR pszDir, int cch) override
    {
        return copyText(m_link.workingDirectory, pszDir, cch);
    }
    HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR pszArgs, int cch) override
    {
        return copyText(m_link.arguments, pszArgs, cch);
    }
    HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetHotkey(WORD* pwHotkey) override
    {
        if (!pwHotkey)
            return E_POINTER;
        *pwHotkey = m_link.hotKey;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetHotkey(WORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetShowCmd(int* piShowCmd) override
    {
        if (!piShowCmd)
            return E_POINTER;
        *piShowCmd = m_link.showCommand;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetShowCmd(int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIconLocation(LPWSTR pszIconPath, int cch, int* piIcon) override
    {
        // The icon index is written even when copying the path fails.
        if (piIcon)
            *piIcon = m_link.iconIndex;
        return copyText(m_link.iconLocation, pszIconPath, cch);
    }
    HRESULT STDMETHODCALLTYPE SetIconLocation(LPCWSTR, int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetRelativePath(LPCWSTR, DWORD) override { return E_NOTIMPL; }
    // Records the call first, so even calls on an unloaded object appear in the log. It succeeds
    // only when the stored local path converts to a native path and stat finds something there;
    // the window and flags are only logged.
    HRESULT STDMETHODCALLTYPE Resolve(HWND hwnd, DWORD fFlags) override
    {
        {
            tResolveLog& log = resolveLog();
            std::lock_guard guard(log.lock);
            log.calls.push_back({hwnd, fFlags, GetThreadErrorMode(), m_link.localPath});
        }
        if (!m_bLoaded)
            return E_FAIL;
        // The target is looked for where the drive table puts it; nothing searches further.
        std::string native;
        DWORD error = 0;
        struct stat info;
        if (m_link.localPath.empty() || !toNativePath(m_link.localPath, native, error) ||
            ::stat(native.c_str(), &info) != 0)
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR) override { return E_NOTIMPL; }

private:
    // A private destructor leaves Release as the only way the object is deleted.
    ~ShellLink() = default;

    // The object starts out holding one reference for whoever created it.
    std::atomic<ULONG> m_nReferences{1};
    bool m_bLoaded = false;
    tShellLink m_link;
    std::u16string m_strFile;
};
} // namespace

namespace qxwin
{
// Taking the records and emptying the log happen under one lock, so a concurrent Resolve record is
// neither lost nor returned twice.
std::vector<ShellLinkResolveCall> takeShellLinkResolveCalls()
{
    tResolveLog& log = resolveLog();
    std::lock_guard guard(log.lock);
    return std::exchange(log.calls, {});
}
} // namespace qxwin

namespace qxwin::detail
{
bool isSystemClass(REFCLSID rclsid)
{
    return rclsid == CLSID_ShellLink || rclsid == CLSID_DragDropHelper;
}

HRESULT getSystemClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    // A function-local static, built on the first call and shared by every later request for the
    // shell-link class.
    static BuiltInClassFactory<ShellLink, IShellLinkW> factory;
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // The drag-drop helper is passed on to its own class object; any other class except the shell
    // link is refused.
    if (rclsid == CLSID_DragDropHelper)
        return getDragDropHelperClassObject(riid, ppv);
    if (!(rclsid == CLSID_ShellLink))
        return CLASS_E_CLASSNOTAVAILABLE;
    return factory.QueryInterface(riid, ppv);
}
} // namespace qxwin::detail
