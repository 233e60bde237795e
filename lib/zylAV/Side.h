// A side of a box.
#pragma once

namespace zyl
{
    namespace AV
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
    } // namespace AV
} // namespace zyl
