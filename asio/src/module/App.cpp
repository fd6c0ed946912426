/*
 * Base start-up first; a failure there returns false, otherwise the style sheet is set when a
 * style manager exists.
 */
#include "App.h"

#include "qx/qwl/StyleManager.h"

namespace
{
constexpr const char* kStyleSheetName = "DefaultStyles.txt";
} // namespace

App::~App() = default;

bool App::init()
{
    if (!QX::UIA::Application::init())
        return false;
    if (QX::QWL::StyleManager* styles = QX::QWL::StyleManager::get())
        styles->setStyleSheet(kStyleSheetName);
    return true;
}
