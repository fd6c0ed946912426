// The three preferences: where they live, how each value type reads, what a write leaves in the
// registry, and the defaults when a key cannot be opened.
#include "cplapp/ControlPanelSettings.h"

#include "PrivateRegistryFolder.h"

#include "qx/gp/Init.h"

#include "registry/Store.h"

#include "win/DebugOutput.h"
#include "win/Volumes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace
{
using QX::Registry::Hive;
using QX::Registry::Store;
using QX::Registry::Value;
using QX::Registry::ValueType;

// The per-user Run key, where the autostart entry is a value named after the title.
const std::u16string kRunKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The program's own key, holding the StartMinimized and ShowTooltips values.
const std::u16string kProgramKey = u"Software\\Mirolan\\Kelvane Audio 2 Control Panel";
// Passed as the application name at init, and the name of the autostart value the tests look for
// under the Run key.
const std::u16string kTitle = u"Mirolan Kelvane Audio 2 Control Panel";

class SettingsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QX::GP::init(0x51584350u, kTitle.c_str(), QX::GP::kVersion, 0x000F0001));
        // Every debug line is captured for takeLogged; the sink it replaces is kept so TearDown
        // can put it back.
        m_previousSink = qxwin::setDebugOutputSink([this](std::u16string_view text)
                                                   { m_logged.emplace_back(text); });
    }
    void TearDown() override
    {
        qxwin::setDebugOutputSink(m_previousSink);
        // This also runs when an assertion ends a test between stopWriting and restoreWriting, so
        // the hive does not stay locked.
        restoreWriting();
        QX::GP::exit();
    }

    // The lines logged since the last call, each without its channel.
    std::vector<std::u16string> takeLogged()
    {
        std::vector<std::u16string> lines;
        // Every logged line is expected to begin with this channel prefix, which takeLogged
        // strips.
        const std::u16string channel = u"QXCP.Preferences: ";
        for (const std::u16string& line : m_logged)
        {
            EXPECT_EQ(line.substr(0, channel.size()), channel);
            // substr throws when its start is past the end, so min keeps a line shorter than the
            // channel from throwing; that line has already failed the check above and comes back
            // empty.
            lines.push_back(line.substr(std::min(channel.size(), line.size())));
        }
        // Clearing makes the next call return only lines logged after this one.
        m_logged.clear();
        return lines;
    }

    // A Store of its own on the fixture's private registry folder, apart from any
    // ControlPanelSettings, so it sees the registry as another reader would.
    Store store() const { return Store(m_registry.path()); }

    void put(const std::u16string& key, const std::u16string& name, const Value& value)
    {
        // The key is made first, because setValue needs it; an ASSERT in a void helper only leaves
        // the helper, so the calling test goes on.
        ASSERT_TRUE(store().createKey(Hive::CurrentUser, key).ok());
        ASSERT_TRUE(store().setValue(Hive::CurrentUser, key, name, value).ok());
    }
    std::optional<Value> get(const std::u16string& key, const std::u16string& name) const
    {
        auto value = store().getValue(Hive::CurrentUser, key, name);
        // A missing value and a failed read both come back as nullopt.
        return value.ok() ? std::optional<Value>(value.value()) : std::nullopt;
    }

    // No key can be made or value written while the user's hive cannot be locked; reads go on.
    void stopWriting()
    {
        // Any lock file is removed and a directory of the same name takes its place, so the hive's
        // lock cannot be taken until restoreWriting.
        const auto lock = m_registry.path() / "HKEY_CURRENT_USER.reg.lock";
        std::filesystem::remove(lock);
        std::filesystem::create_directory(lock);
    }
    void restoreWriting()
    {
        const auto lock = m_registry.path() / "HKEY_CURRENT_USER.reg.lock";
        // Only a directory is removed, so a real lock file is left alone.
        if (std::filesystem::is_directory(lock))
            std::filesystem::remove(lock);
    }

    static std::u16string programPath()
    {
        // The running test binary's path in Windows form, which is what the autostart entry is
        // expected to hold.
        return qxwin::windowsPath(std::filesystem::read_symlink("/proc/self/exe").string());
    }

    qxtest::PrivateRegistryFolder m_registry{"cpl-settings"};
    qxwin::DebugOutputSink m_previousSink;
    std::vector<std::u16string> m_logged;
};

