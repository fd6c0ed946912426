/*
 * Holds the style sheets and the per-widget panel properties reached through the manager
 * container. The front entry of m_entries is the active sheet. It is filled from the built-in text
 * at construction and reloaded from a named resource when setStyleSheet gets a different name.
 * Widgets that go away are forgotten by every sheet, and panel properties are created on first
 * request and kept until dropped.
 */
#include "qx/qwl/StyleManager.h"

#include "qx/qwl/ManagerContainer.h"
#include "qx/qwl/PanelProperties.h"
#include "qx/qwl/StyleSheet.h"

namespace QX::QWL
{
namespace
{
// Active until the application names its own sheet. The commented margin and spacing are not in
// force.
const char* const kBuiltInText = "*\n"
                                 "{\n"
                                 "\tbackground-color: rgb(192, 192, 192);\n"
                                 "\tbackground-border-color: rgb(128, 128, 128);\n"
                                 "\tforeground-color: rgb(0, 0, 0);\n"
                                 "}\n"
                                 "\n"
                                 "*:down\n"
                                 "{\n"
                                 "\tbackground-color: rgb(176, 176, 176);\n"
                                 "}\n"
                                 "\n"
                                 "*:over\n"
                                 "{\n"
                                 "\tbackground-color: rgb(208, 208, 208);\n"
                                 "}\n"
                                 "\n"
                                 "Bar\n"
                                 "{\n"
                                 "\tbackground-color: rgb(32, 32, 32);\n"
                                 "\t/* margin:2; spacing:2; */\n"
                                 "}\n";
} // namespace

StyleManager::StyleManager(ManagerContainer* owner) : m_pOwner(owner)
{
    // The empty name stands for the built-in text, so setStyleSheet with an empty name returns
    // early and keeps it.
    m_entries.emplace_back(std::string(), std::make_unique<StyleSheet>(owner));
    m_entries.front().second->loadFromString(kBuiltInText);
}

StyleManager::~StyleManager() = default;

StyleManager* StyleManager::get()
{
    ManagerContainer* container = ManagerContainer::instance();
    // Yields null when no container instance exists.
    return container ? container->getStyleManager() : nullptr;
}

void StyleManager::setStyleSheet(const std::string& name)
{
    auto& active = m_entries.front();
    // A repeated name skips the reload, so calling twice with one name loads its resource once.
    if (active.first == name)
        return;
    active.first = name;
    active.second->loadFromResource(name);
}

void StyleManager::forgetWidget(const StyleTarget* widget)
{
    for (auto& entry : m_entries)
        entry.second->forgetWidget(widget);
}

PanelProperties& StyleManager::getPanelProperties(const StyleTarget* widget)
{
    // operator[] inserts a null pointer for an unseen widget, which the check below fills, so
    // later calls return the same object.
    std::unique_ptr<PanelProperties>& entry = m_panelProperties[widget];
    if (!entry)
        entry = std::make_unique<PanelProperties>(widget, m_pOwner);
    return *entry;
}

void StyleManager::dropPanelProperties(const StyleTarget* widget)
{
    // Erasing an unknown widget does nothing; references returned earlier for a known one no
    // longer refer to a live object.
    m_panelProperties.erase(widget);
}

const char* StyleManager::getBuiltInText()
{
    return kBuiltInText;
}
} // namespace QX::QWL
