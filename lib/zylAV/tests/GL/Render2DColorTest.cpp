/*
 * Draws small images through OpenColorIO conversions into a float buffer and checks the pixels
 * read back. The reference for the broad comparison comes from a Python script, written by the
 * test and run as a child process, which sends the same inputs through the library's CPU
 * processor. The other tests draw single grey pixels to see that a cached conversion follows a
 * changed configuration and survives while it stays in use. A configuration has to be added to the
 * OCIO system before a conversion that names its colour spaces is drawn.
 */
#include "Render2DImageFixture.h"

#include "../OCIOTestConfig.h"

#include <OpenColorIO/OpenColorIO.h>

#include <algorithm>
#include <cstdlib>

using namespace zyl;
using namespace zyl::AV;
using namespace zyl::Test;

namespace
{
const std::string python = "/usr/bin/python3";

bool hasPyOpenColorIO()
{
    // The shell returns non-zero both when the interpreter is missing and when the import fails,
    // so either one leads to a skip. The redirect keeps the import error out of the test output.
    return 0 == std::system((python + " -c 'import PyOpenColorIO' 2>/dev/null").c_str());
}

//! One conversion of an image of one pixel type, held in one cache.
struct ConversionCase
{
    const char* name;
    OCIO::Convert convert;
    Type type;
    ImageCache cache;
};

// Eight by eight gives 64 pixels, the same number as the modulus in sample(), which therefore runs
// through its whole range once per channel.
const uint16_t sampleSize = 8;

//! Shadows (where log curves are steepest), a dark warm colour, mid-grey,
//! ramps through [0, 1] and, for floats, values up to 16.
float sample(int x, int y, int c, bool floats)
{
    const int i = y * sampleSize + x;
    const float darkWarm[3] = {.02F, .01F, .005F};
    if (0 == i)
    {
        return 3 == c ? 1.F : darkWarm[c];
    }
    if (1 == i)
    {
        return 3 == c ? 1.F : .18F;
    }
    if (2 == i)
    {
        // Integer types hold nothing above 1, so they get 1 where floats get 16. Alpha is 1 in
        // both cases.
        return floats || 3 == c ? (3 == c ? 1.F : 16.F) : 1.F;
    }
    if (3 == c)
    {
        return 1.F;
    }
    // The multipliers 7, 21 and 35 are odd, so over the 64 pixels a channel meets all of 0 to 63
    // in a scattered order. For i = 3 the channels give k = 21, 4 and 51, which become .333, .01
    // and .81.
    const int k = (i * (c * 2 + 1) * 7 + c * 5) % 64;
    if (k < 8)
    {
        return static_cast<float>(k) * .0025F;
    }
    if (floats && k >= 56)
    {
        // Covers 1 to 15 in steps of 2, for k from 56 to 63. Integer types fall through to the
        // ramp below instead.
        return 1.F + static_cast<float>(k - 56) * 2.F;
    }
    return static_cast<float>(k) / 63.F;
}

//! What an image of the type holds of the values.
std::vector<float> quantize(const std::vector<float>& rgba, Type type)
{
    std::vector<uint8_t> data(rgba.size() / 4 * Image::getByteCount(type));
    // Goes to the type and back, because a U8 channel moves in steps of 1/255 and cannot hold .18
    // exactly. The reference has to start from the rounded value, or that rounding would count as
    // an error of the conversion. The counts passed here are pixels, not floats.
    Image::convert(rgba.data(), Type::RGBA_F32, data.data(), type, rgba.size() / 4);
    std::vector<float> out(rgba.size());
    Image::convert(data.data(), type, out.data(), Type::RGBA_F32, rgba.size() / 4);
    return out;
}

std::string pythonText(const std::string& value)
{
    // Nothing is escaped, so the value must hold no single quote and no backslash.
    return "'" + value + "'";
}

class Render2DColorTest : public Render2DImageTest
{
protected:
    //! Draws the conversion of a 1 × 1 image of the value and returns what is drawn.
    Pixel drawConverted(const OCIO::Convert& convert, float value)
    {
        auto image = makeImage(Image::Info(1, 1, Type::RGB_F32), [value](int, int, int) { return value; });
        // The "this->" is needed: inside its own initialiser the new variable already hides the
        // fixture's function of the same name.
        auto options = this->options(ImageCache::Dynamic);
        options.colorSpace = convert;
        return draw(1, 1, [&] { render->drawImage(image, glm::vec2(0.F, 0.F), options); })(0, 0);
    }

