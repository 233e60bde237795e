#include <zylAV/Render2D/Render.h>

#include <zylAV/GLFW/System.h>
#include <zylAV/Image/Data.h>
#include <zylAV/OpenGL/OffscreenBuffer.h>
#include <zylAV/OpenGL/Shader.h>

#include <zylCore/Context.h>
#include <zylCore/FileSystem.h>
#include <zylCore/Path.h>
#include <zylCore/ResourceSystem.h>
#include <zylCore/tests/ProcessFolder.h>
#include <zylCore/tests/ServicesTestUtil.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>

using namespace zyl;
using namespace zyl::AV;
using Box = Core::BBox::tBBox2<float>;

namespace
{
//! A context with the GLFW system and the renderer, logging into a folder
//! of its own.
class Render2DTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Inside the process's own folder, which goes with it on every way out: made there
        // exclusively, with a random part, so that no folder of another's is taken for it.
        std::string documents = zyl::Test::getProcessFolder() + "/Render2D-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-XXXXXX";
        ASSERT_TRUE(::mkdtemp(documents.data())) << documents;
        _documents = documents;
        _env.set("ZYL_DOCUMENTS_PATH", _documents.string());
        _context = Core::Context::create("zylAVGLTest");
        _logFile = _context->getSystemT<Core::ResourceSystem>()
                       ->getPath(Core::FileSystem::ResourcePath::LogFile)
                       .get();
        _glfw = GLFW::System::create(_context);
    }

    void TearDown() override
    {
        release();
        std::filesystem::remove_all(_documents);
    }

    void createRender() { _render = Render2D::Render::create(_context); }

    //! Ends the renderer, GLFW and the context, in that order.
    void release()
    {
        _render.reset();
        _glfw.reset();
        _context.reset();
    }

    //! The log lines with the prefix, after the context has written them all.
    std::vector<std::string> logLines(const std::string& prefix)
    {
        release();
        return TestUtil::logLines(_logFile, prefix);
    }

    //! Draws a frame as the test-pattern tool does and reads it back, first
    //! row of memory = bottom row of the frame.
    std::vector<uint8_t> drawPattern(uint16_t w, uint16_t h, float offset)
    {
        auto buffer = OpenGL::OffscreenBuffer::create(Image::Size(w, h), Image::Type::RGBA_U8);
        OpenGL::OffscreenBufferBinding binding(buffer);
        _render->beginFrame(Image::Size(w, h));
        _render->setFillColor(Image::Color(.5F, .5F, .5F, 1.F));
        _render->drawRect(Box({0.F, 0.F}, {static_cast<float>(w), static_cast<float>(h)}));
        _render->setFillColor(Image::Color(1.F, 1.F, 1.F, 1.F));
        const int n = static_cast<int>(offset / 100.F);
        float x = (offset - static_cast<float>(n * 100)) - 10.F;
        while (static_cast<float>(w - 1) + 10.F > x)
        {
            _render->drawRect(Box({x, 0.F}, {x + 10.F, static_cast<float>(h - 1)}));
            x += 100.F;
        }
        _render->endFrame();
        return readBack(w, h);
    }

    static int getInteger(GLenum name)
    {
        GLint out = 0;
        glGetIntegerv(name, &out);
        return out;
    }

    static std::vector<uint8_t> readBack(uint16_t w, uint16_t h)
    {
        std::vector<uint8_t> out(w * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }

    TestUtil::Env _env;
    std::filesystem::path _documents;
    std::string _logFile;
    std::shared_ptr<Core::Context> _context;
    std::shared_ptr<GLFW::System> _glfw;
    std::shared_ptr<Render2D::Render> _render;
};
} // namespace

TEST_F(Render2DTest, DrawsTheTestPatternExactly)
{
    createRender();
    struct Case
    {
        uint16_t w;
        uint16_t h;
        float offset;
    };
    for (const auto& test : {Case{1920, 1080, 0.F}, Case{1920, 1080, 10.F}, Case{1920, 1080, 157.F},
                             Case{37, 23, 0.F}, Case{37, 23, 35.F}, Case{251, 7, 99.F}})
    {
        const auto pixels = drawPattern(test.w, test.h, test.offset);
        const int shift = static_cast<int>(test.offset) % 100;
        size_t wrong = 0;
        int greyValue = -1;
        for (int row = 0; row < test.h; ++row)
        {
            for (int x = 0; x < test.w; ++x)
            {
                // Bars cover [k·100 + shift − 10, k·100 + shift) in every row but
                // the bottom one, which is the first in memory.
                const int m = ((x - shift + 10) % 100 + 100) % 100;
                const bool bar = row > 0 && m < 10;
                const uint8_t* p = pixels.data() + (row * test.w + x) * 4;
                if (bar)
                {
                    wrong += !(255 == p[0] && 255 == p[1] && 255 == p[2] && 255 == p[3]);
                }
                else
                {
                    // One grey everywhere: 127 or 128, as the driver rounds 0.5.
                    if (greyValue < 0)
                    {
                        greyValue = p[0];
                    }
                    wrong += !((127 == p[0] || 128 == p[0]) && p[0] == greyValue && p[1] == greyValue &&
                               p[2] == greyValue && 255 == p[3]);
                }
            }
        }
        EXPECT_EQ(0U, wrong) << test.w << " x " << test.h << " offset " << test.offset;
    }
}

