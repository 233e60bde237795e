// The test-pattern tool.
#pragma once

#include <cmdline/Application.h>

namespace zyl
{
    namespace TestPattern
    {
        //! Renders a moving test pattern and writes it as numbered image files.
        class Application : public CmdLine::Application
        {
        protected:
            //! Starts the frame, then parses the command line.
            void _init(std::list<std::string>&);
            Application();

        public:
            ~Application() override;

            static std::shared_ptr<Application> create(std::list<std::string>&);

            void tick(const std::chrono::steady_clock::time_point&,
                      const std::chrono::microseconds&) override;

        private:
            struct Private;
            std::unique_ptr<Private> _p;
        };
    } // namespace TestPattern
} // namespace zyl
