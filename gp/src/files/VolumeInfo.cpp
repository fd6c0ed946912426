/*
 * Keeps a process-wide list of drive-letter volumes, built from GetLogicalDriveStringsW and
 * GetDriveTypeW, and tells registered watchers when a volume arrives or goes. create initialises
 * the two locks and scans; before it runs and after destroy, every query returns empty or false
 * and watchers cannot be added. setListening hooks a device-notification listener whose volume
 * broadcasts reach onVolumeChange, which rescans on arrival or drops the entry on removal and then
 * calls the matching watchers. The volume list and the watcher list have separate locks, and
 * onVolumeChange takes the volume lock before the watcher lock.
 */
#include "qx/gp/VolumeInfo.h"

#include "qx/gp/DeviceNotification.h"
#include "qx/gp/Log.h"

#include "win/DeviceIoControl.h"
#include "win/Files.h"
#include "win/Handles.h"
#include "win/Volumes.h"

#include <algorithm>
#include <string>

namespace QX::GP
{
namespace
{
const char* const kChannel = "+GP.VolumeInfo.rescanInternal";

// One registration: an empty rootFilter, a zero kindMask and a zero letterFilter each match every
// volume; otherwise the root must be equal, the kind must share a bit with the mask and the letter
// must be equal.
struct tWatcherEntry
{
    VolumeInfo::IWatcher* watcher;
    String rootFilter;
    u8 kindMask;
    u16 letterFilter;
};

// created tells whether both critical sections are initialised; volumes is guarded by volumeLock
// and watchers by watcherLock.
struct tVolumeState
{
    bool created = false;
    CRITICAL_SECTION volumeLock;
    CRITICAL_SECTION watcherLock;
    std::vector<VolumeInfo::tVolume> volumes;
    std::vector<tWatcherEntry> watchers;
};

tVolumeState& state()
{
    static tVolumeState* instance = new tVolumeState; // lives until the process ends
    return *instance;
}

// Holds a critical section for its own lifetime, so every return path leaves it.
class Section
{
public:
    explicit Section(CRITICAL_SECTION& section) : m_section(section)
    {
        EnterCriticalSection(&m_section);
    }
    ~Section() { LeaveCriticalSection(&m_section); }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

private:
    CRITICAL_SECTION& m_section;
};

// Passes the notification window's volume broadcasts on to the list.
class VolumeListener : public DeviceNotificationListener
{
public:
    void onDeviceChange(bool) override {}
    void onDeviceInterfaceChange(bool, const DEV_BROADCAST_DEVICEINTERFACE_W*) override {}
    // Only the first character of the broadcast drive string is passed on.
    void onVolumeChange(bool removed, const char16_t* driveLetter) override
    {
        if (driveLetter && driveLetter[0])
            VolumeInfo::onVolumeChange(removed, driveLetter[0]);
    }
};

VolumeListener g_listener;
bool g_listening = false;

char16_t upper(char16_t c)
{
    // Upper-cases ASCII letters only, so drive letters compare regardless of case.
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// A drive whose medium can be missing is listed only while its medium test succeeds; a volume
// that cannot be opened counts as present.
bool mediumPresent(char16_t letter)
{
    // Opens the volume device "\\.\X:" for the letter; IOCTL_STORAGE_CHECK_VERIFY fails when the
    // drive reports no medium.
    const char16_t device[] = {u'\\', u'\\', u'.', u'\\', letter, u':', 0};
    HANDLE volume = CreateFileW(device, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE)
        return true;
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(volume, IOCTL_STORAGE_CHECK_VERIFY, nullptr, 0, nullptr, 0,
                                    &returned, nullptr);
    CloseHandle(volume);
    return ok != FALSE;
}

// Builds the list without taking the lock (the caller holds it).
void rescanLocked(tVolumeState& s)
{
    // The list is cleared first, so any failed query below leaves it empty.
    s.volumes.clear();
    const DWORD needed = GetLogicalDriveStringsW(0, nullptr);
    if (needed == 0)
        return;
    // The first call gives the needed size and one spare character is added; a second result not
    // below the buffer size means the strings grew in between, and the scan stops with an empty
    // list.
    std::u16string roots(needed + 1, u'\0');
    const DWORD length = GetLogicalDriveStringsW(static_cast<DWORD>(roots.size()), roots.data());
    if (length == 0 || length >= roots.size())
        return;
    roots.resize(length);
    std::size_t start = 0;
    // The result is a run of null-terminated roots such as "C:\" then "D:\"; each is split off at
    // its terminator, and entries shorter than two characters are skipped.
    while (start < roots.size())
    {
        std::size_t end = roots.find(u'\0', start);
        if (end == std::u16string::npos)
            end = roots.size();
        String root(roots.substr(start, end - start));
        start = end + 1;
        if (root.size() < 2)
            continue;
        for (char16_t& c : root)
            c = upper(c);
        const char16_t letter = root[0];
        u8 kind = VolumeInfo::eKind_Other;
        const UINT type = GetDriveTypeW(root.c_str());
        switch (type)
        {
        case DRIVE_REMOVABLE:
            // Removable drives A and B count as floppies; RAM disks and roots reported missing
            // count as fixed.
            kind = (letter == u'A' || letter == u'B') ? VolumeInfo::eKind_Floppy
                                                      : VolumeInfo::eKind_Removable;
            break;
        case DRIVE_FIXED:
            kind = VolumeInfo::eKind_Fixed;
            break;
        case DRIVE_REMOTE:
            kind = VolumeInfo::eKind_Remote;
            break;
        case DRIVE_CDROM:
            kind = VolumeInfo::eKind_CDROM;
            break;
        case DRIVE_RAMDISK:
            kind = VolumeInfo::eKind_Fixed;
            break;
        case DRIVE_NO_ROOT_DIR:
            log(kChannel, u"DriveType DRIVE_NO_ROOT_DIR detected!?!");
            kind = VolumeInfo::eKind_Fixed;
            break;
        default:
        {
            const std::string text = "unknown DriveType: " + std::to_string(type);
            log(kChannel, String::fromAscii(text.c_str()));
            kind = VolumeInfo::eKind_Other;
            break;
        }
        }
        // Floppy, fixed and remote drives are always listed; removable, CD-ROM and other drives
        // only when mediumPresent agrees. The stored root is the first two characters, as "C:".
        const bool listed = kind == VolumeInfo::eKind_Floppy || kind == VolumeInfo::eKind_Fixed ||
                            kind == VolumeInfo::eKind_Remote || mediumPresent(letter);
        if (listed)
            s.volumes.push_back(VolumeInfo::tVolume{root.substr(0, 2), kind, letter});
    }
}
} // namespace

void VolumeInfo::create()
{
    tVolumeState& s = state();
    // Repeated calls do nothing after the first.
    if (s.created)
        return;
    InitializeCriticalSection(&s.volumeLock);
    InitializeCriticalSection(&s.watcherLock);
    s.created = true;
    rescanInternal();
}

void VolumeInfo::setListening(bool listening)
{
    // The listener is added or removed only when the setting changes, so it is never registered
    // twice.
    if (listening == g_listening)
        return;
    if (listening)
        DeviceNotificationHelper::addListener(&g_listener);
    else
        DeviceNotificationHelper::removeListener(&g_listener);
    g_listening = listening;
}

void VolumeInfo::destroy()
{
    // Listening stops first, even if the state was never created.
    setListening(false);
    tVolumeState& s = state();
    if (!s.created)
        return;
    {
        Section volumes(s.volumeLock);
        s.volumes.clear();
    }
    {
        Section watchers(s.watcherLock);
        s.watchers.clear();
    }
    // Both lists are emptied under their own locks before the sections are deleted.
    DeleteCriticalSection(&s.volumeLock);
    DeleteCriticalSection(&s.watcherLock);
    s.created = false;
}

bool VolumeInfo::isCreated()
{
    return state().created;
}

void VolumeInfo::rescanInternal()
{
    tVolumeState& s = state();
    if (!s.created)
        return;
    Section guard(s.volumeLock);
    rescanLocked(s);
}

std::vector<VolumeInfo::tVolume> VolumeInfo::getVolumes()
{
    tVolumeState& s = state();
    if (!s.created)
        return {};
    Section guard(s.volumeLock);
    return s.volumes;
}

bool VolumeInfo::hasDriveLetter(char16_t letter)
{
    tVolumeState& s = state();
    if (!s.created)
        return false;
    // Stored letters are upper case, so u'c' finds "C:".
    letter = upper(letter);
    Section guard(s.volumeLock);
    return std::any_of(s.volumes.begin(), s.volumes.end(),
                       [letter](const tVolume& v) { return v.driveLetter == letter; });
}

void VolumeInfo::addWatcher(IWatcher* watcher, const String& rootFilter, u8 kindMask,
                            u16 letterFilter)
{
    tVolumeState& s = state();
    if (!s.created || !watcher)
        return;
    Section guard(s.watcherLock);
    s.watchers.push_back(tWatcherEntry{watcher, rootFilter, kindMask, letterFilter});
}

void VolumeInfo::removeWatcher(IWatcher* watcher)
{
    tVolumeState& s = state();
    if (!s.created)
        return;
    Section guard(s.watcherLock);
    // Every entry of that watcher is removed, whatever its filters.
    s.watchers.erase(std::remove_if(s.watchers.begin(), s.watchers.end(),
                                    [watcher](const tWatcherEntry& e)
                                    { return e.watcher == watcher; }),
                     s.watchers.end());
}

void VolumeInfo::onVolumeChange(bool removed, u16 driveLetter)
{
    tVolumeState& s = state();
    if (!s.created)
        return;
    driveLetter = upper(static_cast<char16_t>(driveLetter));
    const String root{static_cast<char16_t>(driveLetter), u':'};
    Section volumes(s.volumeLock);
    // An arrival rescans every drive before the lookup, so a newly listed volume is found; a
    // removal only looks up the existing entry, and a letter never listed notifies nobody.
    if (!removed)
        rescanLocked(s);
    auto found = std::find_if(s.volumes.begin(), s.volumes.end(),
                              [&root](const tVolume& v) { return v.root == root; });
    if (found == s.volumes.end())
        return;
    // The volume is copied before the erase so the callbacks still get its data.
    const tVolume volume = *found;
    if (removed)
        s.volumes.erase(found);
    std::vector<tWatcherEntry> watchers;
    {
        Section guard(s.watcherLock);
        // The copy lets callbacks run without the watcher lock, though the volume lock stays held
        // throughout.
        watchers = s.watchers;
    }
    // Watchers are called newest first; one added with rootFilter "E:" and zero mask and letter
    // filter hears only about E:.
    for (auto it = watchers.rbegin(); it != watchers.rend(); ++it)
    {
        if ((it->rootFilter.empty() || it->rootFilter == volume.root) &&
            (it->kindMask == 0 || (it->kindMask & volume.kind)) &&
            (it->letterFilter == 0 || it->letterFilter == volume.driveLetter))
            it->watcher->onVolumeChanged(removed, volume);
    }
}
} // namespace QX::GP
