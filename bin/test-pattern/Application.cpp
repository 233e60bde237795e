#include "Application.h"

#include <zylAV/IO/IIO.h>
#include <zylAV/IO/ISequenceWrite.h>
#include <zylAV/IO/System.h>
#include <zylAV/Image/Color.h>
#include <zylAV/Image/Image.h>
#include <zylAV/OpenGL/OffscreenBuffer.h>
#include <zylAV/Render2D/Render.h>

#include <zylCore/FileInfo.h>
#include <zylCore/Frame.h>
#include <zylCore/Memory.h>
#include <zylCore/Speed.h>
#include <zylCore/StringFormat.h>
#include <zylCore/TextSystem.h>
#include <zylCore/Timer.h>

#include <algorithm>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace zyl::TestPattern
{
namespace
{
const AV::Image::Size sizeDefault(1920, 1080);
const size_t frameCountDefault = 100;
const AV::Image::Type typeDefault = AV::Image::Type::RGBA_U8;
const size_t framesInFlight = 6;
const size_t framesInFlightByteCountMax = 64 * Core::Memory::megabyte;

template <typename T> std::string toString(const T& value)
{
    std::stringstream ss;
    ss << value;
    return ss.str();
}

//! The whole percentage of frames handed over: 0 before the first, 100 once the last is (and for a
//! run of no frames, which has nothing left to do).
uint64_t getProgress(size_t frame, size_t frameCount)
{
    if (0 == frameCount)
    {
        return 100;
    }
    return static_cast<uint64_t>(frame) * 100 / frameCount;
}

//! Whether a word that no stage took is meant as an option: a lone "-" is a name.
bool isOptionLike(const std::string& word)
{
    return word.size() > 1 && '-' == word[0];
}

//! Whole numbers from 1 to 65535, digits only: a sign would wrap around, and no image
//! has an empty side.
bool parseDimension(const std::string& text, uint16_t& value)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    {
        return false;
    }
    const unsigned long number = std::stoul(text);
    if (0 == number || number > 65535)
    {
        return false;
    }
    value = static_cast<uint16_t>(number);
    return true;
}

//! A frame count: a whole number from 0 to the largest int, digits only. A sign, a fraction or
//! letters after the digits would be read as another count than the one meant, and one past the
//! range would be cut to it.
std::optional<size_t> parseFrameCount(const std::string& text)
{
    const std::string max = std::to_string(std::numeric_limits<int>::max());
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    {
        return std::nullopt;
    }
    const std::string digits = text.substr(std::min(text.find_first_not_of('0'), text.size() - 1));
    if (digits.size() > max.size() || (digits.size() == max.size() && digits > max))
    {
        return std::nullopt;
    }
    return static_cast<size_t>(std::stoul(digits));
}

//! The width and the height within the one word; a word that holds anything else (one
//! number, a third one, letters) gives no size rather than a part of one.
std::optional<AV::Image::Size> parseSize(const std::string& word)
{
    std::istringstream ss(word);
    std::string w;
    std::string h;
    std::string rest;
    AV::Image::Size out;
    if (!(ss >> w >> h) || ss >> rest || !parseDimension(w, out.w) || !parseDimension(h, out.h))
    {
        return std::nullopt;
    }
    return out;
}
} // namespace

struct Application::Private
{
    Core::FileSystem::FileInfo output;
    std::optional<size_t> frameCount;
    std::optional<AV::Image::Size> size;
    std::optional<AV::Image::Type> type;
    size_t frame = 0;
    AV::Image::Info info;
    std::list<std::shared_ptr<AV::Image::Image>> images;
    //! The frames' buffers, read back into again once the writer is done with them: a new buffer
    //! costs the kernel's zeroing of each of its pages.
    std::shared_ptr<AV::Image::Pool> pool = AV::Image::Pool::create();
    float offset = 0.F;
    std::shared_ptr<AV::OpenGL::OffscreenBuffer> offscreenBuffer;
    std::shared_ptr<AV::Render2D::Render> render;
    std::shared_ptr<AV::IO::IWrite> writer;
    std::shared_ptr<Core::Time::Timer> timer;
    std::optional<uint64_t> progress; //!< The last value printed.
};

void Application::_init(std::list<std::string>& args)
{
    CmdLine::Application::_init(args);
    _parseCmdLine(args);
}

Application::Application() : _p(new Private) {}

Application::~Application()
{
    // The writer joins its thread before the images it may still be converting are released.
    auto& p = *_p;
    p.timer.reset();
    p.writer.reset();
    p.render.reset();
    p.offscreenBuffer.reset();
    p.images.clear();
}

std::shared_ptr<Application> Application::create(std::list<std::string>& args)
{
    auto out = std::shared_ptr<Application>(new Application);
    out->_init(args);
    return out;
}

