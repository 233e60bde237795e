#include "Application.h"

namespace zyl
{
    namespace TestPattern
    {
        struct Application::Private
        {
        };

        void Application::_init(std::list<std::string>& args)
        {
            CmdLine::Application::_init(args);
            _parseCmdLine(args);
        }

        Application::Application() : _p(new Private) {}

        Application::~Application() {}

        std::shared_ptr<Application> Application::create(std::list<std::string>& args)
        {
            auto out = std::shared_ptr<Application>(new Application);
            out->_init(args);
            return out;
        }

        void Application::tick(const std::chrono::steady_clock::time_point& time,
                               const std::chrono::microseconds& delta)
        {
            Core::Context::tick(time, delta);
            // Nothing is rendered yet: one pass brings every system through its first tick.
            exit(0);
        }
    } // namespace TestPattern
} // namespace zyl
