// The XML platform's start-up and shut-down under the version contract; the parser library is
// really started and stopped.
#include "qx/gp/Assert.h"
#include "qx/gp/Init.h"
#include "qx/xml/Init.h"

#include <gtest/gtest.h>
#include <string>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

using namespace QX;

namespace
{
// Passed as the compatibility word to both GP::init and XML::init. The cases below alter it to
// provoke mismatch reports.
constexpr GP::u32 kCompat = 0x000F0001;

class XmlInitTest : public ::testing::Test
{
protected:
    // Every test starts with the general platform up. TearDown stops XML before GP, the reverse of
    // the start-up order.
    void SetUp() override { ASSERT_TRUE(GP::init(0x51584350, nullptr, GP::kVersion, kCompat)); }
    void TearDown() override
    {
        XML::exit();
        GP::exit();
        // Assertions stop throwing again, so a test that switched throwing on leaves no trace for
        // the next test.
        GP::Assertion::setThrowSwitch(false);
    }
};

// The parser library's services work only while it is initialised.
bool parserServicesWork()
{
    // The literal has seven characters, which the length check below expects after transcoding.
    XMLCh* text = xercesc::XMLString::transcode("kelvane");
    if (!text)
        return false;
    const bool ok = xercesc::XMLString::stringLen(text) == 7;
    xercesc::XMLString::release(&text);
    return ok;
}

TEST_F(XmlInitTest, TheParserLibraryRunsBetweenInitAndExit)
{
    EXPECT_TRUE(XML::init(XML::kVersion, kCompat));
    EXPECT_TRUE(XML::isInitialized());
    EXPECT_TRUE(parserServicesWork());
    XML::exit();
    EXPECT_FALSE(XML::isInitialized());
    XML::exit(); // harmless when stopped
    // Shows that a stop leaves the library able to start again. TearDown stops it once more.
    EXPECT_TRUE(XML::init(XML::kVersion, kCompat));
}

TEST_F(XmlInitTest, MismatchedWordsAndASecondInitReportTheirLines)
{
    // With the throw switch on, a failed check inside XML::init throws an exception carrying its
    // file and line. Without the switch it ends the process, as the death test below shows.
    GP::Assertion::setThrowSwitch(true);
    const struct
    {
        GP::u32 version;
        GP::u32 compat;
        int line;
    } cases[] = {
        {0x02000001, kCompat, 113},
        {XML::kVersion, 0x000F0002, 116},
        {XML::kVersion, 0x000E0001, 119},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        try
        {
            XML::init(c.version, c.compat);
            ADD_FAILURE() << "no report";
        }
        catch (const GP::Assertion::exception& report)
        {
            EXPECT_EQ(report.line(), c.line);
            EXPECT_TRUE(std::string(report.file()).ends_with("xml/src/Init_XML.cpp"));
        }
        // A refused init must leave XML uninitialised, so the next case starts clean.
        EXPECT_FALSE(XML::isInitialized());
    }
    ASSERT_TRUE(XML::init(XML::kVersion, kCompat));
    try
    {
        // A second init while XML is running must be reported as well.
        XML::init(XML::kVersion, kCompat);
        ADD_FAILURE() << "no report";
    }
    catch (const GP::Assertion::exception& report)
    {
        EXPECT_EQ(report.line(), 55);
    }
}

TEST(XmlInitDeathTest, AWrongBuildCodeEndsTheProcess)
{
    // The threadsafe style runs the death statement in a freshly started child process rather than
    // a fork of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Without the throw switch the report is written as "Error ... file:line" and the process
    // exits with code 1.
    EXPECT_EXIT(XML::init(XML::kVersion, 0x000F0002), ::testing::ExitedWithCode(1),
                "Error [^\n]*xml/src/Init_XML\\.cpp:116");
}
} // namespace
