// Placeholder so the library has a translation unit until the first module lands.
namespace qxgp_detail { int libraryAnchor = 0; }
