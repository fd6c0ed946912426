#include "qx/uia/AppModule.h"

#include "qx/gp/Thread.h"

namespace QX::UIA
{
namespace
{
// The first AppModule constructed; never cleared.
AppModule* g_pSingleton = nullptr;
} // namespace

AppModule::AppModule()
{
    if (!g_pSingleton)
        g_pSingleton = this;
}

AppModule::~AppModule() = default;

bool AppModule::initModule()
{
    if (!m_pListOwner)
        m_pListOwner = this;
    QX::GP::allocateThreadLocalSlot();
    m_bInitResult = init();
    return m_bInitResult;
}

void AppModule::exitModule()
{
    exit(m_bInitResult ? 1 : 0);
    if (m_pListOwner == this)
        m_pListOwner = nullptr;
}

std::unique_ptr<QX::GP::ResourceStream> AppModule::openResource(int resourceId, const char* type,
                                                                int byteOrder) const
{
    // A numeric id is 16 bits wide; a larger one would silently name another resource.
    if (resourceId <= 0 || resourceId > 0xFFFF || !type)
        return nullptr;
    auto stream = std::make_unique<QX::GP::ResourceStream>();
    if (!stream->openById(getInstanceHandle(), static_cast<QX::GP::u16>(resourceId), type))
        return nullptr;
    stream->setByteOrder(byteOrder);
    return stream;
}

AppModule* AppModule::getInstance()
{
    return g_pSingleton;
}

void setModuleInstance(HINSTANCE instance)
{
    if (AppModule* module = AppModule::getInstance())
        module->attachInstance(instance);
}

bool initAppModule()
{
    AppModule* module = AppModule::getInstance();
    return module && module->initModule();
}

void exitAppModule()
{
    if (AppModule* module = AppModule::getInstance())
        module->exitModule();
}
} // namespace QX::UIA
