/*
 * Checks the set of systems that AVSystem creates in a context: their order, the signal state
 * after start-up, the notifications sent on changes, and the refusal of a second set in one
 * process. One fixture makes the set before each test and puts back the process-wide default speed
 * afterwards. The start-up test uses a fixture that makes none, since signals must be prepared
 * first. Values sent to observers are gathered by Seen and compared as whole lists, so an extra
 * notification fails as surely as a missing one.
 */
#include <zylAV/AVSystem.h>

#include <zylAV/Audio/System.h>
#include <zylAV/GLFW/System.h>
#include <zylAV/IO/System.h>
#include <zylAV/OpenGL/GL.h>
#include <zylAV/OpenGL/OffscreenBuffer.h>
#include <zylAV/OCIO/System.h>
#include <zylAV/Render/ShaderSystem.h>
#include <zylAV/Render2D/Render.h>
#include <zylAV/Thumbnail/ThumbnailSystem.h>
#include <zylAV/tests/IOTestUtil.h>
#include <zylAV/tests/JackStandIn.h>
#include <zylAV/tests/SignalState.h>

#include <zylCore/FileInfo.h>
#include <zylCore/TextSystem.h>

#include <gmock/gmock.h>

#include <fstream>

using namespace zyl;
using namespace zyl::AV;
using ::testing::ElementsAre;

namespace
{
class AVSystemTest : public Test::IOContextTest
{
protected:
    void SetUp() override
    {
        IOContextTest::SetUp();
        avSystem = AVSystem::create(context);
    }

    void TearDown() override
    {
        avSystem.reset();
        Core::Time::setDefaultSpeed(speed);
    }

    //! Every value an observer of the subject receives, the first being the one it had.
    template <typename T> struct Seen
    {
        // The callback holds this, so a Seen must stay where it was built: the observer of a copy
        // would still add to the first one's values.
        explicit Seen(const std::shared_ptr<Core::IValueSubject<T>>& subject)
            : observer(Core::ValueObserver<T>::create(subject,
                                                      [this](const T& value) { values.push_back(value); }))
        {
        }
        // Declared before the observer, and so built first and destroyed last: the observer
        // delivers the present value while it is being created, and the list must already exist.
        std::vector<T> values;
        std::shared_ptr<Core::ValueObserver<T>> observer;
    };

    // Taken as the fixture object is built, before SetUp creates the systems.
    const Core::Time::FPS speed = Core::Time::getDefaultSpeed();
    std::shared_ptr<AVSystem> avSystem;
};
} // namespace

TEST_F(AVSystemTest, CreatesTheSystemsInOrder)
{
    std::vector<std::string> names;
    for (const auto& i : context->getSystems())
    {
        names.push_back(i->getSystemName());
    }
    const auto first = std::find(names.begin(), names.end(), "zyl::AV::AVSystem");
    ASSERT_NE(names.end(), first);
    // The comparison runs to the end of the list, so a system added after the audio one fails here
    // as well. Systems that the context had before AVSystem are left out.
    EXPECT_THAT(std::vector<std::string>(first, names.end()),
                ElementsAre("zyl::AV::AVSystem", "zyl::AV::GLFW::System", "zyl::AV::OCIO::System",
                            "zyl::AV::IO::System", "zyl::AV::Font::System", "zyl::AV::ThumbnailSystem",
                            "zyl::AV::Render::ShaderSystem", "zyl::AV::Render2D::Render",
                            "zyl::AV::Render3D::Render", "zyl::AV::Audio::System"));
    EXPECT_TRUE(context->getSystemT<Render2D::Render>());
    EXPECT_TRUE(context->getSystemT<OCIO::System>());
    EXPECT_TRUE(context->getSystemT<IO::System>());
    EXPECT_EQ(avSystem, context->getSystemT<AVSystem>());
}

namespace
{
class AVSystemStartUpTest : public Test::IOContextTest
{
};
} // namespace

