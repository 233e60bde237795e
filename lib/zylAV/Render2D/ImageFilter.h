// How images are filtered when they are drawn smaller or larger.
#pragma once

namespace zyl
{
    namespace AV
    {
        namespace Render2D
        {
            enum class ImageFilter
            {
                Nearest,
                Linear,

                Count,
                First = Nearest
            };

            //! The filters for drawing an image smaller (min) and larger (mag).
            struct ImageFilterOptions
            {
                ImageFilter min = ImageFilter::Linear;
                ImageFilter mag = ImageFilter::Nearest;

                bool operator==(const ImageFilterOptions& other) const
                {
                    return min == other.min && mag == other.mag;
                }
                bool operator!=(const ImageFilterOptions& other) const { return !(*this == other); }
            };
        } // namespace Render2D
    }     // namespace AV
} // namespace zyl
