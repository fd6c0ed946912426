/*
 * Closes the descriptor it holds when reset replaces it with another.
 */
#include "devsock/UniqueFd.h"

#include <unistd.h>

namespace devsock
{
void UniqueFd::reset(int fd)
{
    if (m_fd >= 0 && m_fd != fd)
        ::close(m_fd);
    m_fd = fd;
}
} // namespace devsock