TEST_F(AVSystemStartUpTest, LeavesTheSignalsAsTheyWere)
{
    // JACK 2's library blocks SIGPIPE in the thread that asks it for devices; in the main thread
    // that would keep a tool whose reader went (`| head -1`) from ending. The program's own
    // handler and blocked signal stay too.
    zyl::Test::JackStandIn jack(zyl::Test::JackStandIn::Mode::BlockSIGPIPE);
    struct sigaction action = {};
    struct sigaction old = {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(0, sigaction(SIGUSR1, &action, &old));
    sigset_t blocked;
    sigemptyset(&blocked);
    // A signal blocked beforehand shows up a mask that was cleared instead of restored, which an
    // empty mask could not.
    sigaddset(&blocked, SIGUSR2);
    sigset_t oldMask;
    pthread_sigmask(SIG_BLOCK, &blocked, &oldMask);

    const auto before = zyl::Test::SignalState::get();
    auto avSystem = AVSystem::create(context);
    EXPECT_THAT(zyl::Test::SignalState::get().compare(before), ::testing::IsEmpty());
    // Also once the devices are listed.
    context->getSystemT<Audio::System>()->getDevices();
    EXPECT_GE(jack.getCalls(), 1U);
    EXPECT_THAT(zyl::Test::SignalState::get().compare(before), ::testing::IsEmpty());

    // Handlers and masks outlast the test, so both are put back. The checks above are EXPECT,
    // which carry on to this point after a failure.
    avSystem.reset();
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    sigaction(SIGUSR1, &old, nullptr);
}

TEST_F(AVSystemTest, SettersNotifyOnlyOnChange)
{
    Seen<Core::Time::Units> units(avSystem->observeTimeUnits());
    avSystem->setTimeUnits(Core::Time::Units::Timecode);
    avSystem->setTimeUnits(Core::Time::Units::Frames);
    avSystem->setTimeUnits(Core::Time::Units::Frames);
    // Three calls give one notification: Timecode was already set and Frames is repeated.
    EXPECT_THAT(units.values, ElementsAre(Core::Time::Units::Timecode, Core::Time::Units::Frames));

    Seen<AlphaBlend> alphaBlend(avSystem->observeAlphaBlend());
    avSystem->setAlphaBlend(AlphaBlend::None);
    avSystem->setAlphaBlend(AlphaBlend::Premultiplied);
    EXPECT_THAT(alphaBlend.values, ElementsAre(AlphaBlend::None, AlphaBlend::Premultiplied));

    Seen<bool> lcdText(avSystem->observeLCDText());
    avSystem->setLCDText(true);
    avSystem->setLCDText(false);
    EXPECT_THAT(lcdText.values, ElementsAre(true, false));

    // Only the mag filter differs: still a change.
    Seen<Render2D::ImageFilterOptions> filters(avSystem->observeImageFilterOptions());
    Render2D::ImageFilterOptions options;
    avSystem->setImageFilterOptions(options);
    options.mag = Render2D::ImageFilter::Linear;
    avSystem->setImageFilterOptions(options);
    // Stops before the indexing below if an entry is missing. Setting the default options first
    // must not have added one.
    ASSERT_EQ(2u, filters.values.size());
    EXPECT_EQ(Render2D::ImageFilter::Linear, filters.values[0].min);
    EXPECT_EQ(Render2D::ImageFilter::Nearest, filters.values[0].mag);
    EXPECT_EQ(options, filters.values[1]);
    EXPECT_EQ(options, context->getSystemT<Render2D::Render>()->getImageFilterOptions());
}

TEST_F(AVSystemTest, DefaultSpeedBecomesTheProcessDefault)
{
    EXPECT_EQ(speed, avSystem->observeDefaultSpeed()->get());
    // Has to differ from the present default, whatever that is: 24 gives 25, and another speed
    // gives 24.
    const auto other = Core::Time::FPS::_24 == speed ? Core::Time::FPS::_25 : Core::Time::FPS::_24;
    Seen<Core::Time::FPS> seen(avSystem->observeDefaultSpeed());
    avSystem->setDefaultSpeed(other);
    EXPECT_EQ(other, Core::Time::getDefaultSpeed());
    // The same value again is not pushed on: a change of the core default made elsewhere stays.
    Core::Time::setDefaultSpeed(speed);
    avSystem->setDefaultSpeed(other);
    EXPECT_EQ(speed, Core::Time::getDefaultSpeed());
    // Two entries: neither the direct change of the core default nor the repeated set reaches the
    // observer.
    EXPECT_THAT(seen.values, ElementsAre(speed, other));
}

TEST_F(AVSystemTest, ASecondSetInTheProcessIsRefused)
{
    // GLFW and the OpenGL entry points are the process's: a second set is refused with a clear
    // error, and the refused one, when its context ends, leaves the first set's GLFW alone.
    {
        auto second = Core::Context::create("second");
        second->getSystemT<Core::TextSystem>()->waitForReads();
        try
        {
            AVSystem::create(second);
            // FAIL returns from the test instead of throwing, so the catch below cannot hide it.
            // An exception of another type escapes and fails the test too.
            FAIL() << "no error";
        }
        catch (const GLFW::Error& e)
        {
            EXPECT_EQ(text("error_glfw_in_use"), e.what());
        }
    }

    // The first set still draws and answers thumbnails.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    EXPECT_NE(0U, texture);
    glDeleteTextures(1, &texture);
    auto render = context->getSystemT<Render2D::Render>();
    auto buffer = OpenGL::OffscreenBuffer::create(Image::Size(2, 2), Image::Type::RGBA_U8);
    {
        OpenGL::OffscreenBufferBinding binding(buffer);
        render->beginFrame(Image::Size(2, 2));
        render->drawRect(Core::BBox::tBBox2<float>({0.F, 0.F}, {2.F, 2.F}));
        render->endFrame();
        uint8_t pixel[4] = {};
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        EXPECT_EQ(255, pixel[0]);
    }
    const std::string fileName = logDir.file("white.ppm");
    // The temporary stream closes at the end of the statement, so the header and the pixel's three
    // bytes are written out before the thumbnail system opens the file.
    std::ofstream(fileName, std::ios::binary) << "P6\n1 1\n255\n" << std::string(3, '\xff');
    auto info = context->getSystemT<ThumbnailSystem>()->getInfo(Core::FileSystem::FileInfo(fileName));
    // The limit turns a stuck thumbnail request into a failure, and the ASSERT keeps get() from
    // blocking on it.
    ASSERT_EQ(std::future_status::ready, info.future.wait_for(std::chrono::seconds(10)));
    EXPECT_EQ(1U, info.future.get().video.size());
}
