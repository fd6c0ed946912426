#include "TestProgramModule.h"

namespace uiatest
{
namespace
{
// Constructed before main, as a deliverable's module object is.
ProgramModule g_module;
} // namespace

ProgramModule& programModule()
{
    return g_module;
}
} // namespace uiatest
