// A scheduler service library of the test's own, installed as "Avrt.dll" in a folder the test
// names: it counts the tasks joined and left. Built complete, or without
// AvRevertMmThreadCharacteristics (QX_TEST_AVRT_INCOMPLETE).
#include "win/Avrt.h"

#include <atomic>

#define QX_TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
std::atomic<int> g_joins{0};
std::atomic<int> g_leaves{0};
int g_task = 0;
} // namespace

QX_TEST_EXPORT HANDLE AvSetMmThreadCharacteristicsW(LPCWSTR, DWORD* taskIndex)
{
    ++g_joins;
    if (taskIndex)
        *taskIndex = 1;
    return &g_task;
}

QX_TEST_EXPORT BOOL AvSetMmThreadPriority(HANDLE, AVRT_PRIORITY)
{
    return TRUE;
}

#ifndef QX_TEST_AVRT_INCOMPLETE
QX_TEST_EXPORT BOOL AvRevertMmThreadCharacteristics(HANDLE)
{
    ++g_leaves;
    return TRUE;
}
#endif

QX_TEST_EXPORT int QxTestAvrtJoins()
{
    return g_joins.load();
}

QX_TEST_EXPORT int QxTestAvrtLeaves()
{
    return g_leaves.load();
}
