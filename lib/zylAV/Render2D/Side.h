// A side of a box.
#pragma once

namespace zyl::AV
{
enum class Side
{
    None,
    Left,
    Top,
    Right,
    Bottom,

    Count,
    First = None
};
} // namespace zyl::AV
