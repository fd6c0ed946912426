#include "cplapp/DocumentList.h"

#include "qx/gp/DirectoryIterator.h"
#include "qx/gp/FileSystem.h"
#include "qx/gp/FileType.h"

namespace ControlPanelDocuments
{
namespace
{
// "????", the first character in the high byte.
constexpr QX::GP::u32 kAnyTypeCode = 0x3F3F3F3Fu;
} // namespace

QX::GP::FilePath getFolder(const QX::GP::FilePath& programFile)
{
    QX::GP::String directory = programFile.getDirectory(true);
    if (!directory.empty() && directory.back() != u'\\')
        directory += u'\\';
    return QX::GP::FilePath(directory + u"Documentation\\");
}

std::vector<QX::GP::FilePath> find(const QX::GP::FilePath& programFile)
{
    std::vector<QX::GP::FilePath> documents;
    const QX::GP::FilePath folder = getFolder(programFile);
    if (!QX::GP::directoryExists(folder))
        return documents;

    using QX::GP::FileTypeRegistry;
    const FileTypeRegistry::tBlock block = FileTypeRegistry::beginRegistration();
    QX::GP::FileType* pdf = nullptr;
    FileTypeRegistry::registerFileType(&pdf, u"PDF Document", u"PDF Documents", u"pdf",
                                       kAnyTypeCode);
    FileTypeRegistry::endRegistration(block);
    // Without the type (another registration open) a filter would admit every file: list none.
    if (pdf)
    {
        QX::GP::DirectoryIterator listing(pdf, folder, 0);
        QX::GP::FilePath entry;
        while (documents.size() < static_cast<std::size_t>(kMaxDocuments) && listing.next(entry))
            documents.push_back(entry);
    }
    // The type goes with the registration: the listed paths must not keep pointing at it.
    for (QX::GP::FilePath& document : documents)
        document.setFileType(nullptr);
    FileTypeRegistry::revertRegistration(block);
    return documents;
}
} // namespace ControlPanelDocuments
