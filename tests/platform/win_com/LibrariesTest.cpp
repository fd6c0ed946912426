// Shared libraries as modules: where they are loaded from, how loads are counted, their file
// names and their exports.
#include "ComTestSupport.h"

#include "win/Files.h"
#include "win/Libraries.h"

#include <vector>

namespace
{
class LibrariesTest : public QXComTest::ComTest
{
protected:
    std::u16string plainCopy(const std::string& relative = "lib/plain.so") const
    {
        return copyLibrary(QX_TEST_PLAIN_LIBRARY, relative);
    }
};

using tAnswerFunction = int (*)();

tAnswerFunction answerOf(HMODULE module)
{
    return reinterpret_cast<tAnswerFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, "PlainLibraryAnswer")));
}

TEST_F(LibrariesTest, ABareNameNeverLoadsFromTheCurrentFolder)
{
    // A copy of the plain library is named like a system module and placed in the folder that
    // becomes current, so a load by bare name would pick it up if the current folder were
    // searched.
    plainCopy("cwd/Avrt.dll");
    // The previous current folder is saved so that it can be restored at the end and does not
    // carry over into later tests.
    char16_t saved[1024] = {};
    ASSERT_GT(GetCurrentDirectoryW(1024, saved), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(m_drive.windows("cwd").c_str()));

    SetLastError(0);
    // The bare name is not found even though the file sits in the current folder, and the error is
    // ERROR_MOD_NOT_FOUND.
    EXPECT_EQ(LoadLibraryW(u"Avrt.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // A system module is found by its bare name; a path names the folder on purpose.
    EXPECT_EQ(LoadLibraryW(u"KERNEL32.DLL"), GetModuleHandleW(u"kernel32"));
    // A path starting with ".\\" is resolved against the current folder, so the same copy does
    // load this way.
    const HMODULE explicitCopy = LoadLibraryW(u".\\Avrt.dll");
    ASSERT_NE(explicitCopy, nullptr);
    EXPECT_TRUE(FreeLibrary(explicitCopy));

    SetCurrentDirectoryW(saved);
}

TEST_F(LibrariesTest, WhatDoesNotLoadSaysWhy)
{
    // Cases cover a file that is not a library, a folder named like a library, a bare name that no
    // module has and an empty string; each expects a different last error.
    m_drive.writeText("notalibrary.so", "text, not a library");
    m_drive.makeFolder("folder.so");
    const struct
    {
        std::u16string path;
        DWORD error;
    } cases[] = {
        {m_drive.windows("absent.so"), ERROR_MOD_NOT_FOUND},
        {m_drive.windows("folder.so"), ERROR_MOD_NOT_FOUND},
        {m_drive.windows("notalibrary.so"), ERROR_BAD_EXE_FORMAT},
        {u"nosuchmodule.dll", ERROR_MOD_NOT_FOUND},
        {u"", ERROR_INVALID_PARAMETER},
    };
    for (const auto& failure : cases)
    {
        // Clearing the last error before every case means an error left over from an earlier case
        // cannot pass the check.
        SetLastError(0);
        EXPECT_EQ(LoadLibraryW(failure.path.c_str()), nullptr) << QXTest::ascii(failure.path);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(failure.error)) << QXTest::ascii(failure.path);
    }
}

TEST_F(LibrariesTest, EachLoadIsGivenBackOnce)
{
    const std::u16string path = plainCopy();
    const HMODULE first = LoadLibraryW(path.c_str());
    ASSERT_NE(first, nullptr);
    // A second load of the same path returns the same handle and adds one load, so two FreeLibrary
    // calls are needed before the module goes away.
    EXPECT_EQ(LoadLibraryW(path.c_str()), first);
    ASSERT_NE(answerOf(first), nullptr);
    EXPECT_EQ(answerOf(first)(), 42);

    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(GetModuleHandleW(path.c_str()), first);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);

    SetLastError(0);
    // Once the last load is given back the handle is no longer valid, so a third FreeLibrary fails
    // with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(FreeLibrary(first));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(LibrariesTest, FileNameIsTheWin32PathCutToTheBuffer)
{
    // Non-ASCII names come back as they were given.
    const std::u16string path = plainCopy("Ünïcødé 路径/plain.so");
    const HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr);
    const DWORD length = static_cast<DWORD>(path.size());

    const struct
    {
        DWORD size;
        DWORD result;
        std::u16string text;
        bool cut;
    } cases[] = {
        {length + 8, length, path, false},
        {length + 1, length, path, false},
        {length, length, path.substr(0, length - 1), true},
        {2, 2, path.substr(0, 1), true},
        {1, 1, u"", true},
    };
    for (const auto& expected : cases)
    {
        // The buffer is filled with '#' so that any slot the call leaves unwritten would show up
        // in the text read back.
        std::vector<char16_t> buffer(expected.size + 1, u'#');
        SetLastError(0);
        EXPECT_EQ(GetModuleFileNameW(module, buffer.data(), expected.size), expected.result)
            << expected.size;
        EXPECT_EQ(std::u16string(buffer.data()), expected.text) << expected.size;
        EXPECT_EQ(GetLastError(),
                  static_cast<DWORD>(expected.cut ? ERROR_INSUFFICIENT_BUFFER : ERROR_SUCCESS))
            << expected.size;
    }
    FreeLibrary(module);
}

TEST_F(LibrariesTest, TheProgramIsTheNullModule)
{
    char16_t name[1024] = {};
    // The null module stands for the running program, whose path must match /proc/self/exe turned
    // into a Win32 path.
    const DWORD length = GetModuleFileNameW(nullptr, name, 1024);
    ASSERT_GT(length, 0u);
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(std::u16string(name, length), qxwin::windowsPath(program.string()));
    EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
}

TEST_F(LibrariesTest, OnlyTheModulesOwnExportsAreFound)
{
    const HMODULE server = LoadLibraryW(copyLibrary(QX_TEST_COM_SERVER, "lib/server.so").c_str());
    ASSERT_NE(server, nullptr);
    EXPECT_NE(GetProcAddress(server, "DllGetClassObject"), nullptr);
    // Exported by the Win32 library the server links, not by the server.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(server, "CoTaskMemAlloc"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // A value below 65536 passed as the name is read as an ordinal, and the server exports nothing
    // by ordinal 1.
    EXPECT_EQ(GetProcAddress(server, reinterpret_cast<LPCSTR>(1)), nullptr);
    EXPECT_EQ(GetProcAddress(server, "NoSuchExport"), nullptr);
    FreeLibrary(server);
}

TEST_F(LibrariesTest, TheModuleOfAnAddressCanHoldALoadOfItsOwn)
{
    const std::u16string path = plainCopy();
    const HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(module, nullptr);
    const auto address = reinterpret_cast<LPCWSTR>(answerOf(module));

    HMODULE found = nullptr;
    // UNCHANGED_REFCOUNT finds the module that contains the address without adding a load. The
    // call without that flag, just below, does add one, which is why one FreeLibrary leaves the
    // module loaded.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   address, &found));
    EXPECT_EQ(found, module);

    HMODULE held = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, address, &held));
    EXPECT_EQ(held, module);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetModuleHandleW(path.c_str()), module); // the second load holds it
    EXPECT_TRUE(FreeLibrary(held));
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);

    // The output is seeded with a non-null value to show that the failing call clears it once the
    // path no longer names a loaded module.
    HMODULE pinned = reinterpret_cast<HMODULE>(1);
    EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, path.c_str(), &pinned));
    EXPECT_EQ(pinned, nullptr);
}
} // namespace
