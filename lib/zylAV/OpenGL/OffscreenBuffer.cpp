/*
 * Builds framebuffers that own their colour and depth textures, and copies the pixels of the bound
 * framebuffer back into memory. Creation chooses a storage type, makes the textures, attaches them
 * and checks the result, throwing on failure. Read-back is a free function that works on the
 * framebuffer bound at that moment, so a buffer must be bound before it is called. The two halves
 * share one convention: two-channel colour is stored as four channels and narrowed again after
 * reading. Both act on OpenGL's context-wide state and leave bindings and pack settings changed.
 */
#include <zylAV/OpenGL/OffscreenBuffer.h>

#include <zylAV/OpenGL/Texture.h>

#include <zylCore/Memory.h>

#include <array>
#include <cstring>
#include <vector>

namespace zyl
{
namespace AV::OpenGL
{
namespace
{
const size_t depthCount = static_cast<size_t>(OffscreenDepthType::Count);

//! GL_MESA_pack_invert's parameter: glReadPixels then returns the top row first.
const GLenum packInvert = 0x8758;

//! Whether the current context reads pixels back top row first on request (Mesa's drivers do):
//! the rows then land where they go, with no pass over the image to turn them over.
bool hasPackInvert()
{
    // Extensions are asked for by index because core profiles refuse the single extension string.
    // Nothing is cached, so the answer follows whichever context is current.
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i)
    {
        const auto* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (name && 0 == std::strcmp(name, "GL_MESA_pack_invert"))
        {
            return true;
        }
    }
    return false;
}

GLsizei getSampleCount(OffscreenSampling value)
{
    // Indexed by the enum's value, so the order must match its declaration: _4 has index 2 and
    // gives 4. The 0 for None makes _init choose an ordinary texture.
    const std::array<GLsizei, static_cast<size_t>(OffscreenSampling::Count)> data = {0, 2, 4, 8, 16};
    return data[static_cast<size_t>(value)];
}

// Makes and sizes one attachment texture, leaving it bound.
GLuint createTexture(GLenum target, GLsizei samples, const Image::Size& size, GLenum internalFormat,
                     GLenum format, GLenum type, const char* error)
{
    GLuint out = 0;
    glGenTextures(1, &out);
    if (!out)
    {
        throw OffscreenBufferError(error);
    }
    glBindTexture(target, out);
    // Multisample textures have no sampler state, and setting wrap or filter on that target is an
    // OpenGL error, so those calls belong to the other branch.
    if (GL_TEXTURE_2D_MULTISAMPLE == target)
    {
        glTexImage2DMultisample(target, samples, internalFormat, size.w, size.h, GL_FALSE);
    }
    else
    {
        glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // The default minifying filter expects mipmaps; with level 0 alone the texture would be
        // incomplete when sampled.
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(target, 0, static_cast<GLint>(internalFormat), size.w, size.h, 0, format, type, nullptr);
    }
    return out;
}

// Drawing writes red, green, blue and alpha, and a two-channel texture would keep red and green:
// an LA buffer stores all four in its data type, and its read-back takes the red and the alpha.
Image::Type getStorageType(Image::Type type)
{
    // One, three and four channels pass through unchanged. LA with 16-bit floats becomes RGBA with
    // 16-bit floats, and LA with 8-bit integers becomes RGBA with 8-bit integers.
    if (Image::getChannelCount(type) != 2)
    {
        return type;
    }
    const uint8_t bitDepth = Image::getBitDepth(type);
    switch (Image::getDataType(type))
    {
    case Image::DataType::F16:
    case Image::DataType::F32:
        return Image::getFloatType(4, bitDepth);
    default:
        return Image::getIntType(4, bitDepth);
    }
}

// Keeps the first and the last of four channels of each pixel, in a row of width pixels.
template <typename T> void packLuminanceAlpha(const uint8_t* rgba, uint8_t* la, size_t width)
{
    for (size_t x = 0; x < width; ++x, rgba += 4 * sizeof(T), la += 2 * sizeof(T))
    {
        std::memcpy(la, rgba, sizeof(T));
        std::memcpy(la + sizeof(T), rgba + 3 * sizeof(T), sizeof(T));
    }
}

// Chooses the copy by channel size, so half floats travel as uint16_t and floats as uint32_t. The
// default case serves four-byte channels.
void packLuminanceAlpha(const uint8_t* rgba, uint8_t* la, size_t width, size_t channelBytes)
{
    switch (channelBytes)
    {
    case 1:
        packLuminanceAlpha<uint8_t>(rgba, la, width);
        break;
    case 2:
        packLuminanceAlpha<uint16_t>(rgba, la, width);
        break;
    default:
        packLuminanceAlpha<uint32_t>(rgba, la, width);
        break;
    }
}

// Works in double because a float cannot hold 4294967295 exactly. An input of 0.5 gives
// 2147483647.5, plus .5 is 2147483648. Values of 1 or more give full scale; negative values and
// NaN fail the first test and give 0.
uint32_t toU32(float value)
{
    constexpr double full = 4294967295.0;
    const double v = static_cast<double>(value);
    return static_cast<uint32_t>(v > 0.0 ? (v < 1.0 ? v * full + .5 : full) : 0.0);
}
} // namespace

GLenum getInternalFormat(OffscreenDepthType value)
{
    const std::array<GLenum, depthCount> data = {0, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT32F};
    return data[static_cast<size_t>(value)];
}

GLenum getGLFormat(OffscreenDepthType value)
{
    // No pixels are supplied when the depth texture is made, so this format and its type have only
    // to be a legal pair for the internal format.
    const std::array<GLenum, depthCount> data = {0, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT};
    return data[static_cast<size_t>(value)];
}

GLenum getGLType(OffscreenDepthType value)
{
    const std::array<GLenum, depthCount> data = {0, GL_UNSIGNED_INT, GL_FLOAT};
    return data[static_cast<size_t>(value)];
}

OffscreenBufferError::OffscreenBufferError(const std::string& message) : std::runtime_error(message) {}

OffscreenBuffer::OffscreenBuffer() {}

// Zero marks a name that was never made, so this also cleans up after an _init that threw halfway.
// The owning context must be current.
OffscreenBuffer::~OffscreenBuffer()
{
    if (_id)
    {
        glDeleteFramebuffers(1, &_id);
        _id = 0;
    }
    if (_colorID)
    {
        glDeleteTextures(1, &_colorID);
        _colorID = 0;
    }
    if (_depthID)
    {
        glDeleteTextures(1, &_depthID);
        _depthID = 0;
    }
}

// Runs once, from create, on an object already held by a shared_ptr. A throw at any step leaves
// the names made so far in the members, for the destructor to delete.
void OffscreenBuffer::_init(const Image::Size& size, Image::Type colorType, OffscreenDepthType depthType,
                            OffscreenSampling sampling)
{
    _size = size;
    _colorType = colorType;
    _depthType = depthType;
    _sampling = sampling;

    const GLsizei samples = getSampleCount(sampling);
    // Both attachments take the same target and sample count, which a complete framebuffer
    // requires.
    const GLenum target = samples ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    if (colorType != Image::Type::None)
    {
        const Image::Type storageType = getStorageType(colorType);
        _colorID = createTexture(target, samples, size, Texture::getInternalFormat(storageType),
                                 Image::getGLFormat(storageType), Image::getGLType(storageType),
                                 "error_opengl_color_texture_creation");
    }
    if (depthType != OffscreenDepthType::None)
    {
        _depthID = createTexture(target, samples, size, getInternalFormat(depthType), getGLFormat(depthType),
                                 getGLType(depthType), "error_opengl_depth_texture_creation");
    }

    glGenFramebuffers(1, &_id);
    if (!_id)
    {
        throw OffscreenBufferError("error_opengl_frame_buffer_creation");
    }
    // Attaching and checking act on the bound framebuffer, so it is bound first. shared_from_this
    // works here because create already owns the object; calling it from the constructor would
    // fail.
    const OffscreenBufferBinding binding(shared_from_this());
    if (_colorID)
    {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, _colorID, 0);
    }
    if (_depthID)
    {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, target, _depthID, 0);
    }
    // The driver may refuse a combination of formats, sizes or samples even though each texture
    // got a name, and this is where that shows.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        throw OffscreenBufferError("error_opengl_frame_buffer_init");
    }
}