// An opaque colour covers whatever the buffer holds, also what no blend weighs to nothing (an
// infinity times 0 is no number), and translucent colours drawn before and after it still blend.
TEST_F(Render2DTest, OpaqueColoursCoverWhatIsUnderThemAndTranslucentOnesBlend)
{
    createRender();
    auto buffer = OpenGL::OffscreenBuffer::create(Image::Size(3, 1), Image::Type::RGBA_F32);
    OpenGL::OffscreenBufferBinding binding(buffer);
    const float infinity = std::numeric_limits<float>::infinity();
    _render->beginFrame(Image::Size(3, 1));
    const auto fill = [this](const Image::Color& color, float x)
    {
        _render->setFillColor(color);
        _render->drawRect(Box({x, 0.F}, {x + 1.F, 1.F}));
    };
    fill(Image::Color(.5F, .5F, .5F, .5F), 0.F);
    fill(Image::Color(1.F, 0.F, 0.F, 1.F), 0.F);
    fill(Image::Color(infinity, infinity, infinity, 1.F), 1.F);
    fill(Image::Color(0.F, 1.F, 0.F, 1.F), 1.F);
    fill(Image::Color(0.F, 0.F, 1.F, 1.F), 2.F);
    fill(Image::Color(1.F, 1.F, 1.F, .5F), 2.F);
    _render->endFrame();
    std::vector<float> pixels(3 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 3, 1, GL_RGBA, GL_FLOAT, pixels.data());
    EXPECT_EQ(std::vector<float>({1.F, 0.F, 0.F, 1.F, 0.F, 1.F, 0.F, 1.F, .5F, .5F, 1.F, 1.F}), pixels);
}

TEST_F(Render2DTest, ClipsCullsAndClearsTheFrame)
{
    createRender();
    auto buffer = OpenGL::OffscreenBuffer::create(Image::Size(8, 4), Image::Type::RGBA_U8);
    OpenGL::OffscreenBufferBinding binding(buffer);

    // A frame with no draw calls clears to 0 and makes an empty buffer.
    glClearColor(1.F, 1.F, 1.F, 1.F);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(0U, _render->getVBOSize());
    _render->beginFrame(Image::Size(8, 4));
    _render->endFrame();
    EXPECT_EQ(std::vector<uint8_t>(8 * 4 * 4, 0), readBack(8, 4));
    EXPECT_EQ(0U, _render->getVBOSize());

    // A box reaching in from the left is drawn clipped; one touching the frame's
    // edge from outside is kept (but covers nothing); an empty list and a box
    // wholly outside add no vertices; a colour of another type is converted.
    _render->beginFrame(Image::Size(8, 4));
    _render->setFillColor(Image::Color(1.F, 0.F, 0.F, 1.F).convert(Image::Type::RGBA_U8));
    _render->drawRect(Box({-5.F, 0.F}, {2.F, 4.F}));
    _render->drawRect(Box({8.F, 0.F}, {12.F, 4.F}));
    _render->drawRects({});
    _render->drawRect(Box({9.F, 0.F}, {12.F, 4.F}));
    _render->pushClipRect(Box({4.F, 0.F}, {6.F, 2.F}));
    _render->setFillColor(Image::Color(0.F, 0.F, 1.F, 1.F));
    _render->drawRect(Box({3.F, 0.F}, {8.F, 4.F}));
    _render->popClipRect();
    _render->endFrame();
    EXPECT_EQ(18U, _render->getVBOSize());
    const auto pixels = readBack(8, 4);
    for (int row = 0; row < 4; ++row)
    {
        for (int x = 0; x < 8; ++x)
        {
            const uint8_t* p = pixels.data() + (row * 8 + x) * 4;
            const bool red = x < 2;
            // The clip rectangle's top rows are the last rows in memory.
            const bool blue = x >= 4 && x < 6 && row >= 2;
            EXPECT_EQ(red ? 255 : 0, p[0]) << x << ", " << row;
            EXPECT_EQ(blue ? 255 : 0, p[2]) << x << ", " << row;
            EXPECT_EQ(red || blue ? 255 : 0, p[3]) << x << ", " << row;
        }
    }

    // Smaller frames reuse the buffer; a larger one gets one of exactly its size.
    _render->beginFrame(Image::Size(8, 4));
    _render->drawRect(Box({0.F, 0.F}, {1.F, 1.F}));
    _render->endFrame();
    EXPECT_EQ(18U, _render->getVBOSize());
    _render->beginFrame(Image::Size(8, 4));
    _render->drawRects(std::vector<Box>(4, Box({0.F, 0.F}, {1.F, 1.F})));
    _render->endFrame();
    EXPECT_EQ(24U, _render->getVBOSize());
}

