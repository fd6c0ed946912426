// The registry calls, over the shared registry store (one file per hive, see platform/registry).
//
// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER are the store's two hives. HKEY_CLASSES_ROOT is a view
// over "Software\Classes" of both: a key or value of the user's copy hides the machine's, a key is
// made in the machine's copy unless the user's copy of its parent exists, and changes go to the
// copy the key was found in. A hive the view has to look in that cannot be read fails the call
// (as a read or a write) instead of leaving the answer to the other hive. KEY_WOW64_32KEY selects
// the 32-bit view of the local machine: "Software\X" is kept as "Software\Wow6432Node\X" (under
// the classes root, "X" as "Wow6432Node\X"); the current user's keys are shared by both views.
// Names compare without regard to case. Every call works on the files as they are (another
// process's writes are seen at once), and every change is written through at once.
#pragma once

#include "win/BaseTypes.h"
#include "win/Synch.h"

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;
using LPBYTE = BYTE*;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))

#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_WOW64_64KEY 0x0100u
#define KEY_WOW64_32KEY 0x0200u
#define KEY_READ 0x00020019u
#define KEY_WRITE 0x00020006u
#define KEY_ALL_ACCESS 0x000F003Fu

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_MULTI_SZ 7u

#define REG_OPTION_NON_VOLATILE 0x00000000u
#define REG_CREATED_NEW_KEY 0x00000001u
#define REG_OPENED_EXISTING_KEY 0x00000002u

// Results are Win32 error codes: ERROR_SUCCESS; ERROR_FILE_NOT_FOUND for a missing key or value;
// ERROR_ACCESS_DENIED for a change through a key opened without the right; ERROR_MORE_DATA when
// a buffer is too small (the size needed is returned); ERROR_INVALID_HANDLE for a closed key;
// ERROR_BADKEY for a name the store cannot hold; ERROR_CANTREAD / ERROR_CANTWRITE when the store's
// files cannot be read or written.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                        REGSAM desired, LPSECURITY_ATTRIBUTES securityAttributes, PHKEY result,
                        LPDWORD disposition);
LSTATUS RegCloseKey(HKEY key);
// Deletes a subkey that has no subkeys of its own.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// data null: only the type and the size. A string is returned as stored, terminator included.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize);
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD dataSize);
// The name and, for the string types, the data are ANSI text (code page 1252), stored widened.
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD dataSize);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);
// The name of the subkey at index (0, 1, ...) in the order the store keeps them (case-blind;
// the classes root lists each name of both copies once). *nameSize: the buffer's size in
// characters on entry, the name's length without terminator on success. ERROR_NO_MORE_ITEMS
// past the last subkey, ERROR_MORE_DATA (with the size needed, terminator included) when the
// name and its terminator do not fit. No class names or write times are kept: a class buffer
// receives empty text.
struct FILETIME;
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved,
                      LPWSTR keyClass, LPDWORD keyClassSize, FILETIME* lastWriteTime);
// Changes are on disk already: succeeds for every open key.
LSTATUS RegFlushKey(HKEY key);