    //! The id of the conversion that the frame drew last: its program is still
    //! in use and holds the id in "colorSpace".
    static int lastColorSpaceID()
    {
        GLint program = 0;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        // Stays 0 when the program has no active uniform of that name, as the query then fails
        // without writing. Callers can thus tell 0 from the id of a conversion.
        GLint out = 0;
        glGetUniformiv(static_cast<GLuint>(program),
                       glGetUniformLocation(static_cast<GLuint>(program), "colorSpace"), &out);
        return out;
    }
};
} // namespace

TEST_F(Render2DColorTest, ConversionsMatchOpenColorIO)
{
    if (!hasPyOpenColorIO())
    {
        GTEST_SKIP() << "PyOpenColorIO is missing (Debian package python3-pyopencolorio)";
    }
    const std::string configFile = writeOCIOStudioConfig(dir.file("studio"));
    ocio = OCIO::System::create(context);
    // The returned index must be 0 for the first configuration. Going on without one would make
    // the remaining comparisons meaningless, hence the assertion.
    ASSERT_EQ(0, ocio->addConfig(configFile));

    // Built after the configuration is added, since the case named SharedViewColorSpace asks the
    // system to resolve a display and view to a colour space. Cases with a display and a view test
    // the view path, the others a plain conversion from one space to another.
    const std::vector<ConversionCase> cases = {
        {"BuiltInTransform", OCIO::Convert("ACES2065-1", "ACEScc"), Type::RGBA_F32, ImageCache::Dynamic},
        {"ShowCurveAndTable", OCIO::Convert("ACES2065-1", "Show"), Type::RGBA_F32, ImageCache::Dynamic},
        {"CameraLogTable", OCIO::Convert("Camera Log", "ACEScg"), Type::RGBA_F32, ImageCache::Dynamic},
        {"FilmPrintCube", OCIO::Convert("ACEScg", "Film Print"), Type::RGBA_F32, ImageCache::Dynamic},
        {"PrintSPI3D", OCIO::Convert("ACEScg", "Print SPI3D"), Type::RGBA_F32, ImageCache::Dynamic},
        {"GradeCLF", OCIO::Convert("ACEScg", "Grade CLF"), Type::RGBA_F32, ImageCache::Dynamic},
        {"GradeCC", OCIO::Convert("ACEScg", "Grade CC"), Type::RGBA_F32, ImageCache::Dynamic},
        {"ViewWithALook", OCIO::Convert("ACEScg", "sRGB", "Graded"), Type::RGBA_F32, ImageCache::Dynamic},
        {"ViewTransformOfItsOwn", OCIO::Convert("ACEScg", "sRGB", "Untonemapped"), Type::RGBA_F32,
         ImageCache::Dynamic},
        {"SharedView", OCIO::Convert("ACEScg", "Rec.1886", "Film"), Type::RGBA_F32, ImageCache::Atlas},
        {"SharedViewColorSpace", OCIO::Convert("ACEScg", ocio->getColorSpace("Rec.1886", "Film")),
         Type::RGBA_F32, ImageCache::Dynamic},
        {"FloatInTheAtlas", OCIO::Convert("ACEScg", "ACEScct"), Type::RGBA_F32, ImageCache::Atlas},
        {"HalfInTheAtlas", OCIO::Convert("ACEScg", "ACEScct"), Type::RGB_F16, ImageCache::Atlas},
        {"U16InTheAtlas", OCIO::Convert("ACEScg", "ACEScct"), Type::RGBA_U16, ImageCache::Atlas},
        {"U8InTheAtlas", OCIO::Convert("ACES2065-1", "Show"), Type::RGBA_U8, ImageCache::Atlas}};

    const uint16_t w = sampleSize;
    const uint16_t h = sampleSize;
    std::vector<std::vector<float>> inputs;
    std::vector<Frame> frames;
    std::stringstream script;
    // Nine significant digits bring a 32-bit float through text and back unchanged; the script
    // prints its results with as many.
    script.precision(9);
    script << "import PyOpenColorIO as OCIO\n"
           << "c = OCIO.Config.CreateFromFile(" << pythonText(configFile) << ")\n"
           << "def processor(src, dst, display, view):\n"
           << "    if display:\n"
           << "        return c.getProcessor(OCIO.DisplayViewTransform(src=src, display=display, "
              "view=view)).getDefaultCPUProcessor()\n"
           << "    return c.getProcessor(src, dst).getDefaultCPUProcessor()\n"
           << "for args, pixels in [\n";
    for (const auto& i : cases)
    {
        // Relies on the order of the enumeration: F16 and what follows it count as floating point
        // and get samples above 1.
        const bool floats = Image::getDataType(i.type) >= Image::DataType::F16;
        std::vector<float> rgba(w * h * 4);
        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                for (int c = 0; c < 4; ++c)
                {
                    rgba[(y * w + x) * 4 + c] = sample(x, y, c, floats);
                }
            }
        }
        auto image = makeImage(Image::Info(w, h, i.type),
                               [&rgba](int x, int y, int c) { return rgba[(y * sampleSize + x) * 4 + c]; });
        auto options = this->options(i.cache);
        options.colorSpace = i.convert;
        // Frames and inputs are appended once per case, so index i means the same case in all
        // three vectors.
        frames.push_back(draw(w, h, [&] { render->drawImage(image, glm::vec2(0.F, 0.F), options); }));

        inputs.push_back(quantize(rgba, i.type));
        script << "    ((" << pythonText(i.convert.input) << ", " << pythonText(i.convert.output) << ", "
               << pythonText(i.convert.display) << ", " << pythonText(i.convert.view) << "), [";
        // Steps over four floats and writes three, since applyRGB takes no alpha.
        for (size_t p = 0; p < inputs.back().size(); p += 4)
        {
            script << "[" << inputs.back()[p] << ", " << inputs.back()[p + 1] << ", " << inputs.back()[p + 2]
                   << "], ";
        }
        script << "]),\n";
    }
    script << "]:\n"
           << "    p = processor(*args)\n"
           << "    for rgb in pixels:\n"
           << "        print(*('%.9g' % v for v in p.applyRGB(rgb)))\n";
    const std::string scriptFile = dir.file("studio/reference.py");
    writeText(scriptFile, script.str());
    // The single quotes keep a path with spaces in one piece. A script that fails yields no
    // numbers, which the count below turns into a failure before anything is indexed.
    const auto expected = numbersOf(python + " '" + scriptFile + "'");
    ASSERT_EQ(cases.size() * w * h * 3, expected.size());

    for (size_t i = 0; i < cases.size(); ++i)
    {
        // Within 1e-3, relative above 1.
        float error = 0.F;
        std::string worst;
        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                const Pixel value = frames[i](x, y);
                for (int c = 0; c < 3; ++c)
                {
                    // The numbers come in the order case, row, column, channel. Case 1, y = 2, x =
                    // 3, channel 1 is ((1 * 8 + 2) * 8 + 3) * 3 + 1 = 250.
                    const float reference = static_cast<float>(expected[((i * h + y) * w + x) * 3 + c]);
                    // A reference of 16 may be missed by .016, one of .5 by .001.
                    const float e = std::fabs(reference - value[c]) / std::max(1.F, std::fabs(reference));
                    if (e > error)
                    {
                        error = e;
                        std::stringstream ss;
                        ss << "input " << inputs[i][(y * w + x) * 4 + c] << " channel " << c << ": "
                           << value[c] << " where " << reference << " is right";
                        worst = ss.str();
                    }
                }
            }
        }
        // Reports the worst channel of a case once, instead of one failure per pixel, and lets the
        // later cases run.
        EXPECT_LE(error, 1e-3F) << cases[i].name << ", " << worst;
    }
}

