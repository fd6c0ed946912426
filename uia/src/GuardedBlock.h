// The guard the layer puts around its blocks (the module's run, a timer pass, an event to a
// window's owner): an exception leaving the block is first shown to the foundation's exception
// filter, which may take the crash report; the filter passes every exception on, so it goes on
// out of the block and, when nothing above handles it, ends the program as unhandled.
#pragma once

#include "qx/gp/ExceptionFilter.h"

#include <type_traits>
#include <utility>

namespace QX::UIA::DETAIL
{
// The code that a language exception is raised with.
constexpr DWORD kLanguageExceptionCode = 0xE06D7363u;

// Runs the block; an exception that the filter would have handled ends the block with a
// value-initialised result (the handler does nothing).
template <typename F> auto runGuarded(F&& block) -> decltype(block())
{
    try
    {
        return std::forward<F>(block)();
    }
    catch (...)
    {
        EXCEPTION_RECORD record{};
        record.ExceptionCode = kLanguageExceptionCode;
        EXCEPTION_POINTERS pointers{&record, nullptr};
        if (QX::GP::unhandledExceptionFilter(&pointers) != EXCEPTION_EXECUTE_HANDLER)
            throw;
        if constexpr (!std::is_void_v<decltype(block())>)
            return decltype(block()){};
    }
}
} // namespace QX::UIA::DETAIL
