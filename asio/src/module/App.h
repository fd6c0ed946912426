// The library's application object: its one task is to load the style sheet the settings
// dialog is drawn with. The library runs no message loop of its own.
#pragma once

#include "qx/uia/Application.h"

class App final : public QX::UIA::Application
{
public:
    ~App() override;

    // The base start-up (false ends here), then "DefaultStyles.txt" becomes the active style
    // sheet. A sheet that cannot be found leaves the toolkit's built-in styles in force (the
    // toolkit reports it on its message channel) and is no failure: true.
    bool init() override;
};
