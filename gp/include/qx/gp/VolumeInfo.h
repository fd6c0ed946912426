// The list of mounted volumes, kept current from volume arrival and removal broadcasts, and the
// watchers told of each change.
#pragma once

#include "qx/gp/String.h"
#include "qx/gp/Types.h"

#include <vector>

namespace QX::GP
{
class VolumeInfo
{
public:
    enum eKind : u8
    {
        eKind_Other = 0,
        eKind_Fixed = 1, // fixed, RAM disk or no root directory
        eKind_CDROM = 2,
        eKind_Floppy = 4, // removable A: or B:
        eKind_Removable = 8,
        eKind_Remote = 16,
    };

    struct tVolume
    {
        String root; // the drive part, such as "C:"
        u8 kind = 0;
        u16 driveLetter = 0;
    };

    // Told of every volume change that passes its filters.
    class IWatcher
    {
    public:
        virtual ~IWatcher() = default;
        virtual void onVolumeChanged(bool removed, const tVolume& volume) = 0;
    };

    // The library's start-up: creates the locks and builds the list. exit clears both lists and
    // deletes the locks. Both may be called again.
    static void create();
    static void destroy();
    static bool isCreated();
    // Follows the volume broadcasts of the library's device-notification window (or stops).
    static void setListening(bool listening);

    // Rebuilds the list from the logical drives.
    static void rescanInternal();

    static std::vector<tVolume> getVolumes();
    // Whether the drive letter (either case) names a listed volume.
    static bool hasDriveLetter(char16_t letter);

    // Filters: an empty root, a kind mask of 0 and a letter of 0 let every volume pass.
    static void addWatcher(IWatcher* watcher, const String& rootFilter, u8 kindMask,
                           u16 letterFilter);
    static void removeWatcher(IWatcher* watcher);

    // A volume of that drive letter arrived or was removed: the list follows, then the watchers
    // are told (the last registered first).
    static void onVolumeChange(bool removed, u16 driveLetter);
};
} // namespace QX::GP