TEST_F(Render2DColorTest, ConversionsFollowTheConfiguration)
{
    // "Film" as a gamma of 2.2, as the identity, as a gamma of 1.6 and as a table.
    auto configText = [](const std::string& film)
    {
        // The search path of "." is what finds film.spi1d beside the configuration that names it.
        return "ocio_profile_version: 2\nsearch_path: .\nroles:\n  default: linear\n  reference: linear\n"
               "file_rules:\n  - !<Rule> {name: Default, colorspace: default}\n"
               "displays:\n  D:\n    - !<View> {name: V, colorspace: Film}\n"
               "colorspaces:\n  - !<ColorSpace>\n    name: linear\n  - !<ColorSpace>\n    name: Film\n"
               "    from_scene_reference: " +
               film + "\n";
    };
    const std::string gamma = dir.file("gamma/config.ocio");
    const std::string identity = dir.file("identity/config.ocio");
    const std::string table = dir.file("table/config.ocio");
    writeText(gamma, configText("!<ExponentTransform> {value: 2.2, style: pass_thru}"));
    writeText(identity, configText("!<MatrixTransform> {}"));
    writeText(table, configText("!<FileTransform> {src: film.spi1d, interpolation: linear}"));
    writeText(dir.file("table/film.spi1d"), ocioSpi1D(2, 0.F, 1.F, [](float x) { return x; }));
    ocio = OCIO::System::create(context);
    const OCIO::Convert film("linear", "Film");

    ASSERT_EQ(0, ocio->addConfig(gamma));
    EXPECT_NEAR(std::pow(.5F, 2.2F), drawConverted(film, .5F).r, 1e-4F);
    // Both configurations call their spaces "linear" and "Film", so a conversion cached by name
    // alone would still give about .218 here instead of .5. The draw also shows that the
    // configuration just added is the current one.
    ASSERT_EQ(1, ocio->addConfig(identity));
    EXPECT_NEAR(.5F, drawConverted(film, .5F).r, 1e-4F) << "another configuration";
    ocio->setCurrentIndex(0);
    EXPECT_NEAR(std::pow(.5F, 2.2F), drawConverted(film, .5F).r, 1e-4F) << "the first one again";

    writeText(gamma, configText("!<ExponentTransform> {value: 1.6, style: pass_thru}"));
    // The same path is added again with new content. Two configurations remain and the renewed one
    // is expected last, at index 1; .5 must now give about .33.
    ASSERT_EQ(1, ocio->addConfig(gamma));
    EXPECT_NEAR(std::pow(.5F, 1.6F), drawConverted(film, .5F).r, 1e-4F) << "the file changed";

    ASSERT_EQ(2, ocio->addConfig(table));
    EXPECT_NEAR(.5F, drawConverted(film, .5F).r, 1e-4F);
    writeText(dir.file("table/film.spi1d"), ocioSpi1D(2, 0.F, 1.F, [](float x) { return x * .5F; }));
    // The configuration's own text is unchanged and only the table it refers to differs, so
    // comparing config files would not be enough to notice. The halved table takes .5 to .25.
    ASSERT_EQ(2, ocio->addConfig(table));
    EXPECT_NEAR(.25F, drawConverted(film, .5F).r, 1e-4F) << "the table changed";
}

