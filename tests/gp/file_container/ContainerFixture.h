// A folder on drive D with the built-in file types and the volume list, for container tests.
#pragma once

#include "ContainerWriter.h"
#include "testsupport/TempFolder.h"

#include "qx/gp/FileContainer.h"
#include "qx/gp/FileStream.h"
#include "qx/gp/VolumeInfo.h"

#include <gtest/gtest.h>

namespace QXTest
{
class ContainerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QX::GP::FileTypeRegistry::registerBuiltInTypes();
        QX::GP::VolumeInfo::create();
    }
    void TearDown() override
    {
        QX::GP::VolumeInfo::destroy();
        QX::GP::FileTypeRegistry::unregisterBuiltInTypes();
        qxwin::resetDrives();
    }

    QX::GP::String path(const std::string& relative, const char16_t* subpath = u"") const
    {
        return QX::GP::String(m_folder.windows(relative)) + subpath;
    }

    // The bytes of the item a path with a subpath names, read through a file stream; ok tells
    // whether it opened.
    std::string readItem(const std::string& relative, const char16_t* subpath, bool* ok = nullptr)
    {
        QX::GP::FileStream stream;
        const bool opened =
            stream.openFileOrItem(QX::GP::FilePath(path(relative, subpath)),
                                  QX::GP::IStorage::eMode_Read, QX::GP::FileStorage::eLock_None);
        if (ok)
            *ok = opened;
        std::string text;
        char buffer[7];
        while (opened)
        {
            const int count = stream.read(buffer, sizeof(buffer));
            text.append(buffer, count > 0 ? count : 0);
            if (count < static_cast<int>(sizeof(buffer)))
                break;
        }
        return text;
    }

    TempFolder m_folder{u'D'};
};
} // namespace QXTest