std::shared_ptr<OffscreenBuffer> OffscreenBuffer::create(const Image::Size& size, Image::Type colorType,
                                                         OffscreenDepthType depthType,
                                                         OffscreenSampling sampling)
{
    // The constructor is protected, which rules out make_shared. Ownership starts before _init, so
    // an exception destroys the object.
    auto out = std::shared_ptr<OffscreenBuffer>(new OffscreenBuffer);
    out->_init(size, colorType, depthType, sampling);
    return out;
}

void OffscreenBuffer::bind()
{
    glBindFramebuffer(GL_FRAMEBUFFER, _id);
}

OffscreenBufferBinding::OffscreenBufferBinding(const std::shared_ptr<OffscreenBuffer>& buffer)
    : _buffer(buffer)
{
    // The buffer is used unchecked, so it must not be null.
    _buffer->bind();
}

OffscreenBufferBinding::~OffscreenBufferBinding() {}

void readPixels(const Image::Info& info, uint8_t* data, RowOrder order)
{
    const uint16_t w = info.size.w;
    const uint16_t h = info.size.h;
    const size_t scanlineByteCount = Image::getScanlineByteCount(info);
    // A U32 row of floats takes as many bytes as the row of integers it becomes, so the
    // floats land where their integers go, padding included.
    const bool u32 = Image::DataType::U32 == Image::getDataType(info.type);
    const bool swap = info.layout.endian != Core::Memory::Endian::LSB;
    const GLenum format = Image::getGLFormat(info.type);
    const GLenum type = u32 ? GL_FLOAT : Image::getGLType(info.type);
    // U32 pixels arrive as floats that toU32 must read in native order, so the driver's swap is
    // withheld and the finished integers are swapped below.
    glPixelStorei(GL_PACK_SWAP_BYTES, swap && !u32 ? GL_TRUE : GL_FALSE);
    // Pack settings persist in the context; values left by other code would shift or skew the
    // rows.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    // Where the rows read one at a time go; a single read turns them over itself where it can.
    bool turn = RowOrder::TopFirst == order && h > 1;
    // With four rows turned, y 0 lands in row 3. The lambda captures turn by reference, so it must
    // be called before turn is cleared.
    const auto target = [&](uint16_t y)
    { return data + static_cast<size_t>(turn ? h - 1 - y : y) * scanlineByteCount; };
    if (2 == Image::getChannelCount(info.type))
    {
        // The buffer holds LA as RGBA (getStorageType): read all four, keep red and alpha.
        const size_t channelBytes = Image::getByteCount(Image::getDataType(info.type));
        const size_t rgbaRowBytes = static_cast<size_t>(w) * 4 * channelBytes;
        std::vector<uint8_t> rgba(rgbaRowBytes * h);
        // The temporary rows are tight. At an alignment of 8, three RGBA pixels of 8 bits would
        // take 16 bytes instead of 12 and overrun the vector.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, type, rgba.data());
        for (uint16_t y = 0; y < h; ++y)
        {
            packLuminanceAlpha(rgba.data() + y * rgbaRowBytes, target(y), w, channelBytes);
        }
        // The rows already went to their turned places; left set, the final pass would turn them
        // back.
        turn = false;
    }
    else if (isRowAlignment(info.layout.alignment))
    {
        glPixelStorei(GL_PACK_ALIGNMENT, info.layout.alignment);
        // The extension list is searched only when rows need turning.
        const bool invert = turn && hasPackInvert();
        if (invert)
        {
            glPixelStorei(packInvert, GL_TRUE);
            turn = false;
        }
        glReadPixels(0, 0, w, h, format, type, data);
        if (invert)
        {
            // Switched off again so that later reads in this context are not inverted.
            glPixelStorei(packInvert, GL_FALSE);
        }
    }
    else
    {
        // OpenGL packs rows to 1, 2, 4 or 8 bytes only; other alignments take one read
        // per row.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        for (uint16_t y = 0; y < h; ++y)
        {
            glReadPixels(0, y, w, 1, format, type, target(y));
        }
        turn = false;
    }

    if (u32)
    {
        // Counts channel values without padding, so padding bytes are left alone. The pass treats
        // each row alike and can therefore run before the rows are turned.
        const size_t rowValues = static_cast<size_t>(w) * Image::getChannelCount(info.type);
        for (uint16_t y = 0; y < h; ++y)
        {
            uint8_t* row = data + y * scanlineByteCount;
            for (size_t i = 0; i < rowValues; ++i)
            {
                float value = 0.F;
                std::memcpy(&value, row + i * 4, 4);
                const uint32_t out = toU32(value);
                std::memcpy(row + i * 4, &out, 4);
            }
            if (swap)
            {
                // Swapping comes after scaling, since toU32 needs native floats and the caller
                // wants swapped integers.
                Core::Memory::endian(row, rowValues, 4);
            }
        }
    }

    // Still set only after a single read without pack inversion. Rows are exchanged in pairs
    // through one spare row: with five, 0 and 4 swap, then 1 and 3, and row 2 stays.
    if (turn)
    {
        std::vector<uint8_t> row(scanlineByteCount);
        for (uint16_t y = 0; y < h / 2; ++y)
        {
            uint8_t* top = data + y * scanlineByteCount;
            uint8_t* bottom = data + (h - 1 - y) * scanlineByteCount;
            std::memcpy(row.data(), top, scanlineByteCount);
            std::memcpy(top, bottom, scanlineByteCount);
            std::memcpy(bottom, row.data(), scanlineByteCount);
        }
    }
}
} // namespace AV::OpenGL

// The labels follow the order of the enum's values, with none for Count.
ZYL_ENUM_IMPLEMENT(AV::OpenGL::OffscreenDepthType, "offscreen_depth_type_none", "offscreen_depth_type_24",
                   "offscreen_depth_type_32");
ZYL_ENUM_IMPLEMENT(AV::OpenGL::OffscreenSampling, "offscreen_sampling_none", "offscreen_sampling_2",
                   "offscreen_sampling_4", "offscreen_sampling_8", "offscreen_sampling_16");
} // namespace zyl
