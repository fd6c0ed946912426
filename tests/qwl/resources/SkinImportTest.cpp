// Style-sheet imports inside a skin folder found in the current directory, loaded by the
// toolkit's style manager: one sheet under many names is read once more and then refused, and
// chains of imports end at the depth limit of a load (the size limit of a load's imports as a
// whole: ImportTest).
#include "SkinInCurrentFolder.h"
#include "StyleDump.h"
#include "ToolkitFixture.h"

#include "qx/qwl/Init.h"
#include "qx/qwl/ManagerContainer.h"
#include "qx/qwl/StyleManager.h"
#include "qx/qwl/StyleSheet.h"

#include "win/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using QX::QWL::StyleParser2;

namespace
{
class SkinImportTest : public QXTest::SkinInCurrentFolderTest
{
protected:
    SkinImportTest() : SkinInCurrentFolderTest("skin-imports") {}

    void SetUp() override
    {
        SkinInCurrentFolderTest::SetUp();
        if (HasFatalFailure())
            return;
        std::filesystem::create_directories(m_sheets);
    }

    void write(const std::string& name, const std::string& text)
    {
        std::filesystem::create_directories((m_sheets / name).parent_path());
        std::ofstream(m_sheets / name, std::ios::binary) << text;
    }

    // The skin's sheet as the toolkit's active one.
    std::vector<std::string> load(const char* name)
    {
        QX::QWL::setSkinFolderEnabled(true);
        EXPECT_TRUE(QX::QWL::init(QX::QWL::kVersion, 0x000F0001));
        QX::QWL::StyleManager* manager = QX::QWL::StyleManager::get();
        manager->setStyleSheet(name);
        EXPECT_EQ(QX::QWL::ManagerContainer::instance()->getResourceMode(),
                  QX::QWL::ManagerContainer::eResourceMode_SkinFolder);
        return QXTest::dumpRules(manager->getActiveStyleSheet()->getRules());
    }

    static std::string importLine(const std::string& name)
    {
        return "@import url(\"" + name + "\");\n";
    }

    const std::filesystem::path m_sheets = m_folder.native() / "skin" / "stylesheets";
    QXTest::MessageRecorder m_recorder;
};

// A sheet whose every line imports itself with one more "./" is read twice, not once per
// spelling and nesting.
TEST_F(SkinImportTest, ASheetImportingItselfUnderManySpellingsIsReadOnceMore)
{
    constexpr std::size_t kLines = 900;
    std::string text;
    std::string name = "self.css";
    for (std::size_t i = 1; i <= kLines; ++i)
    {
        name = "./" + name;
        text += importLine(name);
    }
    write("self.css", text + "S{x:1}");

    const std::string rule = "L" + std::to_string(kLines + 1) + " S {x=i1/0}";
    EXPECT_EQ(load("self.css"), (std::vector<std::string>{rule, rule}));
    // Every import inside the second reading and all but the first of the outer one.
    const std::size_t refused = kLines + kLines - 1;
    const std::size_t kept = StyleParser2::kMaxKeptErrors;
    ASSERT_EQ(m_recorder.messages().size(), kept + 1);
    EXPECT_EQ(m_recorder.messages()[0], "Stylesheet error: .\\self.css:1 - PARSER ERROR at line 1: "
                                        "recursive import of stylesheet ./self.css");
    EXPECT_EQ(m_recorder.messages()[kept],
              "Stylesheet error: :0 - further errors not shown: " + std::to_string(refused - kept));
}

TEST_F(SkinImportTest, OneSheetUnderOtherNamesIsImportedOnce)
{
    write("a.css", "A{x:1}");
    write("sub/b.css", "B{x:1}");
    const std::vector<QXTest::tImportLine> imports = {
        {"a.css", true},     {"./a.css", false},       {".\\a.css", false},    {".//a.css", false},
        {"sub/b.css", true}, {"sub\\.\\b.css", false}, {"./sub//b.css", false}};
    std::string main;
    for (const auto& entry : imports)
        main += importLine(entry.name);
    write("main.css", main);

    EXPECT_EQ(load("main.css"), (std::vector<std::string>{"L1 A {x=i1/0}", "L1 B {x=i1/0}"}));
    EXPECT_EQ(m_recorder.messages(), QXTest::recursiveImportMessages(imports));
}

TEST_F(SkinImportTest, AChainOfImportsEndsAtTheDepthLimit)
{
    constexpr int kLength = 5000;
    for (int i = 1; i <= kLength; ++i)
        write("s" + std::to_string(i) + ".css",
              importLine("s" + std::to_string(i + 1) + ".css") + "S" + std::to_string(i) + "{x:1}");
    write("main.css", importLine("s1.css") + "A{x:1}");

    const std::vector<std::string> rules = load("main.css");
    constexpr int kLimit = StyleParser2::kMaxImportDepth;
    ASSERT_EQ(rules.size(), static_cast<std::size_t>(kLimit) + 1);
    EXPECT_EQ(rules.front(), "L2 S" + std::to_string(kLimit) + " {x=i1/0}");
    EXPECT_EQ(rules.back(), "L2 A {x=i1/0}");
    const std::string refused = "s" + std::to_string(kLimit + 1) + ".css";
    EXPECT_EQ(m_recorder.messages(),
              (std::vector<std::string>{"Stylesheet error: " + refused +
                                        ":1 - PARSER ERROR at line 1: too deeply nested import "
                                        "of stylesheet " +
                                        refused}));
}
} // namespace
