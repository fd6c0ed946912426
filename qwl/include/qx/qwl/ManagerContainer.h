// QX::QWL::ManagerContainer: the toolkit's process-wide store, alive while the toolkit is started.
// It finds pictures, style sheets and fonts (in a "skin" folder when skin folders are enabled and
// one exists, else among the module's linked resources) and owns the style manager.
#pragma once

#include "qx/gp/FilePath.h"
#include "qx/gp/Stream.h"

#include <memory>
#include <string>

namespace QX::QWL
{
class StyleManager;

class ManagerContainer
{
public:
    // Resource kinds: the folder under the skin folder and the linked resource type of each.
    enum eKind : int
    {
        eKind_Picture = 0,    // "pictures", "PICTURE"
        eKind_StyleSheet = 1, // "stylesheets", "STYLESHEET"
        eKind_Font = 2,       // "fonts", "TTFd"
    };
    enum eResourceMode : int
    {
        eResourceMode_Undecided = 0,
        eResourceMode_Linked = 1,
        eResourceMode_SkinFolder = 2,
    };

    // The style manager is made last, so the built-in sheet is loaded here.
    ManagerContainer();
    ~ManagerContainer();
    ManagerContainer(const ManagerContainer&) = delete;
    ManagerContainer& operator=(const ManagerContainer&) = delete;

    // The toolkit's instance; null before init and after exit.
    static ManagerContainer* instance();

    StyleManager* getStyleManager() const { return m_pStyleManager.get(); }

    // A stream over the resource of that name and kind, or null (reported on the message
    // channel). The first request decides where resources come from.
    std::shared_ptr<QX::GP::Stream> getResourceStream(const std::string& name, int kind);

    int getResourceMode() const { return m_nResourceMode; }
    // Valid in the skin-folder mode.
    const QX::GP::FilePath& getSkinFolder() const { return m_skinFolder; }

private:
    void decideResourceMode();
    std::shared_ptr<QX::GP::Stream> openSkinFile(const std::string& name, int kind);
    std::shared_ptr<QX::GP::Stream> openLinkedResource(const std::string& name, int kind);

    int m_nResourceMode = eResourceMode_Undecided;
    QX::GP::FilePath m_skinFolder;
    std::unique_ptr<StyleManager> m_pStyleManager;
};
} // namespace QX::QWL
