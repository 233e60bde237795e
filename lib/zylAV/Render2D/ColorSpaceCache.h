// The colour-space conversions that the renderer draws images through: each
// one a program of its own with OpenColorIO's shader function and tables.
#pragma once

#include <zylAV/Render2D/RenderPrivate.h>

#include <zylAV/OCIO/Library.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zyl::AV::Render2D
{
//! One conversion: its id (the value of "colorSpace" and the number in its
//! function's name), its GLSL function, the tables that the function samples
//! and the program that draws through it.
struct ColorSpaceData
{
    ColorSpaceData() = default;
    ~ColorSpaceData();

    ColorSpaceData(const ColorSpaceData&) = delete;
    ColorSpaceData& operator=(const ColorSpaceData&) = delete;

    size_t id = 0;
    std::string function;

    struct Texture
    {
        GLenum target = 0;
        GLuint name = 0;
    };
    //! Bound from the renderer's first free texture unit on, in order.
    std::vector<Texture> textures;

    //! Made with the conversion, so that a program that fails is a conversion
    //! that fails; empty while the renderer's shader files could not be read.
    Program program;

    //! The frame that drew it last.
    uint64_t frame = 0;
};

//! The conversions keyed by what they compute, as OpenColorIO's processor
//! cache id tells it: a conversion follows the configuration and the files
//! that it was loaded from, and a configuration chosen again finds its
//! conversions made. The least recently drawn ones go first.
class ColorSpaceCache
{
public:
    //! The conversion in the library's current configuration, made when it
    //! is new. A new conversion compiles one program with its own function
    //! alone, whatever else is cached. Throws what OpenColorIO or the shader
    //! compiler throw, and std::runtime_error when its tables need more
    //! texture units than the driver has from the first one given.
    std::shared_ptr<ColorSpaceData> get(const OCIO::Convert&, uint64_t frame, int firstTextureUnit,
                                        const std::function<Program(const ColorSpaceData&)>& makeProgram);

    //! Drops the least recently drawn conversions beyond the count, never
    //! one that the given frame drew.
    void trim(size_t count, uint64_t frame);

    size_t getSize() const { return _byProcessor.size(); }

private:
    //! The configuration that the names below were looked up in.
    OCIO_NAMESPACE::ConstConfigRcPtr _config;
    std::map<OCIO::Convert, std::shared_ptr<ColorSpaceData>> _byConvert;
    std::map<std::string, std::shared_ptr<ColorSpaceData>> _byProcessor;
};
} // namespace zyl::AV::Render2D
