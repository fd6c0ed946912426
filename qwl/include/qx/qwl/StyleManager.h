// QX::QWL::StyleManager: the toolkit's style sheets (the front one is active) and every widget's
// panel properties.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QX::QWL
{
class ManagerContainer;
class PanelProperties;
class StyleSheet;
class StyleTarget;

class StyleManager
{
public:
    // One entry with an empty name, the built-in sheet loaded into it.
    explicit StyleManager(ManagerContainer* owner);
    ~StyleManager();
    StyleManager(const StyleManager&) = delete;
    StyleManager& operator=(const StyleManager&) = delete;

    // The instance of the toolkit's ManagerContainer; null while the toolkit is not started.
    static StyleManager* get();

    // Loads the style-sheet resource of that name into the active sheet, unless the active
    // entry already carries that name.
    void setStyleSheet(const std::string& name);
    StyleSheet* getActiveStyleSheet() const { return m_entries.front().second.get(); }
    const std::string& getActiveName() const { return m_entries.front().first; }

    // Drops the widget from every sheet's candidate lists.
    void forgetWidget(const StyleTarget* widget);

    // The widget's panel properties, made on first request; the widget's applyStyle refreshes
    // them.
    PanelProperties& getPanelProperties(const StyleTarget* widget);
    // Drops the widget's panel properties (when the widget goes away).
    void dropPanelProperties(const StyleTarget* widget);

    // The text loaded at construction.
    static const char* getBuiltInText();

private:
    ManagerContainer* m_pOwner;
    std::vector<std::pair<std::string, std::unique_ptr<StyleSheet>>> m_entries;
    std::map<const StyleTarget*, std::unique_ptr<PanelProperties>> m_panelProperties;
};
} // namespace QX::QWL
