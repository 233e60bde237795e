// What the tests of image drawing share: images made from a function, frames
// read back as floats, and a context with the 2D renderer.
#pragma once

#include "GLTest.h"

#include <zylAV/Image/Image.h>
#include <zylAV/Image/PixelConvert.h>
#include <zylAV/OCIO/System.h>
#include <zylAV/OpenGL/OffscreenBuffer.h>
#include <zylAV/Render2D/Render.h>

#include <zylCore/Context.h>
#include <zylCore/tests/PeerCommand.h>
#include <zylCore/tests/ServicesTestUtil.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace zyl::Test
{
using namespace zyl::AV;
using Image::Type;
using Render2D::ImageCache;
using Render2D::ImageOptions;

using Pixel = glm::vec4;

//! An image whose channel c of pixel (x, y) is value(x, y, c), in [0, 1].
inline std::shared_ptr<Image::Image> makeImage(const Image::Info& info,
                                               const std::function<float(int, int, int)>& value)
{
    auto out = Image::Image::create(info);
    const size_t w = info.size.w;
    std::vector<float> rgba(w * 4);
    std::vector<uint8_t> row(w * Image::getByteCount(info.type));
    for (uint16_t y = 0; y < info.size.h; ++y)
    {
        for (size_t x = 0; x < w; ++x)
        {
            for (int c = 0; c < 4; ++c)
            {
                rgba[x * 4 + c] = value(static_cast<int>(x), y, c);
            }
        }
        Image::convert(rgba.data(), Type::RGBA_F32, row.data(), info.type, w);
        std::memcpy(out->getData(y), row.data(), row.size());
    }
    return out;
}

inline float pattern(int x, int y, int c)
{
    return static_cast<float>((x * 37 + y * 11 + c * 53) % 101) / 100.F;
}

//! The pixels of a frame, first row = top row.
class Frame
{
public:
    Frame(uint16_t w, uint16_t h, std::vector<uint8_t> data) : _w(w), _h(h), _data(std::move(data)) {}

    Pixel operator()(int x, int y) const
    {
        const size_t i = static_cast<size_t>((_h - 1 - y) * _w + x);
        Pixel out;
        std::memcpy(&out[0], _data.data() + i * 16, 16);
        return out;
    }

private:
    uint16_t _w;
    uint16_t _h;
    std::vector<uint8_t> _data;
};

inline std::string text(const Pixel& p)
{
    std::stringstream ss;
    ss << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
    return ss.str();
}

inline ::testing::AssertionResult near(const Pixel& expected, const Pixel& value, float tolerance)
{
    for (int c = 0; c < 4; ++c)
    {
        if (!(std::fabs(expected[c] - value[c]) <= tolerance))
        {
            return ::testing::AssertionFailure()
                   << "expected " << text(expected) << ", got " << text(value) << ", channel " << c;
        }
    }
    return ::testing::AssertionSuccess();
}

class Render2DImageTest : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        env.set("ZYL_DOCUMENTS_PATH", dir.path());
        env.unset("ZYL_LOG_CONSOLE");
        env.unset("OCIO");
        context = Core::Context::create("render2dimage");
        render = Render2D::Render::create(context);
    }

    void TearDown() override { release(); }

    void release()
    {
        render.reset();
        ocio.reset();
        context.reset();
    }

    //! Draws one frame of the given size into a float buffer and reads it back.
    Frame draw(uint16_t w, uint16_t h, const std::function<void()>& calls)
    {
        auto buffer = OpenGL::OffscreenBuffer::create(Image::Size(w, h), Type::RGBA_F32);
        OpenGL::OffscreenBufferBinding binding(buffer);
        render->beginFrame(Image::Size(w, h));
        calls();
        render->endFrame();
        return Frame(w, h, readPixels(w, h, Type::RGBA_F32));
    }

    //! The log lines of the renderer, after the context has written them all.
    std::string log()
    {
        release();
        return TestUtil::readFile(dir.file("render2dimage.log"));
    }

    static ImageOptions options(ImageCache cache)
    {
        ImageOptions out;
        out.alphaBlend = AlphaBlend::None;
        out.cache = cache;
        return out;
    }

    zyl::Test::TempDir dir;
    TestUtil::Env env;
    std::shared_ptr<Core::Context> context;
    std::shared_ptr<OCIO::System> ocio;
    std::shared_ptr<Render2D::Render> render;
};

//! The numbers that a command prints, or none when it fails.
inline std::vector<double> numbersOf(const std::string& command)
{
    std::vector<double> out;
    FILE* f = ::popen(inCLocale(command).c_str(), "r");
    if (!f)
    {
        return out;
    }
    std::string text;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
    {
        text.append(buffer, n);
    }
    if (::pclose(f) != 0)
    {
        return {};
    }
    std::istringstream ss(text);
    double v = 0.0;
    while (ss >> v)
    {
        out.push_back(v);
    }
    return out;
}
} // namespace zyl::Test
