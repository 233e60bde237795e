#include <zylAV/Image/Image.h>

namespace zyl::AV::Image
{
std::shared_ptr<Image> Image::create(const Info& info)
{
    auto out = std::shared_ptr<Image>(new Image);
    out->_init(info);
    return out;
}
} // namespace zyl::AV::Image
