/*
 * Starts the AV library's systems one after another and keeps five settings in observable subjects
 * that callers can watch. Construction has two steps: the constructor makes only the empty private
 * state, and _init fills the subjects and creates the systems, so accessors and setters rely on
 * create having run both. A setter stores the value in its subject first; for the default speed,
 * the image filter options and the LCD text, a changed value then goes on to the code that acts on
 * it.
 */
#include <zylAV/AVSystem.h>

#include <zylAV/Audio/System.h>
#include <zylAV/Font/System.h>
#include <zylAV/GLFW/System.h>
#include <zylAV/IO/System.h>
#include <zylAV/OCIO/System.h>
#include <zylAV/Render/ShaderSystem.h>
#include <zylAV/Render2D/Render.h>
#include <zylAV/Render3D/Render.h>
#include <zylAV/Thumbnail/ThumbnailSystem.h>

#include <zylCore/Context.h>

namespace zyl::AV
{
// Of the systems that _init creates, only the two that the setters call are held here. The
// pointers are null until _init has run, and the setters use them without a test.
struct AVSystem::Private
{
    std::shared_ptr<Core::ValueSubject<Core::Time::Units>> timeUnits;
    std::shared_ptr<Core::ValueSubject<AlphaBlend>> alphaBlend;
    std::shared_ptr<Core::ValueSubject<Core::Time::FPS>> defaultSpeed;
    std::shared_ptr<Core::ValueSubject<Render2D::ImageFilterOptions>> imageFilterOptions;
    std::shared_ptr<Core::ValueSubject<bool>> lcdText;
    std::shared_ptr<ThumbnailSystem> thumbnailSystem;
    std::shared_ptr<Render2D::Render> render2D;
};

AVSystem::AVSystem() : _p(new Private) {}

AVSystem::~AVSystem()
{
    auto& p = *_p;
    // Releases in the reverse order of _init: the renderer, then the thumbnail system, then the
    // subjects. A reset gives up only this object's share, so a subject that a caller still holds
    // lives on.
    p.render2D.reset();
    p.thumbnailSystem.reset();
    p.lcdText.reset();
    p.imageFilterOptions.reset();
    p.defaultSpeed.reset();
    p.alphaBlend.reset();
    p.timeUnits.reset();
}

void AVSystem::_init(const std::shared_ptr<Core::Context>& context)
{
    ISystem::_init("zyl::AV::AVSystem", context);
    auto& p = *_p;

    p.timeUnits = Core::ValueSubject<Core::Time::Units>::create(Core::Time::Units::Timecode);
    p.alphaBlend = Core::ValueSubject<AlphaBlend>::create(AlphaBlend::None);
    p.defaultSpeed = Core::ValueSubject<Core::Time::FPS>::create(Core::Time::getDefaultSpeed());
    p.imageFilterOptions =
        Core::ValueSubject<Render2D::ImageFilterOptions>::create(Render2D::ImageFilterOptions());
    p.lcdText = Core::ValueSubject<bool>::create(true);

    // Systems find the ones before them in the context while they are created: the I/O system
    // and the renderers need the GLFW system's OpenGL context.
    auto glfwSystem = GLFW::System::create(context);
    auto ocioSystem = OCIO::System::create(context);
    auto ioSystem = IO::System::create(context);
    auto fontSystem = Font::System::create(context);
    p.thumbnailSystem = ThumbnailSystem::create(context);
    auto shaderSystem = Render::ShaderSystem::create(context);
    p.render2D = Render2D::Render::create(context);
    auto render3D = Render3D::Render::create(context);
    auto audioSystem = Audio::System::create(context);

    // Most of these pointers are locals that end with _init, so each system is registered as a
    // dependency, in the order of creation.
    addDependency(glfwSystem);
    addDependency(ocioSystem);
    addDependency(ioSystem);
    addDependency(fontSystem);
    addDependency(p.thumbnailSystem);
    addDependency(shaderSystem);
    addDependency(p.render2D);
    addDependency(render3D);
    addDependency(audioSystem);
}

std::shared_ptr<AVSystem> AVSystem::create(const std::shared_ptr<Core::Context>& context)
{
    auto out = std::shared_ptr<AVSystem>(new AVSystem);
    out->_init(context);
    return out;
}

std::shared_ptr<Core::IValueSubject<Core::Time::Units>> AVSystem::observeTimeUnits() const
{
    return _p->timeUnits;
}

std::shared_ptr<Core::IValueSubject<AlphaBlend>> AVSystem::observeAlphaBlend() const
{
    return _p->alphaBlend;
}

std::shared_ptr<Core::IValueSubject<Core::Time::FPS>> AVSystem::observeDefaultSpeed() const
{
    return _p->defaultSpeed;
}

std::shared_ptr<Core::IValueSubject<Render2D::ImageFilterOptions>> AVSystem::observeImageFilterOptions() const
{
    return _p->imageFilterOptions;
}

std::shared_ptr<Core::IValueSubject<bool>> AVSystem::observeLCDText() const
{
    return _p->lcdText;
}

void AVSystem::setTimeUnits(Core::Time::Units value)
{
    // The result of setIfChanged is not needed: this value goes no further than its subject.
    _p->timeUnits->setIfChanged(value);
}

void AVSystem::setAlphaBlend(AlphaBlend value)
{
    _p->alphaBlend->setIfChanged(value);
}

void AVSystem::setDefaultSpeed(Core::Time::FPS value)
{
    if (_p->defaultSpeed->setIfChanged(value))
    {
        // Reached only for a real change, so setting the current speed again keeps the thumbnail
        // cache. The process-wide speed changes before the cache is emptied, so that whatever is
        // read again afterwards meets the new speed.
        Core::Time::setDefaultSpeed(value);
        // Cached file information holds durations in the old default speed.
        _p->thumbnailSystem->clearCache();
    }
}

void AVSystem::setImageFilterOptions(const Render2D::ImageFilterOptions& value)
{
    if (_p->imageFilterOptions->setIfChanged(value))
    {
        _p->render2D->setImageFilterOptions(value);
    }
}

void AVSystem::setLCDText(bool value)
{
    if (_p->lcdText->setIfChanged(value))
    {
        _p->render2D->setLCDText(value);
    }
}
} // namespace zyl::AV
