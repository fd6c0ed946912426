// Picture::load: tries each decoder in turn on the same stream position.
#include "qx/gp/Stream.h"
#include "qx/uia/Picture.h"

namespace QX::UIA
{
bool Picture::load(QX::GP::Stream& stream, int /*reserved*/, bool detectAlpha)
{
    QX::GP::IStorage* storage = stream.getStorage();
    if (!storage)
        return false;
    const QX::GP::s64 start = storage->getPosition64();
    if (start < 0)
        return false;
    // An absolute seek from the start also clears an error state a failed decoder left.
    const auto rewind = [&] { storage->seek64(start, QX::GP::IStorage::eWhence_Start); };
    if (loadPNG(stream, detectAlpha))
        return true;
    rewind();
    if (loadJPEG(stream, detectAlpha))
        return true;
    rewind();
    return loadTGA(stream, detectAlpha);
}
} // namespace QX::UIA
