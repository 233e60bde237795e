/*
 * Turns the channel list of a file into layers whose channels can share one image. getLayers
 * splits the list into the channels without a layer prefix and the layers that the library finds,
 * and passes each part to _getLayers. That looks up known sets of names through lookup and find,
 * adds a layer for each set whose channels fit together, then makes layers of whatever is left.
 * The resulting layers hold copies of names, types and samplings, so they outlive the lists they
 * came from.
 */
#include <zylAV/IO/OpenEXR/OpenEXRLayer.h>

#include <zylCore/String.h>

#include <algorithm>
#include <set>

namespace zyl::AV::IO::OpenEXR
{
Channel::Channel(const std::string& name, Image::DataType type, const glm::ivec2& sampling)
    : name(name), type(type), sampling(sampling)
{
}

Layer::Layer(const std::vector<Channel>& channels, bool luminanceChroma)
    : channels(channels), luminanceChroma(luminanceChroma)
{
    // The name is built once, from the channels in the order given; changing the channels later
    // does not update it.
    std::vector<std::string> names;
    for (const auto& i : channels)
    {
        names.push_back(i.name);
    }
    name = getLayerName(names);
}

Image::DataType fromImf(Imf::PixelType value)
{
    switch (value)
    {
    case Imf::UINT:
        return Image::DataType::U32;
    case Imf::HALF:
        return Image::DataType::F16;
    case Imf::FLOAT:
        return Image::DataType::F32;
    default:
        return Image::DataType::None;
    }
}

Imf::PixelType toImf(Image::DataType value)
{
    switch (value)
    {
    case Image::DataType::U32:
        return Imf::UINT;
    case Image::DataType::F32:
        return Imf::FLOAT;
    // None also ends up as HALF, so the two conversions undo each other only for U32, F16 and F32.
    default:
        return Imf::HALF;
    }
}

Channel fromImf(const std::string& name, const Imf::Channel& channel)
{
    return Channel(name, fromImf(channel.type), glm::ivec2(channel.xSampling, channel.ySampling));
}

Core::BBox::tBBox2<int> fromImath(const Imath::Box2i& value)
{
    // The corners are carried over as they are. The maximum is the last pixel, not one past it: a
    // window 1920 pixels wide from 0 has max.x 1919.
    return Core::BBox::tBBox2<int>(glm::ivec2(value.min.x, value.min.y),
                                   glm::ivec2(value.max.x, value.max.y));
}

// The pointer returned points into the list and is valid only as long as the list is. Without a
// match the name stays as it was passed.
const Imf::Channel* find(const Imf::ChannelList& list, std::string& name)
{
    const std::string wanted = Core::String::toLower(name);
    for (auto i = list.begin(); i != list.end(); ++i)
    {
        const std::string full = i.name();
        const size_t dot = full.rfind('.');
        const std::string last = dot != std::string::npos ? full.substr(dot + 1) : full;
        if (Core::String::toLower(last) == wanted)
        {
            name = full;
            return &i.channel();
        }
    }
    return nullptr;
}

Imf::ChannelList getDefaultLayer(const Imf::ChannelList& list)
{
    Imf::ChannelList out;
    for (auto i = list.begin(); i != list.end(); ++i)
    {
        const std::string name = i.name();
        // The name "." has nothing before or after its dot, so the library makes no layer of it;
        // it is kept here.
        if (std::string::npos == name.find('.') || "." == name)
        {
            out.insert(name, i.channel());
        }
    }
    return out;
}

std::string getLayerName(const std::vector<std::string>& names)
{
    // The set sorts the prefixes and drops repeats, while the suffixes keep the order given: Z and
    // diffuse.R give "Z,diffuse.R".
    std::set<std::string> prefixes;
    std::vector<std::string> suffixes;
    for (const auto& i : names)
    {
        const size_t dot = i.rfind('.');
        if (std::string::npos == dot)
        {
            prefixes.insert(i);
        }
        else
        {
            prefixes.insert(i.substr(0, dot));
            suffixes.push_back(i.substr(dot + 1));
        }
    }
    std::string out = Core::String::join(std::vector<std::string>(prefixes.begin(), prefixes.end()), ',');
    if (!suffixes.empty())
    {
        out += "." + Core::String::join(suffixes, ',');
    }
    return out;
}

namespace
{
// A channel that the lookup found, under its full name.
struct Found
{
    std::string name;
    const Imf::Channel* channel = nullptr;

