// The library's module object: brings the system's libraries up for the first driver object
// (or a registration call) and takes them down after the last.
#pragma once

class MainModule
{
public:
    // Starts the libraries; false (with nothing left started) when one does not start.
    bool init();
    // Stops what init started; nothing when initResult is false.
    void exit(bool initResult);
};

MainModule& mainModule();
