// The library's module object: brings the system's libraries up for the first driver object
// (or a registration call) and takes them down after the last. Built when the library is
// loaded; the module lock drives it through the window-system layer's module functions.
#pragma once

#include "qx/uia/AppModule.h"

class MainModule final : public QX::UIA::AppModule
{
public:
    // Starts the libraries; false (with nothing left started) when one does not start.
    bool init() override;
    // Stops what init started; nothing when initResult is 0.
    void exit(int initResult) override;
};
