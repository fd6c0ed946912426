// The cost of one operation measured in a child process: its CPU time (user and system, so the
// pages it touches count) and how far its resident memory rose above what it started with.
#pragma once

#include <functional>

namespace qxbench
{
struct tChildCost
{
    bool finished = false; // false: the child died (out of memory, a crash)
    bool result = false;   // what the operation answered
    double cpuSeconds = 0;
    double peakMiB = 0;
};

// Runs prepare (not measured) and then op once in a forked child whose address space is limited
// to limitMiB.
tChildCost measureInChild(const std::function<void()>& prepare, const std::function<bool()>& op,
                          long limitMiB);
} // namespace qxbench
