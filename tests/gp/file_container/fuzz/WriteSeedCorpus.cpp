// Writes the seed corpus of the container reader: run by hand after the format's writer changes,
// as write_container_seed_corpus <folder>.
#include "../ContainerWriter.h"

#include <fstream>
#include <string>

using namespace QXTest;

namespace
{
// Builds sample containers with the test writer and saves each as a seed file in the folder named
// on the command line. The samples cover a plain table, a metadata block with a mapping, large
// entries with a named block, a container carried inside an item, a two-part block, and several
// items sharing one name. Each save truncates any older file of the same name.
void save(const std::string& folder, const std::string& name, const Bytes& bytes)
{
    std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}
} // namespace

int main(int argc, char** argv)
{
    // Exits with status 2 unless exactly one folder argument is given.
    if (argc != 2)
        return 2;
    const std::string folder = argv[1];

    tToc plain;
    plain.items = {item(u"a", 1, "alpha"), item(u"b", 2, "bravo")};
    save(folder, "plain-toc.bin", containerBytes({}, {plain}));

    tToc mapped;
    mapped.withMapping = true;
    mapped.items = {item(u"a", 7, "seven"), item(u"c", 1, "one"), item(u"b", 4, "four")};
    save(folder, "mtd-and-mapping.bin", containerBytes({tMtdBlock{}}, {mapped, plain}));

    tToc large;
    large.largeEntries = true;
    large.items = {item(u"a", 1, "large entry")};
    tMtdBlock named;
    named.type = 1;
    named.name = u"seed";
    named.skip = 16;
    save(folder, "large-entries.bin", containerBytes({named, tMtdBlock{}}, {large}));

    tToc inner;
    inner.withMapping = true;
    inner.items = {item(u"b", 1, "inner one"), item(u"x", 2, "inner two")};
    tToc outer;
    // Item n carries a whole container's bytes as its payload, so the reader meets a container
    // inside a container.
    outer.items = {item(u"a", 0, "outer"), item(u"n", 1, containerBytes({}, {inner}))};
    save(folder, "nested.bin", containerBytes({}, {outer}));

    tMtdBlock twoParts;
    twoParts.partCount = 2;
    save(folder, "two-parts.bin", containerBytes({twoParts}, {mapped}));

    tToc versions;
    // Three items share name a and differ only in the last argument, written in the order 1, 3, 2,
    // and the table is given twice.
    versions.items = {item(u"a", 1, "v1", 1), item(u"a", 1, "v3", 3), item(u"a", 1, "v2", 2)};
    save(folder, "versions.bin", containerBytes({}, {versions, versions}));
    return 0;
}
