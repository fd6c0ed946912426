/*
 * Maps each hive to the name that heads its key paths and names its file.
 */
#include "registry/Hive.h"

namespace QX::Registry
{

std::string_view hiveName(Hive hive)
{
    switch (hive)
    {
    case Hive::LocalMachine:
        return "HKEY_LOCAL_MACHINE";
    case Hive::CurrentUser:
        return "HKEY_CURRENT_USER";
    }
    return "HKEY_LOCAL_MACHINE";
}

} // namespace QX::Registry
