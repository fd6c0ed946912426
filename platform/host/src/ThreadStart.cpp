/*
 * Starts a host thread, turning the std::system_error thrown when the system refuses into false.
 */
#include "ThreadStart.h"

#include <system_error>

bool startHostThread(std::thread& thread, std::function<void()> body)
{
    try
    {
        thread = std::thread(std::move(body));
    }
    catch (const std::system_error&)
    {
        return false;
    }
    return true;
}
