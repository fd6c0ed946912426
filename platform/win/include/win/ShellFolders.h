// The special folders of the user and of the system (SHGetFolderPathW).
//
// The user's folders come from the XDG user folders: the variable XDG_<NAME>_DIR when set, else
// the entry in $XDG_CONFIG_HOME/user-dirs.dirs (~/.config when unset), else the usual folder
// under the home folder. The paths are Win32 paths through the drive table (win/Volumes.h).
//
//   CSIDL_PERSONAL          XDG_DOCUMENTS_DIR    ~/Documents
//   CSIDL_MYMUSIC           XDG_MUSIC_DIR        ~/Music
//   CSIDL_MYPICTURES        XDG_PICTURES_DIR     ~/Pictures
//   CSIDL_COMMON_DOCUMENTS  XDG_PUBLICSHARE_DIR  ~/Public
//   CSIDL_PROFILE           the home folder ($HOME, else the account's)
//   CSIDL_PROGRAM_FILES     /opt
//   CSIDL_PROGRAM_FILES_COMMON  /opt/Common Files
#pragma once

#include "win/HResult.h"
#include "win/Types.h"

#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYMUSIC 0x000D
#define CSIDL_PROGRAM_FILES 0x0026
#define CSIDL_MYPICTURES 0x0027
#define CSIDL_PROFILE 0x0028
#define CSIDL_PROGRAM_FILES_COMMON 0x002B
#define CSIDL_COMMON_DOCUMENTS 0x002E
#define CSIDL_FLAG_CREATE 0x8000

#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// path receives at most MAX_PATH characters with the terminator, without a trailing "\".
// CSIDL_FLAG_CREATE creates the folder when it is missing. E_INVALIDARG for an unknown folder;
// E_FAIL when the folder cannot be named (no home folder, no drive holds it, too long).
HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
