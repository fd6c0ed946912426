/*
 * Keeps per-thread COM and OLE initialisation counts and creates no apartment. The first
 * initialisation on a thread returns S_OK and nested ones return S_FALSE; uninitialising never
 * takes a count below zero.
 */
#include "win/ComInit.h"

namespace
{
thread_local int t_comCount = 0;
thread_local int t_oleCount = 0;
} // namespace

namespace qxwin
{
int comInitCount()
{
    return t_comCount;
}

int oleInitCount()
{
    return t_oleCount;
}
} // namespace qxwin

HRESULT CoInitialize(LPVOID reserved)
{
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit)
{
    if (reserved)
        return E_INVALIDARG;
    // The threading mode is ignored. The first call takes the count from 0 to 1 and returns S_OK;
    // the second returns S_FALSE.
    return t_comCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (t_comCount > 0)
        --t_comCount;
}

HRESULT OleInitialize(LPVOID reserved)
{
    const HRESULT com = CoInitialize(reserved);
    if (FAILED(com))
        return com;
    const bool first = t_oleCount++ == 0;
    // S_OK only when this is both the thread's first OLE and first COM initialisation.
    return first && com == S_OK ? S_OK : S_FALSE;
}

void OleUninitialize()
{
    if (t_oleCount > 0)
    {
        --t_oleCount;
        // The COM count is released only when an OLE count was taken.
        CoUninitialize();
    }
}
