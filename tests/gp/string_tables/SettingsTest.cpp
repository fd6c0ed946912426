// The settings-provider hook: the default text without a provider, the provider's answer with
// one, and shutdown when a provider is replaced.

#include "qx/gp/Settings.h"

#include <gtest/gtest.h>

namespace
{
using namespace QX::GP;

// Built with true, it answers every read with "key=type"; built with false, it declines. Every
// shutdown call increments the shared counter.
class FixedProvider : public ISettingsProvider
{
public:
    FixedProvider(bool answer, int* shutdowns) : m_bAnswer(answer), m_pShutdowns(shutdowns) {}
    bool read(const char* key, String& out, int type) override
    {
        if (m_bAnswer)
            out = String::fromAscii(key) + u"=" + String::fromAscii(std::to_string(type));
        return m_bAnswer;
    }
    void shutdown() override { ++*m_pShutdowns; }

private:
    bool m_bAnswer;
    int* m_pShutdowns;
};

TEST(SettingsTest, ReadsFromTheProviderOrFallsBackToTheDefault)
{
    String out(u"old");
    // No provider is installed yet, so the call returns false and still overwrites out with the
    // default.
    EXPECT_FALSE(readSetting("Locale", "ENG", out, 1));
    EXPECT_EQ(out, u"ENG");

    int shutdowns = 0;
    setSettingsProvider(std::make_unique<FixedProvider>(true, &shutdowns));
    EXPECT_TRUE(readSetting("Locale", "ENG", out, 3));
    EXPECT_EQ(out, u"Locale=3");

    // Installing a new provider shuts down the old one once. This provider declines, so
    // readSetting falls back to the default.
    setSettingsProvider(std::make_unique<FixedProvider>(false, &shutdowns));
    EXPECT_EQ(shutdowns, 1);
    EXPECT_FALSE(readSetting("Locale", "FRA", out, 3));
    EXPECT_EQ(out, u"FRA");

    // Passing nullptr also shuts down the last provider and leaves none installed for later tests.
    setSettingsProvider(nullptr);
    EXPECT_EQ(shutdowns, 2);
}
} // namespace
