// The module singleton of this test program, whose init and exit each test may set, and an
// application that records what the module does with it.
#pragma once

#include "qx/uia/AppModule.h"
#include "qx/uia/Application.h"

#include <functional>
#include <string>
#include <vector>

namespace uiatest
{
class ProgramModule final : public QX::UIA::AppModule
{
public:
    bool init() override { return onInit ? onInit() : true; }
    void exit(int initResult) override
    {
        exits.push_back(initResult);
        if (onExit)
            onExit(initResult);
    }

    std::function<bool()> onInit;
    std::function<void(int)> onExit;
    std::vector<int> exits;
};

ProgramModule& programModule();

class LoggingApplication : public QX::UIA::Application
{
public:
    explicit LoggingApplication(std::vector<std::string>& log, bool initSucceeds = true)
        : m_log(log), m_bInitSucceeds(initSucceeds)
    {
    }
    ~LoggingApplication() override { m_log.push_back("deleted"); }
    bool init() override
    {
        Application::init();
        m_log.push_back("init");
        return m_bInitSucceeds;
    }
    void exit(int initResult) override
    {
        Application::exit(initResult);
        m_log.push_back("exit " + std::to_string(initResult));
    }
    void prepareUrl(std::string& url) override { url += "?from=app"; }

private:
    std::vector<std::string>& m_log;
    bool m_bInitSucceeds;
};
} // namespace uiatest
