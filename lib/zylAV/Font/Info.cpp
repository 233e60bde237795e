#include <zylAV/Font/Info.h>

namespace zyl
{
    namespace AV
    {
        namespace Font
        {
            Error::Error(const std::string& message) : std::runtime_error(message) {}
        } // namespace Font
    }     // namespace AV
} // namespace zyl