// Wraps bytes as a Binary value, for cases where the right bytes arrive under the wrong type.
Value binary(std::initializer_list<std::uint8_t> bytes)
{
    return Value(ValueType::Binary, std::vector<std::uint8_t>(bytes));
}

TEST_F(SettingsTest, AnEmptyRegistryGivesTheDefaultsAndGetsBothKeys)
{
    // The default constructor finds the program path itself; the next test shows it equals
    // programPath().
    ControlPanelSettings settings;
    EXPECT_TRUE(settings.isValid());
    // Defaults: autostart off, start minimized off, tooltips on.
    EXPECT_FALSE(settings.isAutoStartEnabled());
    EXPECT_FALSE(settings.getStartMinimized());
    EXPECT_TRUE(settings.getShowTooltips());
    // Construction makes both keys even when the registry is empty.
    EXPECT_TRUE(store().openKey(Hive::CurrentUser, kRunKey).ok());
    EXPECT_TRUE(store().openKey(Hive::CurrentUser, kProgramKey).ok());
    // Reading writes nothing.
    EXPECT_FALSE(get(kProgramKey, u"StartMinimized"));
    EXPECT_FALSE(get(kProgramKey, u"ShowTooltips"));
}

TEST_F(SettingsTest, AutostartWritesTheQuotedProgramPathAndRemovesIt)
{
    ControlPanelSettings settings;
    settings.setAutoStart(true);
    const std::optional<Value> value = get(kRunKey, kTitle);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type(), ValueType::String);
    // The path is written in quotes as a String value; for C:\a b\p.exe the data is "C:\a b\p.exe"
    // including both quote marks.
    EXPECT_EQ(value->toString(), u"\"" + programPath() + u"\"");
    EXPECT_TRUE(settings.isAutoStartEnabled());

    settings.setAutoStart(false);
    EXPECT_FALSE(get(kRunKey, kTitle));
    EXPECT_FALSE(settings.isAutoStartEnabled());
    // Removing what is not there changes nothing.
    settings.setAutoStart(false);
    EXPECT_FALSE(settings.isAutoStartEnabled());
}

// Only the value's name matters: any type and any data under the title counts as enabled.
TEST_F(SettingsTest, TheAutostartCheckFollowsThePresenceOfTheValueWhateverItsData)
{
    const struct
    {
        const char* name;
        Value value;
    } cases[] = {
        {"another program", Value::fromString(u"\"C:\\Other\\other.exe\"")},
        {"empty text", Value::fromString(u"")},
        {"unquoted path", Value::fromString(u"C:\\Program Files\\qorx4cpl.exe")},
        {"a number", Value::fromDword(0)},
        {"expandable text", Value::fromExpandString(u"%ProgramFiles%\\qorx4cpl.exe")},
    };
    for (const auto& entry : cases)
    {
        put(kRunKey, kTitle, entry.value);
        // The object is made while the value is present.
        ControlPanelSettings settings;
        EXPECT_TRUE(settings.isAutoStartEnabled()) << entry.name;
        // Another program's entry of another name is not ours.
        ASSERT_TRUE(store().deleteValue(Hive::CurrentUser, kRunKey, kTitle).ok());
        put(kRunKey, u"Other Program", entry.value);
        // The same object now answers false, though it was built while the value was there, so
        // isAutoStartEnabled reads the Run key on every call rather than keeping what it saw at
        // construction.
        EXPECT_FALSE(settings.isAutoStartEnabled()) << entry.name;
        ASSERT_TRUE(store().deleteValue(Hive::CurrentUser, kRunKey, u"Other Program").ok());
    }
}

