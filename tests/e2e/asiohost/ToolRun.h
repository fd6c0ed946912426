// One run of a tool's real program, as a user runs it from a terminal: what it wrote to standard
// output and standard error apart, and its exit status.
#pragma once

#include <string>
#include <vector>

namespace asiohoste2e
{
struct tToolRun
{
    int exitStatus = -1; // 128 + the signal that ended it
    std::string out;
    std::string err;
    bool ended = true; // false: killed after the guard ran out
};

// Runs program with arguments in folder (its current folder), its input at its end at once, the
// registry and runtime folders folder/registry and folder/run and the headless display, unless
// environment ("NAME=value", or "NAME" for none) says otherwise. A program that has not ended after
// a minute is killed: a guard against one that hangs instead of answering, never a measure of
// speed.
tToolRun runTool(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& folder, const std::vector<std::string>& environment = {});
} // namespace asiohoste2e
