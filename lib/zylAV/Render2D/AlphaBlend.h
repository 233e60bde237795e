// How a drawn colour is combined with what the framebuffer holds.
#pragma once

namespace zyl::AV
{
enum class AlphaBlend
{
    None,          //!< The source replaces the destination.
    Straight,      //!< The colour is weighted by its alpha.
    Premultiplied, //!< The colour already carries its alpha.

    Count,
    First = None
};
} // namespace zyl::AV
