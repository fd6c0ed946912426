// A shared library that is no COM server: it exports no DllGetClassObject.
extern "C" int PlainLibraryAnswer()
{
    return 42;
}
