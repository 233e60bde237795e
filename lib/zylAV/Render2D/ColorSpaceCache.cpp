/*
 * Builds and caches one GPU program for each distinct colour conversion, together with its lookup
 * textures. get first searches by the names of the conversion and then by the processor's cache
 * id, so that different names for the same calculation share one program. Both maps point to the
 * same data, whose frame number is renewed at each get and tells trim what was used least
 * recently. Creation and release both call OpenGL, so its context has to be current.
 */
#include <zylAV/Render2D/ColorSpaceCache.h>

#include <zylAV/OpenGL/Shader.h>

#include <stdexcept>

namespace zyl::AV::Render2D
{
namespace
{
// Ids of colour-space conversions; never reused, so that a conversion made
// again gets a shader function of a new name.
size_t colorSpaceID = 1;

// Text for error messages: the input, then either display and view or the output.
std::string describe(const OCIO::Convert& convert)
{
    return convert.input + " to " +
           (convert.isDisplayView() ? convert.display + " / " + convert.view : convert.output);
}

//! A texture of the table as OpenColorIO computed it, in floats: the tables of
//! log and film curves step by less than 8 or 16 bits show.
ColorSpaceData::Texture makeTexture(const OCIO::Library::GpuTexture& table)
{
    ColorSpaceData::Texture out;
    const GLenum targets[] = {GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D};
    // The number of dimensions has to be 1, 2 or 3, as it indexes the array directly.
    out.target = targets[table.dimensions - 1];
    glGenTextures(1, &out.name);
    glBindTexture(out.target, out.name);
    // Clamping keeps lookups at the ends of the table from blending with the opposite end.
    glTexParameteri(out.target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(out.target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(out.target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    const GLint filter = table.linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(out.target, GL_TEXTURE_MAG_FILTER, filter);
    // Has to be set, because the default minifying filter expects mipmaps and only level 0 is
    // uploaded.
    glTexParameteri(out.target, GL_TEXTURE_MIN_FILTER, filter);
    // Unpack settings are global to the context. Values left by another upload would make the
    // driver read the table with wrong offsets or byte order.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, 0);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
    const GLint internalFormat = 1 == table.channels ? GL_R32F : GL_RGB32F;
    const GLenum format = 1 == table.channels ? GL_RED : GL_RGB;
    const auto w = static_cast<GLsizei>(table.width);
    const auto h = static_cast<GLsizei>(table.height);
    switch (table.dimensions)
    {
    case 1:
        glTexImage1D(out.target, 0, internalFormat, w, 0, format, GL_FLOAT, table.values.data());
        break;
    case 2:
        glTexImage2D(out.target, 0, internalFormat, w, h, 0, format, GL_FLOAT, table.values.data());
        break;
    default:
        // A 3D table is a cube, so its width serves for all three sides.
        glTexImage3D(out.target, 0, internalFormat, w, w, w, 0, format, GL_FLOAT, table.values.data());
        break;
    }
    return out;
}
} // namespace

// Also runs when get fails halfway, so textures made before an error are released.
ColorSpaceData::~ColorSpaceData()
{
    for (const auto& texture : textures)
    {
        glDeleteTextures(1, &texture.name);
    }
}

std::shared_ptr<ColorSpaceData>
ColorSpaceCache::get(const OCIO::Convert& convert, uint64_t frame, int firstTextureUnit,
                     const std::function<Program(const ColorSpaceData&)>& makeProgram)
{
    // Names mean what the current configuration says: another configuration, or the same
    // one loaded again, looks them up anew (the library makes a copy of the configuration
    // that is made current, so a configuration chosen again is another object too).
    auto config = OCIO_NAMESPACE::GetCurrentConfig();
    if (config != _config)
    {
        // Only the names are forgotten. Programs stay in the other map and are found again if the
        // new configuration leads to the same processor id.
        _byConvert.clear();
        _config = config;
    }
    const auto i = _byConvert.find(convert);
    if (i != _byConvert.end())
    {
        i->second->frame = frame;
        return i->second;
    }

    auto processor = OCIO::Library::getProcessor(convert);
    const std::string processorID = processor->getCacheID();
    auto j = _byProcessor.find(processorID);
    if (j == _byProcessor.end())
    {
        // The number becomes part of the function name and is the same one that data->id receives
        // below.
        const auto shader =
            OCIO::Library::getGpuShader(processor, "colorSpace" + std::to_string(colorSpaceID));
        GLint units = 0;
        glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
        // Checked before any texture is made. Three tables starting at unit 2 take units 2 to 4
        // and need a driver with at least 5.
        if (firstTextureUnit + static_cast<GLint>(shader.textures.size()) > units)
        {
            throw std::runtime_error(describe(convert) +
                                     ": the conversion needs more texture units than the driver has");
        }
        auto data = std::make_shared<ColorSpaceData>();
        data->id = colorSpaceID++;
        data->function = shader.text;
        for (const auto& table : shader.textures)
        {
            data->textures.push_back(makeTexture(table));
        }
        // Called once the function text and textures are filled in, as the callback builds the
        // program from them. It is not called again for a cached conversion.
        data->program = makeProgram(*data);
        if (data->program.shader)
        {
            // glUniform calls act on the program in use, so it has to be bound first. The values
            // stay in the program and are set just this once.
            data->program.shader->bind();
            for (size_t k = 0; k < shader.textures.size(); ++k)
            {
                // Table k is expected at unit firstTextureUnit + k when drawing. A cached program
                // keeps the units of its first request, so callers have to pass the same first
                // unit each time.
                data->program.shader->setUniform(shader.textures[k].sampler,
                                                 firstTextureUnit + static_cast<int>(k));
            }
            for (const auto& uniform : shader.uniforms)
            {
                // A uniform that the linker dropped has location -1, which glUniform calls ignore.
                const GLint location =
                    glGetUniformLocation(data->program.shader->getProgram(), uniform.name.c_str());
                const auto floats = static_cast<GLsizei>(uniform.floats.size());
                switch (uniform.type)
                {
                case OCIO::Library::GpuUniform::Type::Float:
                    glUniform1fv(location, floats, uniform.floats.data());
                    break;
                case OCIO::Library::GpuUniform::Type::Vec3:
                    // The count is in vectors, not floats: 6 floats are 2 vectors.
                    glUniform3fv(location, floats / 3, uniform.floats.data());
                    break;
                case OCIO::Library::GpuUniform::Type::Int:
                    glUniform1iv(location, static_cast<GLsizei>(uniform.ints.size()), uniform.ints.data());
                    break;
                }
            }
        }
        j = _byProcessor.emplace(processorID, data).first;
    }
    j->second->frame = frame;
    // Remembers these names too, so the next request skips the processor lookup.
    _byConvert[convert] = j->second;
    return j->second;
}

// Removes the least recently used conversions until count remain, but none used in the given
// frame. With frames 5, 7, 9 and 9, a count of 1 and frame 9, the first two go and two stay.
void ColorSpaceCache::trim(size_t count, uint64_t frame)
{
    while (_byProcessor.size() > count)
    {
        auto oldest = _byProcessor.end();
        for (auto i = _byProcessor.begin(); i != _byProcessor.end(); ++i)
        {
            if (i->second->frame < frame &&
                (oldest == _byProcessor.end() || i->second->frame < oldest->second->frame))
            {
                oldest = i;
            }
        }
        if (oldest == _byProcessor.end())
        {
            // Every conversion was drawn in this frame: each is needed in the next one too.
            break;
        }
        // The name entries share ownership, so they have to go as well; otherwise the data would
        // live on and get would still return it.
        for (auto i = _byConvert.begin(); i != _byConvert.end();)
        {
            i = i->second == oldest->second ? _byConvert.erase(i) : std::next(i);
        }
        _byProcessor.erase(oldest);
    }
}
} // namespace zyl::AV::Render2D
