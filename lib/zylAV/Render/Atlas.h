// The texture atlas that the 2D and the 3D renderer each make at start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zyl
{
namespace Core
{
class LogSystem;
} // namespace Core

namespace AV::OpenGL
{
class TextureAtlas;
} // namespace AV::OpenGL

namespace AV::Render
{
//! The largest size of an atlas texture.
constexpr uint16_t textureAtlasSizeMax = 8192;

//! An RGBA atlas of as many textures as the driver has texture units and as large as it allows,
//! at most 4 of sizeMax pixels. The driver's limits are logged under the first prefix and the
//! atlas's size under the second: the 2D renderer logs the two under different names. The
//! OpenGL context must be current.
std::shared_ptr<OpenGL::TextureAtlas> createTextureAtlas(const std::shared_ptr<Core::LogSystem>&,
                                                         const std::string& limitsPrefix,
                                                         const std::string& atlasPrefix,
                                                         uint16_t sizeMax = textureAtlasSizeMax);
} // namespace AV::Render
} // namespace zyl
