/*
 * Builds an image in two steps, construction and then _init, and returns it only after both have
 * run.
 */
#include <zylAV/Image/Image.h>

namespace zyl::AV::Image
{
std::shared_ptr<Image> Image::create(const Info& info)
{
    return create(info, nullptr);
}

std::shared_ptr<Image> Image::create(const Info& info, const std::shared_ptr<Pool>& pool)
{
    auto out = std::shared_ptr<Image>(new Image);
    out->_init(info, pool);
    return out;
}
} // namespace zyl::AV::Image
