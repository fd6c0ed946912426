#include "qx/uia/OSModule.h"

#include "qx/gp/FileType.h"
#include "qx/gp/Settings.h"
#include "qx/gp/StringTable.h"
#include "qx/gp/TextConversion.h"

#include "win/Libraries.h"

namespace QX::UIA
{
namespace
{
constexpr DWORD kModulePathCapacity = 260;
// The kind of setting asked for: a text.
constexpr int kTextSetting = 0;
} // namespace

OSModule::OSModule() = default;

OSModule::~OSModule()
{
    attachInstance(nullptr);
}

bool OSModule::usesLocaleSetting() const
{
    return false;
}

void OSModule::getLocale(std::string& out, bool fromSetting)
{
    out.clear();
    if (!fromSetting)
        return;
    QX::GP::String locale;
    if (QX::GP::readSetting("Locale", "", locale, kTextSetting))
        QX::GP::toUtf8(out, QX::GP::WideTextRef(locale));
}

void OSModule::attachInstance(HINSTANCE instance)
{
    if (instance)
    {
        setInstance(instance);
        return;
    }
    m_hInstance = nullptr;
    m_bAttached = false;
    m_modulePath = QX::GP::FilePath();
}

void OSModule::setInstance(HINSTANCE instance)
{
    m_hInstance = instance;
    m_bAttached = true;
    std::string language;
    getLocale(language, usesLocaleSetting());
    QX::GP::setLocalizationModule(instance, language.c_str());
    // The foundation's built-in file types; registered once per process.
    QX::GP::FileTypeRegistry::registerBuiltInTypes();
    char16_t path[kModulePathCapacity] = {};
    const DWORD length = GetModuleFileNameW(instance, path, kModulePathCapacity);
    // A path cut to the buffer's size is no path.
    const DWORD kept = length < kModulePathCapacity ? length : 0;
    m_modulePath = QX::GP::FilePath(QX::GP::String(std::u16string(path, kept)));
}
} // namespace QX::UIA