TEST_F(Render2DColorTest, TheConversionDrawnEveryFrameStays)
{
    // Forty conversions, each a gamma of its own.
    std::stringstream text;
    text << "ocio_profile_version: 2\nroles:\n  default: linear\n  reference: linear\n"
         << "file_rules:\n  - !<Rule> {name: Default, colorspace: default}\n"
         << "displays:\n  D:\n    - !<View> {name: V, colorspace: linear}\n"
         << "colorspaces:\n  - !<ColorSpace>\n    name: linear\n";
    const int count = 40;
    for (int i = 0; i < count; ++i)
    {
        // Names run from g00 to g39 and gammas from 1.1 to 3.05, so no two conversions are alike
        // and none can stand in for another.
        text << "  - !<ColorSpace>\n    name: g" << (i < 10 ? "0" : "") << i
             << "\n    from_scene_reference: !<ExponentTransform> {value: "
             << 1.1F + static_cast<float>(i) * .05F << ", style: pass_thru}\n";
    }
    const std::string configFile = dir.file("gammas/config.ocio");
    writeText(configFile, text.str());
    ocio = OCIO::System::create(context);
    ASSERT_EQ(0, ocio->addConfig(configFile));
    auto image = makeImage(Image::Info(1, 1, Type::RGB_F32), [](int, int, int) { return .5F; });
    auto options = this->options(ImageCache::Dynamic);
    auto convert = [](int i)
    { return OCIO::Convert("linear", std::string("g") + (i < 10 ? "0" : "") + std::to_string(i)); };

    // Every conversion in one frame, the first one last: none goes while the frame draws it.
    draw(1, 1,
         [&]
         {
             // Counts down so that g00 comes last and its program is the one lastColorSpaceID()
             // finds after the frame.
             for (int i = count - 1; i >= 0; --i)
             {
                 options.colorSpace = convert(i);
                 render->drawImage(image, glm::vec2(0.F, 0.F), options);
             }
         });
    const int id = lastColorSpaceID();
    EXPECT_NE(0, id);
    const auto first = draw(1, 1,
                            [&]
                            {
                                options.colorSpace = convert(0);
                                render->drawImage(image, glm::vec2(0.F, 0.F), options);
                            });
    EXPECT_NEAR(std::pow(.5F, 1.1F), first(0, 0).r, 1e-4F);
    EXPECT_EQ(id, lastColorSpaceID()) << "made again after a frame with more than the cache holds";

    // Then one every frame and another used once, more of them than the cache holds.
    for (int i = 1; i < count; ++i)
    {
        // The conversion used once goes first and g00 second, again so that the id read after the
        // frame belongs to g00. Its use in each of these frames is what should keep it cached
        // while the others pass through.
        draw(1, 1,
             [&]
             {
                 options.colorSpace = convert(i);
                 render->drawImage(image, glm::vec2(0.F, 0.F), options);
                 options.colorSpace = convert(0);
                 render->drawImage(image, glm::vec2(0.F, 0.F), options);
             });
        // An assertion, because once the id has changed all later frames would fail too.
        ASSERT_EQ(id, lastColorSpaceID()) << "made again in frame " << i;
    }
}
