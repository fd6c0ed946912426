// File version information: the version block a module carries as its resource (type
// RT_VERSION, id 1), read through the path of the module's file.
//
// The block has the platform's layout: nodes of (length, value length, type, key, value,
// children), 32-bit aligned, under the root "VS_VERSION_INFO" with its fixed record;
// qxwin::buildVersionResource makes one.
#pragma once

#include "win/Types.h"

#include <string>
#include <utility>
#include <vector>

#define RT_VERSION 16
#define VS_FFI_SIGNATURE 0xFEEF04BDu

struct VS_FIXEDFILEINFO
{
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// The size a copy of the file's version block needs (with room for the ANSI texts that
// VerQueryValueA makes), handle set to 0; 0 with ERROR_RESOURCE_TYPE_NOT_FOUND when the module
// at that path has no version block, or ERROR_FILE_NOT_FOUND when no loaded module has that path.
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, DWORD* handle);
// Copies the block into data (at most length bytes); FALSE when there is none or it does not fit.
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data);
// "\" gives the fixed record; "\StringFileInfo\<language and code page>\<name>" a text, as ANSI
// text with its length in characters including the terminator. Keys compare without regard to
// ASCII case. FALSE when the path names nothing.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length);

namespace qxwin
{
// A version block with the fixed record's file and product version (most and least significant
// words) and one string table (such as "000004b0") of name and value pairs.
std::vector<BYTE>
buildVersionResource(DWORD versionMS, DWORD versionLS, const std::u16string& stringTable,
                     const std::vector<std::pair<std::u16string, std::u16string>>& strings);
} // namespace qxwin