TEST_F(Render2DTest, LogsItsLimitsAndStatistics)
{
    createRender();
    const int units = getInteger(GL_MAX_TEXTURE_IMAGE_UNITS);
    const int size = getInteger(GL_MAX_TEXTURE_SIZE);
    {
        auto buffer = OpenGL::OffscreenBuffer::create(Image::Size(4, 4), Image::Type::RGBA_U8);
        OpenGL::OffscreenBufferBinding binding(buffer);
        _render->beginFrame(Image::Size(4, 4));
        _render->drawRects({Box({0.F, 0.F}, {1.F, 1.F}), Box({1.F, 1.F}, {2.F, 2.F})});
        _render->endFrame();
    }
    EXPECT_EQ(0.F, _render->getTextureAtlasPercentage());
    EXPECT_EQ(0U, _render->getDynamicTextureCount());

    // The statistics come at the first tick, then every ten seconds of the
    // context's clock.
    const auto start = std::chrono::steady_clock::now();
    _context->tick(start, std::chrono::microseconds(0));
    _context->tick(start + std::chrono::seconds(9), std::chrono::seconds(9));

    const std::vector<std::string> system = logLines("zyl::AV::Render2D::Render");
    const std::vector<std::string> expected = {"zyl::AV::Render2D::Render starting...",
                                               "Maximum OpenGL texture units: " + std::to_string(units),
                                               "Maximum OpenGL texture size: " + std::to_string(size),
                                               "Texture atlas: 0%",
                                               "Texture IDs: 0",
                                               "Glyph texture IDs: 0",
                                               "Dynamic textures: 16",
                                               "Dynamic texture cache: 0",
                                               "Color space cache: 0",
                                               "VBO size: 12",
                                               "zyl::AV::Render2D::Render exiting..."};
    EXPECT_EQ(expected, system);
}

TEST_F(Render2DTest, AtlasLinesUseTheirOwnPrefix)
{
    createRender();
    const int units = getInteger(GL_MAX_TEXTURE_IMAGE_UNITS);
    const int size = getInteger(GL_MAX_TEXTURE_SIZE);
    const std::vector<std::string> expected = {"Texture atlas count: " + std::to_string(std::min(units, 4)),
                                               "Texture atlas size: " + std::to_string(std::min(size, 8192))};
    EXPECT_EQ(expected, logLines("zyl::AV::Render::Render2D"));
}

TEST_F(Render2DTest, MissingShaderFileIsLoggedAndFailsTheFirstFrameWithTheFileError)
{
    const char* resources = getenv("ZYL_RESOURCE_PATH");
    ASSERT_TRUE(resources);
    const std::string saved = resources;
    const auto empty = _documents / "resources";
    std::filesystem::create_directories(empty / "etc" / "Text");
    std::filesystem::copy(std::filesystem::path(saved) / "etc" / "Text", empty / "etc" / "Text");
    release();
    setenv("ZYL_RESOURCE_PATH", empty.c_str(), 1);
    _context = Core::Context::create("zylAVGLTest");
    _glfw = GLFW::System::create(_context);
    setenv("ZYL_RESOURCE_PATH", saved.c_str(), 1);
    createRender();
    const std::string missing = (empty / "etc" / "Shaders" / "zylAVRender2DVertex.glsl").string();

    {
        auto buffer = OpenGL::OffscreenBuffer::create(Image::Size(4, 4), Image::Type::RGBA_U8);
        OpenGL::OffscreenBufferBinding binding(buffer);
        _render->beginFrame(Image::Size(4, 4));
        _render->drawRect(Box({0.F, 0.F}, {1.F, 1.F}));
        // What failed, as at start, rather than the compiler's view of an empty source; so again
        // in the next frame.
        for (int frame = 0; frame < 2; ++frame)
        {
            try
            {
                _render->endFrame();
                ADD_FAILURE() << "no error";
            }
            catch (const Core::FileSystem::Error& e)
            {
                EXPECT_EQ(missing + ": Cannot open file. No such file or directory", std::string(e.what()));
            }
        }
    }

    const auto lines = logLines("zyl::AV::Render::Render2D");
    ASSERT_EQ(3U, lines.size());
    EXPECT_EQ("[ERROR] " + missing + ": Cannot open file. No such file or directory", lines[2]);
}