// A value overrides its default only as a Dword of exactly four bytes; any nonzero Dword is true,
// so 2 reads as true. A String, Binary or other type, or a Dword of two or five bytes, leaves the
// default, even when its bytes spell 1 or 0.
TEST_F(SettingsTest, OnlyAFourByteDwordOverridesADefault)
{
    const struct
    {
        const char* name;
        std::u16string valueName;
        Value value;
        bool startMinimized;
        bool showTooltips;
    } cases[] = {
        {"minimized 1", u"StartMinimized", Value::fromDword(1), true, true},
        {"minimized 0", u"StartMinimized", Value::fromDword(0), false, true},
        {"minimized 2", u"StartMinimized", Value::fromDword(2), true, true},
        {"minimized as text", u"StartMinimized", Value::fromString(u"1"), false, true},
        {"minimized as binary", u"StartMinimized", binary({1, 0, 0, 0}), false, true},
        {"minimized as short dword", u"StartMinimized", Value(ValueType::Dword, {1, 0}), false,
         true},
        {"tooltips 0", u"ShowTooltips", Value::fromDword(0), false, false},
        {"tooltips 1", u"ShowTooltips", Value::fromDword(1), false, true},
        {"tooltips as text", u"ShowTooltips", Value::fromString(u"0"), false, true},
        {"tooltips as binary", u"ShowTooltips", binary({0, 0, 0, 0}), false, true},
        {"tooltips as 8-byte number", u"ShowTooltips",
         Value(static_cast<ValueType>(11), {0, 0, 0, 0, 0, 0, 0, 0}), false, true},
        {"tooltips as long dword", u"ShowTooltips", Value(ValueType::Dword, {0, 0, 0, 0, 0}), false,
         true},
    };
    for (const auto& entry : cases)
    {
        // Each case writes one value, reads it through a new object and then deletes it, so every
        // case starts from the defaults.
        put(kProgramKey, entry.valueName, entry.value);
        ControlPanelSettings settings;
        EXPECT_EQ(settings.getStartMinimized(), entry.startMinimized) << entry.name;
        // Both getters are checked, so a value under one name is seen not to change the other
        // preference.
        EXPECT_EQ(settings.getShowTooltips(), entry.showTooltips) << entry.name;
        ASSERT_TRUE(store().deleteValue(Hive::CurrentUser, kProgramKey, entry.valueName).ok());
    }
}

TEST_F(SettingsTest, EachWriteReachesTheRegistryAtOnceAsADword)
{
    // One object makes all four writes; each write flips a preference from its previous state, so
    // every write changes what the registry holds.
    ControlPanelSettings settings;
    const struct
    {
        const char* name;
        void (ControlPanelSettings::*set)(bool);
        std::u16string valueName;
        bool value;
    } writes[] = {
        {"minimized on", &ControlPanelSettings::setStartMinimized, u"StartMinimized", true},
        {"tooltips off", &ControlPanelSettings::setShowTooltips, u"ShowTooltips", false},
        {"minimized off", &ControlPanelSettings::setStartMinimized, u"StartMinimized", false},
        {"tooltips on", &ControlPanelSettings::setShowTooltips, u"ShowTooltips", true},
    };
    for (const auto& write : writes)
    {
        (settings.*write.set)(write.value);
        // Another reader of the registry sees it before this object does anything else.
        EXPECT_EQ(get(kProgramKey, write.valueName), Value::fromDword(write.value ? 1 : 0))
            << write.name;
        // A new object reads the registry, so the Dword 1 or 0 just written is shown to read back
        // as the same preference.
        ControlPanelSettings other;
        EXPECT_EQ(write.valueName == u"StartMinimized" ? other.getStartMinimized()
                                                       : other.getShowTooltips(),
                  write.value)
            << write.name;
    }
}

