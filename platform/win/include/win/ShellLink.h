// Shell links (".lnk" shortcut files): the shell-link object behind IShellLinkW and
// IPersistFile, created with CoCreateInstance(CLSID_ShellLink).
//
// The class belongs to the system: it is found without an entry in the registry. The stand-in
// reads shell-link files as the platform writes them (win/ShellLinkFormat.h): Load takes the
// header, skips the target's item-id list by its size, reads the link information's local base
// path (with the common path suffix) and the string data, and refuses a file that is cut short
// or whose sizes or offsets do not fit (E_FAIL). The target is that local path; the item-id
// list itself is not interpreted, so a link without a local base path has no target here.
// Resolve succeeds when the target exists on a drive of the drive table and fails with
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) otherwise; it never searches, never changes the
// file, and shows nothing. Writing links is not available (E_NOTIMPL).
#pragma once

#include "win/ComInterfaces.h"
#include "win/Files.h"
#include "win/GuidText.h"

#include <string>
#include <vector>

// {00021401-0000-0000-C000-000000000046}
constexpr CLSID CLSID_ShellLink = {
    0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {000214F9-0000-0000-C000-000000000046}
constexpr IID IID_IShellLinkW = {
    0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {0000010C-0000-0000-C000-000000000046}
constexpr IID IID_IPersist = {
    0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {0000010B-0000-0000-C000-000000000046}
constexpr IID IID_IPersistFile = {
    0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

#define STGM_READ 0x00000000u

// Resolve flags.
#define SLR_NO_UI 0x0001u
#define SLR_ANY_MATCH 0x0002u
#define SLR_UPDATE 0x0004u
#define SLR_NOUPDATE 0x0008u
#define SLR_NOSEARCH 0x0010u
#define SLR_NOTRACK 0x0020u
#define SLR_NOLINKINFO 0x0040u

// GetPath flags.
#define SLGP_SHORTPATH 0x0001u
#define SLGP_UNCPRIORITY 0x0002u
#define SLGP_RAWPATH 0x0004u

struct ITEMIDLIST;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;

struct IPersist : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetClassID(CLSID* pClassID) = 0;
};

struct IPersistFile : public IPersist
{
    virtual HRESULT STDMETHODCALLTYPE IsDirty() = 0;
    virtual HRESULT STDMETHODCALLTYPE Load(LPCOLESTR pszFileName, DWORD dwMode) = 0;
    virtual HRESULT STDMETHODCALLTYPE Save(LPCOLESTR pszFileName, BOOL fRemember) = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR pszFileName) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* ppszFileName) = 0;
};

struct IShellLinkW : public IUnknown
{
    // The target path, cut to cch - 1 characters; S_FALSE with an empty text when the link has
    // no path.
    virtual HRESULT STDMETHODCALLTYPE GetPath(LPWSTR pszFile, int cch, WIN32_FIND_DATAW* pfd,
                                              DWORD fFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE* ppidl) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE pidl) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR pszName, int cch) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR pszName) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR pszDir, int cch) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR pszDir) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR pszArgs, int cch) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR pszArgs) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHotkey(WORD* pwHotkey) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetHotkey(WORD wHotkey) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetShowCmd(int* piShowCmd) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetShowCmd(int iShowCmd) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIconLocation(LPWSTR pszIconPath, int cch, int* piIcon) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetIconLocation(LPCWSTR pszIconPath, int iIcon) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRelativePath(LPCWSTR pszPathRel, DWORD dwReserved) = 0;
    virtual HRESULT STDMETHODCALLTYPE Resolve(HWND hwnd, DWORD fFlags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR pszFile) = 0;
};

namespace qxwin
{
// One call of IShellLinkW::Resolve as the stand-in saw it, for tests: the flags, and the
// calling thread's error mode during the call.
struct ShellLinkResolveCall
{
    HWND window = nullptr;
    DWORD flags = 0;
    DWORD threadErrorMode = 0;
    std::u16string target;
};
// The calls since the last time they were taken, oldest first.
std::vector<ShellLinkResolveCall> takeShellLinkResolveCalls();
} // namespace qxwin