void Application::run()
{
    auto& p = *_p;
    if (!p.frameCount)
    {
        p.frameCount = frameCountDefault;
    }
    if (!p.size)
    {
        p.size = sizeDefault;
    }
    if (!p.type)
    {
        p.type = typeDefault;
    }

    p.info = AV::Image::Info(*p.size, *p.type);
    try
    {
        p.offscreenBuffer = AV::OpenGL::OffscreenBuffer::create(p.info.size, p.info.type,
                                                                AV::OpenGL::OffscreenDepthType::None,
                                                                AV::OpenGL::OffscreenSampling::None);
    }
    catch (const AV::OpenGL::OffscreenBufferError& e)
    {
        // The buffer names only its text key; the size and the type are what the user can change.
        throw std::runtime_error(Core::String::Format("-size \"{0}\", -type {1}: {2}")
                                     .arg(toString(p.info.size))
                                     .arg(toString(p.info.type))
                                     .arg(getSystemT<Core::TextSystem>()->getText(e.what())));
    }
    p.render = getSystemT<AV::Render2D::Render>();
    auto ioSystem = getSystemT<AV::IO::System>();

    AV::IO::Info ioInfo;
    AV::IO::VideoInfo videoInfo;
    videoInfo.info = p.info;
    videoInfo.speed = Core::Time::Speed();
    ioInfo.video.push_back(videoInfo);
    p.writer = ioSystem->write(p.output, ioInfo, AV::IO::WriteOptions());
    // The writer's four frames in flight last four passes: a frame whose writing takes longer (a
    // PNG frame's compression, on a core that another program shares) keeps the next one in the
    // queue, and the pass that finds the queue full hands nothing over. Six cover a tenth of a
    // second of writing, while the frames they hold, as rendered or as the writer stores them,
    // stay small beside the rest of the program.
    AV::Image::Info stored = p.info;
    if (const auto sequenceWriter = std::dynamic_pointer_cast<AV::IO::ISequenceWrite>(p.writer))
    {
        stored.type = sequenceWriter->getWriteType(p.info.type);
    }
    const size_t frameByteCount =
        std::max(AV::Image::getScanlineByteCount(p.info), AV::Image::getScanlineByteCount(stored)) *
        p.info.size.h;
    if (frameByteCount * framesInFlight <= framesInFlightByteCountMax)
    {
        p.writer->setThreadCount(framesInFlight);
    }

    p.timer = Core::Time::createRepeatingTimer(shared_from_this(), Core::Time::TimerValue::Medium,
                                               [this] { _printProgress(); });

    // The first frame is drawn before the loop starts: its drawing compiles the renderer's
    // shaders, which would make the first pass overrun its slot, and with a frame waiting the
    // first pass already hands one over, so the last frame reaches the writer a pass earlier.
    if (*p.frameCount > 0)
    {
        _render();
    }
    CmdLine::Application::run();

    if (getSignal() != 0)
    {
        // Released, the writer takes no more frames and waits for those it is writing: each one
        // either takes its name whole or fails and removes its temporary file.
        p.writer.reset();
        return;
    }
    const std::string error = p.writer->getError();
    if (!error.empty())
    {
        throw std::runtime_error(error);
    }
}

void Application::tick(const std::chrono::steady_clock::time_point& time,
                       const std::chrono::microseconds& delta)
{
    Core::Context::tick(time, delta);

    auto& p = *_p;
    {
        std::lock_guard<std::mutex> lock(p.writer->getMutex());
        auto& queue = p.writer->getVideoQueue();
        if (!p.images.empty() && queue.getFrameCount() < queue.getMax())
        {
            queue.addFrame({static_cast<int64_t>(p.frame), p.images.front()});
            p.images.pop_front();
            ++p.frame;
        }
        if (p.frame >= *p.frameCount)
        {
            queue.setFinished(true);
        }
    }

    if (p.frame < *p.frameCount && p.images.empty())
    {
        _render();
    }

    if (!p.writer->isRunning())
    {
        const bool failed = !p.writer->getError().empty();
        // A run shorter than the timer's period would otherwise end on its first line.
        if (!failed && p.progress != getProgress(p.frame, *p.frameCount))
        {
            _printProgress();
        }
        exit(failed ? 1 : 0);
    }
}