// With writing stopped, the constructor cannot make a missing key but still opens one that exists;
// each key that does not open makes the object invalid and logs one line, the Run key's first.
TEST_F(SettingsTest, AKeyThatCannotOpenLeavesTheOtherKeysPreferencesAsStored)
{
    const struct
    {
        const char* name;
        bool runKeyExists;
        bool programKeyExists;
        std::vector<std::u16string> openFailures;
    } cases[] = {
        {"no Run key", false, true, {u"The key \"" + kRunKey + u"\" could not be opened"}},
        {"no program key", true, false, {u"The key \"" + kProgramKey + u"\" could not be opened"}},
        {"neither key",
         false,
         false,
         {u"The key \"" + kRunKey + u"\" could not be opened",
          u"The key \"" + kProgramKey + u"\" could not be opened"}},
    };
    for (const auto& entry : cases)
    {
        // The first case may find no "Software" key at all, so a failing deleteTree is accepted
        // when the key cannot be opened either.
        ASSERT_TRUE(store().deleteTree(Hive::CurrentUser, u"Software").ok() ||
                    !store().openKey(Hive::CurrentUser, u"Software").ok());
        // Each stored value differs from its default.
        if (entry.runKeyExists)
            put(kRunKey, kTitle, Value::fromString(u"\"C:\\qorx4cpl.exe\""));
        if (entry.programKeyExists)
        {
            put(kProgramKey, u"StartMinimized", Value::fromDword(1));
            put(kProgramKey, u"ShowTooltips", Value::fromDword(0));
        }
        // Lines from the puts are dropped, so only the constructor's lines are counted.
        takeLogged();
        // Writing stops only after the keys are set up, so the constructor meets exactly the keys
        // the case wants.
        stopWriting();
        ControlPanelSettings settings(programPath());
        EXPECT_FALSE(settings.isValid()) << entry.name;
        const std::vector<std::u16string> logged = takeLogged();
        ASSERT_EQ(logged.size(), entry.openFailures.size()) << entry.name;
        for (std::size_t i = 0; i < logged.size(); ++i)
            EXPECT_EQ(logged[i].substr(0, entry.openFailures[i].size()), entry.openFailures[i])
                << entry.name;

        // The key that opened answers with what it holds, the other with the defaults; each
        // toggle the program would make changes nothing and is logged, whichever key it needs.
        for (int round = 0; round < 2; ++round)
        {
            // Stored values are the opposite of the defaults: an existing Run key gives autostart
            // true, an existing program key gives minimized true and tooltips false; a key that
            // did not open gives false, false, true.
            EXPECT_EQ(settings.isAutoStartEnabled(), entry.runKeyExists) << entry.name;
            EXPECT_EQ(settings.getStartMinimized(), entry.programKeyExists) << entry.name;
            EXPECT_EQ(settings.getShowTooltips(), !entry.programKeyExists) << entry.name;
            if (round == 0)
            {
                // Each setter is given the opposite of what its getter answers, so every call
                // would change something if it were written.
                settings.setAutoStart(!settings.isAutoStartEnabled());
                settings.setStartMinimized(!settings.getStartMinimized());
                settings.setShowTooltips(!settings.getShowTooltips());
                // Exactly one line per setter, whether or not its key opened.
                EXPECT_EQ(takeLogged().size(), 3u) << entry.name;
            }
        }
        // Once writing is back, the registry shows that none of the failed setters wrote anything
        // and that no key was made.
        restoreWriting();
        EXPECT_EQ(get(kRunKey, kTitle).has_value(), entry.runKeyExists) << entry.name;
        EXPECT_EQ(store().openKey(Hive::CurrentUser, kProgramKey).ok(), entry.programKeyExists)
            << entry.name;
    }
}

