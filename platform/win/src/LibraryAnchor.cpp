// Placeholder so the library has a translation unit until the first stand-in lands.
namespace qxwin_detail { int libraryAnchor = 0; }
