#include <zylAV/Font/Glyph.h>

#include <zylAV/Image/Data.h>

namespace zyl
{
    namespace AV
    {
        namespace Font
        {
            std::shared_ptr<Glyph> Glyph::create()
            {
                return std::make_shared<Glyph>();
            }
        } // namespace Font
    }     // namespace AV
} // namespace zyl
