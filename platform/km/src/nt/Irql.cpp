#include "../Internal.h"

#include <cstdio>

namespace km::detail
{
namespace
{
thread_local KIRQL t_irql = PASSIVE_LEVEL;
thread_local int t_spinLocks = 0;
thread_local int t_waitLocks = 0;
} // namespace

KIRQL currentIrql()
{
    return t_irql;
}

void setCurrentIrql(KIRQL irql)
{
    t_irql = irql;
}

int& spinLocksHeld()
{
    return t_spinLocks;
}

int& waitLocksHeld()
{
    return t_waitLocks;
}

std::string irqlContext()
{
    if (t_spinLocks > 0)
    {
        return "while holding a spin lock";
    }
    if (t_irql >= DISPATCH_LEVEL)
    {
        return "at DISPATCH_LEVEL (in a DPC, a timer or a completion)";
    }
    return "at IRQL " + std::to_string(t_irql);
}

bool checkIrqlAtMost(KIRQL maximum, const char* routine)
{
    if (t_irql <= maximum)
    {
        return true;
    }
    bugCheck(IRQL_NOT_LESS_OR_EQUAL, std::string(routine) + " called " + irqlContext() +
                                         " (allowed up to IRQL " + std::to_string(maximum) + ")");
    return false;
}

} // namespace km::detail

using namespace km::detail;

KIRQL KeGetCurrentIrql()
{
    return currentIrql();
}

VOID KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql)
{
    KIRQL current = currentIrql();
    if (newIrql < current)
    {
        bugCheck(km::IRQL_NOT_GREATER_OR_EQUAL, "KeRaiseIrql to a lower level");
        *oldIrql = current;
        return;
    }
    *oldIrql = current;
    setCurrentIrql(newIrql);
}

VOID KeLowerIrql(KIRQL newIrql)
{
    if (newIrql > currentIrql())
    {
        bugCheck(km::IRQL_NOT_LESS_OR_EQUAL, "KeLowerIrql to a higher level");
        return;
    }
    setCurrentIrql(newIrql);
}

KIRQL KeRaiseIrqlToDpcLevel()
{
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    return old;
}
