// The conversions that the CPU makes byte for byte as the GPU converter makes them.
#pragma once

#include <array>
#include <cstdint>

namespace zyl::AV::Image
{
class Convert;
class Data;
class Info;

//! Converts as a GPU converter (Convert) does, to the byte, where that is a table look-up a
//! channel on the CPU: 8-bit RGB and RGBA sources to 8-bit RGB or RGBA, to RGB_U10 words in
//! either byte order and to RGB or RGBA F16 in either byte order, at the same size and
//! orientation. There the GPU makes each channel from its own 8-bit value alone (value / 255,
//! stored as the target type stores it, a missing alpha as one), so what it makes of each of the
//! 256 values is all there is to know: the table is learnt from the converter itself, whose
//! drivers round halves their own way. On a software renderer the GPU's conversion costs
//! several times the drawing of the picture, which the CPU converts in a fraction of that.
class ConvertAsGPU
{
public:
    //! Converts a ramp of the 256 values once, in the OpenGL context current on the calling
    //! thread. Throws as Convert::process does.
    explicit ConvertAsGPU(Convert&);

    //! False, having written nothing, for any other conversion, or a target made for another
    //! description. Used from any thread.
    bool process(const Data& source, const Info& targetInfo, Data& target) const;

private:
    std::array<uint8_t, 256> _u8{};
    //! For each byte order of the words (least significant first, then most), each channel's
    //! share of an RGB_U10 word: a word is the three shares together.
    std::array<std::array<std::array<uint32_t, 256>, 3>, 2> _u10{};
    //! The halves in the machine's byte order, then in the other.
    std::array<std::array<uint16_t, 256>, 2> _f16{};
};
} // namespace zyl::AV::Image
