// A context with the GLFW system and the 2D renderer, and frames drawn into an
// offscreen buffer and read back.
#pragma once

#include <zylAV/GLFW/System.h>
#include <zylAV/OpenGL/OffscreenBuffer.h>
#include <zylAV/Render2D/Render.h>

#include <zylAV/tests/IOTestUtil.h>

#include <functional>
#include <vector>

namespace zyl::Test
{
//! RGBA_U8 pixels of a frame, addressed from its top-left corner.
struct Pixels
{
    int w = 0;
    int h = 0;
    std::vector<uint8_t> data;

    //! OpenGL reads the bottom row first.
    const uint8_t* at(int x, int y) const { return data.data() + ((h - 1 - y) * w + x) * 4; }
};

class Render2DFrameTest : public IOContextTest
{
protected:
    void SetUp() override
    {
        IOContextTest::SetUp();
        glfw = AV::GLFW::System::create(context);
        render = AV::Render2D::Render::create(context);
    }

    //! Draws one frame in white unless the function says otherwise.
    Pixels frame(uint16_t w, uint16_t h, const std::function<void(AV::Render2D::Render&)>& draw)
    {
        auto buffer = AV::OpenGL::OffscreenBuffer::create(AV::Image::Size(w, h), AV::Image::Type::RGBA_U8);
        AV::OpenGL::OffscreenBufferBinding binding(buffer);
        render->beginFrame(AV::Image::Size(w, h));
        render->setFillColor(AV::Image::Color(1.F, 1.F, 1.F, 1.F));
        draw(*render);
        render->endFrame();
        Pixels out;
        out.w = w;
        out.h = h;
        out.data.resize(w * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data.data());
        return out;
    }

    std::shared_ptr<AV::GLFW::System> glfw;
    std::shared_ptr<AV::Render2D::Render> render;
};
} // namespace zyl::Test
