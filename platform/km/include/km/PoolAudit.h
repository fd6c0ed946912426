// Looking into the pool from tests and hosts: what each tag holds, and failures on demand.
#pragma once

#include <km/nt/Types.h>

#include <cstdint>
#include <map>
#include <string>

namespace km
{

// The tag value whose bytes in memory read as the four characters given ("QXKC").
constexpr ULONG makePoolTag(const char (&text)[5])
{
    return static_cast<ULONG>(static_cast<uint8_t>(text[0])) |
           static_cast<ULONG>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<ULONG>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<ULONG>(static_cast<uint8_t>(text[3])) << 24;
}
std::string poolTagName(ULONG tag);

struct PoolUsage
{
    uint64_t blocks = 0; // outstanding allocations
    uint64_t bytes = 0;  // outstanding bytes
    uint64_t total = 0;  // allocations ever made, freed or not
    uint64_t failed = 0; // allocations refused
};

PoolUsage poolUsage(ULONG tag);
// Every tag that still holds memory.
std::map<ULONG, PoolUsage> outstandingPool();
// One line per tag that still holds memory; empty when all is returned.
std::string describeOutstandingPool();

// From now on, after skip further allocations charged to tag (0: any tag) succeed, the next
// count of them fail. Replaces any earlier plan.
void failPoolAllocations(ULONG tag, uint32_t skip, uint32_t count);
void clearPoolFailures();

} // namespace km
