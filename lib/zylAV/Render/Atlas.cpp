/*
 * Asks the driver for its limits, cuts them down to the renderer's own and builds an atlas from
 * the result, logging both steps when a log system is given.
 */
#include <zylAV/Render/Atlas.h>

#include <zylAV/OpenGL/GL.h>
#include <zylAV/OpenGL/TextureAtlas.h>

#include <zylCore/LogSystem.h>

#include <algorithm>
#include <sstream>

namespace zyl::AV::Render
{
namespace
{
const size_t textureAtlasCountMax = 4;
} // namespace

std::shared_ptr<OpenGL::TextureAtlas> createTextureAtlas(const std::shared_ptr<Core::LogSystem>& logSystem,
                                                         const std::string& limitsPrefix,
                                                         const std::string& atlasPrefix, uint16_t sizeMax)
{
    // Zero stays in place if a query writes nothing, and then leads to an atlas without room.
    GLint units = 0;
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    if (logSystem)
    {
        std::stringstream ss;
        ss << "Maximum OpenGL texture units: " << units << "\n"
           << "Maximum OpenGL texture size: " << size;
        logSystem->log(limitsPrefix, ss.str());
    }

    // Negative values are raised to 0 before the cast, which would otherwise turn them into huge
    // sizes. With 32 units the count is 4.
    const auto count =
        static_cast<uint8_t>(std::min(static_cast<size_t>(std::max(units, 0)), textureAtlasCountMax));
    const auto atlasSize =
        static_cast<uint16_t>(std::min(static_cast<size_t>(std::max(size, 0)), static_cast<size_t>(sizeMax)));
    if (logSystem)
    {
        std::stringstream ss;
        // Cast to int because a stream prints a uint8_t as a character.
        ss << "Texture atlas count: " << static_cast<int>(count) << "\n"
           << "Texture atlas size: " << atlasSize;
        logSystem->log(atlasPrefix, ss.str());
    }
    return std::make_shared<OpenGL::TextureAtlas>(count, atlasSize, Image::Type::RGBA_U8, GL_NEAREST, 0);
}
} // namespace zyl::AV::Render
