// The user's default language, taken from the process's locale environment (LC_ALL,
// LC_MESSAGES, LANG); English when none names a language.
#pragma once

#include "win/Types.h"

#define LANG_NEUTRAL 0x00
#define LANG_GERMAN 0x07
#define LANG_ENGLISH 0x09
#define LANG_SPANISH 0x0a
#define LANG_FRENCH 0x0c
#define LANG_ITALIAN 0x10
#define LANG_JAPANESE 0x11

#define SUBLANG_DEFAULT 0x01

#define MAKELANGID(primary, sub) ((WORD)((((WORD)(sub)) << 10) | (WORD)(primary)))
#define PRIMARYLANGID(lang) ((WORD)(lang)&0x3ff)
#define SUBLANGID(lang) ((WORD)(lang) >> 10)

LANGID GetUserDefaultLangID();
