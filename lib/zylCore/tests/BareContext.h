// A context without start-up, for tests that register only the systems they need.
#pragma once

#include <zylCore/Context.h>

#include <memory>

namespace zyl
{
    namespace Test
    {
        class BareContext : public Core::Context
        {
        public:
            static std::shared_ptr<BareContext> create()
            {
                return std::shared_ptr<BareContext>(new BareContext);
            }
        };
    } // namespace Test
} // namespace zyl
