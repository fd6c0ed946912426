// The fatal-assertion path: every broken contract or internal condition of the user-mode
// libraries ends here. A report shows "Error <file>:<line>" (and a blank line and the text when
// one is given) in a task-modal box captioned with the application name, and ends the process
// with exit code 1.
#pragma once

#include <exception>
#include <memory>

namespace QX::GP
{
// Never returns. text may be null.
[[noreturn]] void reportAssertion(const char* file, int line, const char* text);

namespace Assertion
{
// Thrown by reportAssertion instead of ending the process while the throw switch is on.
class exception : public std::exception
{
public:
    exception(const char* file, int line, const char* text);
    ~exception() override;
    // "Assertion in <file>:<line> <text>" or "Assertion in <file>:<line>"; the text lives in
    // this exception (and its copies), so each exception keeps its own message.
    const char* what() const noexcept override;

    const char* file() const noexcept { return m_pFile; }
    int line() const noexcept { return m_nLine; }
    const char* text() const noexcept { return m_pText; } // null when none was given

private:
    struct tStorage;
    std::shared_ptr<const tStorage> m_pStorage;
    const char* m_pFile = nullptr;
    int m_nLine = 0;
    const char* m_pText = nullptr;
};

// When on, reportAssertion throws Assertion::exception instead of ending the process.
void setThrowSwitch(bool on);
bool throwSwitch();

// Optional hooks called before the box is shown and after it is closed (null = none).
using tHook = void (*)();
void setHooks(tHook beforeBox, tHook afterBox);
} // namespace Assertion
} // namespace QX::GP

// Reports a fatal assertion at this source line when cond is false.
#define QX_GP_ASSERT(cond)                                                                         \
    do                                                                                             \
    {                                                                                              \
        if (!(cond))                                                                               \
            ::QX::GP::reportAssertion(__FILE__, __LINE__, #cond);                                  \
    } while (0)

// Reports a fatal assertion at this source line with a message (may be null).
#define QX_GP_FATAL(text) ::QX::GP::reportAssertion(__FILE__, __LINE__, (text))