    explicit operator bool() const { return channel != nullptr; }
    // Compares the channels' values (type, sampling, linearity), not their names. Both must have
    // been found, as the pointers are dereferenced; callers test each operand first.
    bool operator==(const Found& other) const { return *channel == *other.channel; }
};

// The long name is tried only when no channel has the short one. A name is a channel's full name
// only if the channel was found.
Found lookup(const Imf::ChannelList& list, const std::string& name,
             const std::string& longName = std::string())
{
    Found out;
    out.name = name;
    out.channel = find(list, out.name);
    if (!out.channel && !longName.empty())
    {
        out.name = longName;
        out.channel = find(list, out.name);
    }
    return out;
}

bool hasSampling(const Found& value, int sampling)
{
    return sampling == value.channel->xSampling && sampling == value.channel->ySampling;
}

// The known groups of one channel list, then every channel that none of them took.
std::vector<Layer> _getLayers(const Imf::ChannelList& list, Channels channels)
{
    std::vector<Layer> out;
    // Full names of the channels already in a group, so that the last loop leaves them out.
    std::set<std::string> used;
    // The order of the group becomes the order of the image's components.
    const auto add = [&out, &used](const std::vector<Found>& group, bool luminanceChroma)
    {
        std::vector<Channel> layer;
        for (const auto& i : group)
        {
            layer.push_back(fromImf(i.name, *i.channel));
            used.insert(i.name);
        }
        out.push_back(Layer(layer, luminanceChroma));
    };
    if (channels != Channels::None)
    {
        const Found r = lookup(list, "r", "red");
        const Found g = lookup(list, "g", "green");
        const Found b = lookup(list, "b", "blue");
        const Found a = lookup(list, "a", "alpha");
        // One image has one pixel type, so the four must match. With half R, G, B and a float A,
        // the next branch takes RGB and A stays available to the tests below.
        if (r && g && b && a && r == g && g == b && b == a)
        {
            add({r, g, b, a}, false);
        }
        else if (r && g && b && r == g && g == b)
        {
            add({r, g, b}, false);
        }

        const Found y = lookup(list, "y");
        const Found ry = lookup(list, "ry");
        const Found by = lookup(list, "by");
        const Found x = lookup(list, "x");
        const Found z = lookup(list, "z");
        // Luminance at full resolution with both chroma channels at half resolution in each
        // direction. Their pixel types are not compared.
        const bool chroma = y && ry && by && hasSampling(y, 1) && hasSampling(ry, 2) && hasSampling(by, 2);
        if (chroma && a && hasSampling(a, 1))
        {
            // Alpha written beside luminance and chroma belongs to their colour,
            // not to a grey image of the luminance alone.
            add({y, ry, by, a}, true);
        }
        else if (y && a && y == a)
        {
            add({y, a}, false);
        }
        else if (chroma)
        {
            add({y, ry, by}, true);
        }
        else if (x && y)
        {
            if (z && x == y && y == z)
            {
                add({x, y, z}, false);
            }
            else if (x == y)
            {
                add({x, y}, false);
            }
            else
            {
                add({x}, false);
            }
        }
        else if (x)
        {
            add({x}, false);
        }
        else if (y)
        {
            add({y}, false);
        }
        else if (z)
        {
            add({z}, false);
        }

        const Found ar = lookup(list, "ar");
        const Found ag = lookup(list, "ag");
        const Found ab = lookup(list, "ab");
        if (ar && ag && ab && ar == ag && ag == ab)
        {
            add({ar, ag, ab}, false);
        }
    }

    // Takes the rest in list order; with Channels::None that is every channel. The iterator
    // advances in the body because one pass can consume several channels.
    for (auto i = list.begin(); i != list.end();)
    {
        if (used.count(i.name()))
        {
            ++i;
            continue;
        }
        std::vector<Channel> layer = {fromImf(i.name(), i.channel())};
        const Imf::Channel& first = i.channel();
        ++i;
        // Only Channels::All joins neighbours, and a run ends at a different channel or one
        // already used: half U and V, then float W, give the layers U,V and W.
        if (Channels::All == channels)
        {
            for (; i != list.end() && i.channel() == first && !used.count(i.name()); ++i)
            {
                layer.push_back(fromImf(i.name(), i.channel()));
            }
        }
        out.push_back(Layer(layer));
    }
    return out;
}
} // namespace

std::vector<Layer> getLayers(const Imf::ChannelList& list, Channels channels)
{
    std::vector<Layer> out = _getLayers(getDefaultLayer(list), channels);
    std::set<std::string> layerNames;
    list.layers(layerNames);
    for (const auto& name : layerNames)
    {
        Imf::ChannelList layer;
        Imf::ChannelList::ConstIterator first;
        Imf::ChannelList::ConstIterator last;
        // The library selects by the prefix, so the layer "light" also includes light.diffuse.R,
        // which is in "light.diffuse" as well.
        list.channelsInLayer(name, first, last);
        for (auto i = first; i != last; ++i)
        {
            layer.insert(i.name(), i.channel());
        }
        const auto layers = _getLayers(layer, channels);
        out.insert(out.end(), layers.begin(), layers.end());
    }
    return out;
}
} // namespace zyl::AV::IO::OpenEXR
