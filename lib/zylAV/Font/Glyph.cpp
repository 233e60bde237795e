/*
 * Makes the empty shared glyph that getGlyph fills in before caching it.
 */
#include <zylAV/Font/Glyph.h>

#include <zylAV/Image/Data.h>

namespace zyl::AV::Font
{
std::shared_ptr<Glyph> Glyph::create()
{
    return std::make_shared<Glyph>();
}
} // namespace zyl::AV::Font
