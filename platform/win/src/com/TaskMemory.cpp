#include "win/ComMemory.h"

#include <cstdlib>

LPVOID CoTaskMemAlloc(SIZE_T size)
{
    // A block of no bytes is still a block the receiver frees.
    return std::malloc(size == 0 ? 1 : size);
}

void CoTaskMemFree(LPVOID memory)
{
    std::free(memory);
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* text)
{
    if (!text)
        return E_INVALIDARG;
    constexpr int kCharacters = 39; // braces, 32 digits, 4 hyphens and the terminator
    *text = static_cast<LPOLESTR>(CoTaskMemAlloc(kCharacters * sizeof(OLECHAR)));
    if (!*text)
        return E_OUTOFMEMORY;
    StringFromGUID2(rclsid, *text, kCharacters);
    return S_OK;
}