TEST_F(SettingsTest, AWriteTheRegistryRefusesIsLoggedAndTheStoredPreferenceStays)
{
    const struct
    {
        const char* name;
        bool stored; // what the registry holds before the write, read through the getter
        bool (ControlPanelSettings::*get)();
        void (ControlPanelSettings::*set)(bool);
        std::u16string message;
    } writes[] = {
        {"minimized on", false, &ControlPanelSettings::getStartMinimized,
         &ControlPanelSettings::setStartMinimized,
         u"The preference \"StartMinimized\" could not be saved.\n"},
        {"minimized off", true, &ControlPanelSettings::getStartMinimized,
         &ControlPanelSettings::setStartMinimized,
         u"The preference \"StartMinimized\" could not be saved.\n"},
        {"tooltips off", true, &ControlPanelSettings::getShowTooltips,
         &ControlPanelSettings::setShowTooltips,
         u"The preference \"ShowTooltips\" could not be saved.\n"},
        {"tooltips on", false, &ControlPanelSettings::getShowTooltips,
         &ControlPanelSettings::setShowTooltips,
         u"The preference \"ShowTooltips\" could not be saved.\n"},
        {"autostart on", false, &ControlPanelSettings::isAutoStartEnabled,
         &ControlPanelSettings::setAutoStart,
         u"The autostart entry \"" + kTitle + u"\" could not be written.\n"},
        {"autostart off", true, &ControlPanelSettings::isAutoStartEnabled,
         &ControlPanelSettings::setAutoStart,
         u"The autostart entry \"" + kTitle + u"\" could not be removed.\n"},
    };
    for (const auto& write : writes)
    {
        // A new object for each write, so no state carries between rounds.
        ControlPanelSettings settings(programPath());
        // Written through the object itself while the registry takes writes.
        (settings.*write.set)(write.stored);
        ASSERT_EQ((settings.*write.get)(), write.stored) << write.name;
        takeLogged();

        stopWriting();
        (settings.*write.set)(!write.stored);
        // The getter still gives the stored state after the refused write.
        EXPECT_EQ((settings.*write.get)(), write.stored) << write.name;
        // Exactly one line, word for word, including its closing newline.
        EXPECT_EQ(takeLogged(), std::vector<std::u16string>{write.message}) << write.name;
        restoreWriting();
    }
}

// A registry that cannot be read cannot tell that the autostart entry is gone: removing it is
// logged as not done, whether the entry was there or not, and what the hive holds stays.
TEST_F(SettingsTest, RemovingAutostartFromAnUnreadableRegistryIsLoggedAsNotDone)
{
    // The user's hive as a file in the private registry folder.
    const auto hive = m_registry.path() / "HKEY_CURRENT_USER.reg";
    const struct
    {
        const char* name;
        bool enabled;
    } cases[] = {{"entry there", true}, {"no entry", false}};
    for (const auto& entry : cases)
    {
        // The entry is set and checked through the object while the hive is still readable.
        ControlPanelSettings settings(programPath());
        ASSERT_TRUE(settings.isValid()) << entry.name;
        settings.setAutoStart(entry.enabled);
        ASSERT_EQ(settings.isAutoStartEnabled(), entry.enabled) << entry.name;
        takeLogged();

        std::string intact;
        {
            std::ifstream in(hive);
            // The hive is kept whole so it can be put back after the unreadable phase.
            intact.assign(std::istreambuf_iterator<char>(in), {});
        }
        // Text ahead of the original content makes the hive unreadable while keeping every byte it
        // held.
        std::ofstream(hive) << "not a hive\n" << intact;
        // The log is the same whether or not the entry was there, as the first case and the second
        // show.
        settings.setAutoStart(false);
        EXPECT_EQ(takeLogged(), std::vector<std::u16string>{u"The autostart entry \"" + kTitle +
                                                            u"\" could not be removed.\n"})
            << entry.name;

        // With the original content back, the entry's presence shows that nothing in the hive was
        // changed.
        std::ofstream(hive) << intact;
        EXPECT_EQ(get(kRunKey, kTitle).has_value(), entry.enabled) << entry.name;
    }
}

TEST_F(SettingsTest, AnUnknownProgramPathWritesNoAutostartEntry)
{
    // An empty program path stands for a path that could not be read.
    ControlPanelSettings settings{QX::GP::String()};
    settings.setAutoStart(true);
    EXPECT_FALSE(get(kRunKey, kTitle).has_value());
    // Without a path nothing is written, so the entry stays absent and the check reads false.
    EXPECT_FALSE(settings.isAutoStartEnabled());
    EXPECT_EQ(takeLogged(),
              std::vector<std::u16string>{u"The autostart entry was not written: "
                                          u"the program's path could not be read.\n"});
}
} // namespace
