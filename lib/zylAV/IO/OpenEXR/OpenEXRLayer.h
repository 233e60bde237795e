// How the channels of an OpenEXR file are grouped into layers, each layer one
// image of the image model.
#pragma once

#include <zylAV/IO/OpenEXR/OpenEXR.h>
#include <zylAV/IO/OpenEXR/OpenEXRLibrary.h>

#include <zylAV/Image/Type.h>

#include <zylCore/BBox.h>

#include <glm/vec2.hpp>

#include <string>
#include <vector>

namespace zyl::AV::IO::OpenEXR
{
//! One channel of a file as the image model sees it.
struct Channel
{
    Channel() = default;
    Channel(const std::string& name, Image::DataType type, const glm::ivec2& sampling);

    std::string name; //!< The full name in the file, such as diffuse.R.
    Image::DataType type = Image::DataType::None;
    glm::ivec2 sampling = glm::ivec2(1, 1);
};

//! Channels that together form one pixel type: channel k is component k of the image.
struct Layer
{
    Layer(const std::vector<Channel>& channels = std::vector<Channel>(), bool luminanceChroma = false);

    std::string name;
    std::vector<Channel> channels;
    bool luminanceChroma = false; //!< Y, RY, BY (and A), delivered as RGB (RGBA).
};

//! U32, F16, F32; None for any other pixel type.
Image::DataType fromImf(Imf::PixelType);

//! UINT for U32, FLOAT for F32, HALF for every other data type.
Imf::PixelType toImf(Image::DataType);

Channel fromImf(const std::string& name, const Imf::Channel&);

Core::BBox::tBBox2<int> fromImath(const Imath::Box2i&);

//! The first channel whose last name component (after the last ".") equals the name,
//! ignoring case; the name is then replaced by the channel's full name. Null when there
//! is none.
const Imf::Channel* find(const Imf::ChannelList&, std::string& name);

//! The channels whose names have no ".", and one named "." alone.
Imf::ChannelList getDefaultLayer(const Imf::ChannelList&);

//! The distinct prefixes (before the last ".") joined with ",", then "." and the
//! suffixes joined with ","; R, G, B, A give "A,B,G,R", diffuse.R, diffuse.G give
//! "diffuse.R,G".
std::string getLayerName(const std::vector<std::string>& names);

//! The layers of the default layer's channels, then those of every layer that the
//! library finds in the names.
std::vector<Layer> getLayers(const Imf::ChannelList&, Channels);
} // namespace zyl::AV::IO::OpenEXR