void Application::_parseCmdLine(std::list<std::string>& args)
{
    CmdLine::Application::_parseCmdLine(args);
    if (getExitCode() != 0)
    {
        return;
    }

    auto& p = *_p;
    auto textSystem = getSystemT<Core::TextSystem>();
    auto i = args.begin();
    while (i != args.end())
    {
        const std::string option = *i;
        if ("-frame_count" == option || "-size" == option || "-type" == option)
        {
            i = args.erase(i);
            if (args.end() == i)
            {
                throw _getArgumentError(option);
            }
            std::stringstream ss(*i);
            if ("-frame_count" == option)
            {
                const auto value = parseFrameCount(*i);
                if (!value)
                {
                    throw _getValueError(option, *i);
                }
                p.frameCount = *value;
            }
            else if ("-size" == option)
            {
                const auto value = parseSize(*i);
                if (!value)
                {
                    throw _getValueError(option, *i);
                }
                p.size = *value;
            }
            else
            {
                AV::Image::Type value = AV::Image::Type::None;
                try
                {
                    ss >> value;
                }
                catch (const std::invalid_argument&)
                {
                    throw _getValueError(option, *i);
                }
                p.type = value;
            }
            i = args.erase(i);
        }
        else
        {
            ++i;
        }
    }

    if (args.empty())
    {
        _printUsage();
        exit(1);
    }
    else if (args.size() > 1)
    {
        // A mistyped option ("-framecount 3") leaves its words beside the output name.
        const auto unknown = std::find_if(args.begin(), args.end(), isOptionLike);
        if (unknown != args.end())
        {
            throw std::runtime_error(Core::String::Format("{0}: {1}")
                                         .arg(*unknown)
                                         .arg(textSystem->getText("zyl_test_pattern_unknown_option")));
        }
        throw std::runtime_error(textSystem->getText("zyl_test_pattern_output_error"));
    }
    else
    {
        p.output.setPath(Core::FileSystem::Path(args.front()));
        p.output.evalSequence();
        args.pop_front();
    }
}

void Application::_printUsage()
{
    auto textSystem = getSystemT<Core::TextSystem>();
    auto T = [&textSystem](const std::string& id) { return textSystem->getText(id); };
    for (const auto& line : {
             std::string(),
             " " + T("zyl_test_pattern_cli_description"),
             std::string(),
             " " + T("zyl_test_pattern_cli_usage"),
             std::string(),
             "   " + T("zyl_test_pattern_cli_output_option"),
             std::string(),
             " " + T("zyl_test_pattern_cli_options"),
             std::string(),
             "   " + T("zyl_test_pattern_cli_option_frame_number"),
             "   " + T("zyl_test_pattern_cli_description_frame_number") + toString(frameCountDefault),
             std::string(),
             "   " + T("zyl_test_pattern_cli_option_resolution"),
             "   " + T("zyl_test_pattern_cli_description_resolution") + toString(sizeDefault),
             std::string(),
             "   " + T("zyl_test_pattern_cli_option_type"),
             "   " + T("zyl_test_pattern_cli_description_type") + toString(typeDefault),
             std::string(),
             " " + T("zyl_test_pattern_cli_examples"),
             std::string(),
             "   " + T("zyl_test_pattern_cli_test_1_dpx"),
             "   " + T("zyl_test_pattern_cli_render_a_test_pattern_with_the_default_values"),
             std::string(),
             "   " + T("zyl_test_pattern_cli_test_1_tif_-size_3840_2160_-type_rgb_u16"),
             "   " + T("zyl_test_pattern_cli_render_a_uhd_resolution_test_pattern_with_a_rgb_16-bit_"
                       "image_type"),
             std::string(),
         })
    {
        std::cout << line << std::endl;
    }
    CmdLine::Application::_printUsage();
}

void Application::_render()
{
    auto& p = *_p;
    const float w = static_cast<float>(p.info.size.w);
    const float h = static_cast<float>(p.info.size.h);
    {
        AV::OpenGL::OffscreenBufferBinding binding(p.offscreenBuffer);
        p.render->beginFrame(p.info.size);
        p.render->setFillColor(AV::Image::Color(.5F, .5F, .5F, 1.F));
        p.render->drawRect(Core::BBox::tBBox2<float>({0.F, 0.F}, {w, h}));
        p.render->setFillColor(AV::Image::Color(1.F, 1.F, 1.F, 1.F));
        const int n = static_cast<int>(p.offset / 100.F);
        float x = (p.offset - static_cast<float>(n * 100)) - 10.F;
        // The bars stop one row short of the bottom.
        while ((w - 1.F) + 10.F > x)
        {
            p.render->drawRect(Core::BBox::tBBox2<float>({x, 0.F}, {x + 10.F, h - 1.F}));
            x += 100.F;
        }
        p.offset += 1.F;
        p.render->endFrame();

        auto image = AV::Image::Image::create(p.info, p.pool);
        // The rows are turned over here rather than marked as mirrored, which would cost a
        // conversion on the GPU in every writer that takes the frames as they come.
        AV::OpenGL::readPixels(p.info, image->getData(), AV::OpenGL::RowOrder::TopFirst);
        p.images.push_back(image);
    }
}

void Application::_printProgress()
{
    _p->progress = getProgress(_p->frame, *_p->frameCount);
    std::cout << *_p->progress << "%" << std::endl;
}
} // namespace zyl::TestPattern
