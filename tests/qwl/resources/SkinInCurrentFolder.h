// A test run with a private folder as the process's current directory, where the toolkit finds a
// skin folder once skin folders are on. The folder is entered before the test; after it the
// toolkit is ended, skin folders are off again and the directory before is back.
#pragma once

#include "ToolkitFixture.h"

#include "qx/qwl/Init.h"

#include "win/Files.h"

#include <gtest/gtest.h>

#include <string>

namespace QXTest
{
class SkinInCurrentFolderTest : public testing::Test
{
protected:
    explicit SkinInCurrentFolderTest(const char* folderName) : m_folder(folderName) {}

    void SetUp() override
    {
        char16_t buffer[MAX_PATH] = {};
        m_savedDirectory.assign(buffer, GetCurrentDirectoryW(MAX_PATH, buffer));
        ASSERT_TRUE(SetCurrentDirectoryW(m_folder.windows().c_str()));
    }
    void TearDown() override
    {
        QX::QWL::exit();
        QX::QWL::setSkinFolderEnabled(false);
        SetCurrentDirectoryW(m_savedDirectory.c_str());
    }

    PrivateFolder m_folder;

private:
    std::u16string m_savedDirectory;
};
} // namespace QXTest
