#include <zylAV/IO/ISequenceWrite.h>

#include <zylAV/Image/Convert.h>
#include <zylAV/Image/ConvertAsGPU.h>
#include <zylAV/Image/Image.h>
#include <zylAV/Image/PixelConvert.h>
#include <zylAV/OpenGL/GL.h>

#include <zylCore/Frame.h>
#include <zylCore/LogSystem.h>
#include <zylCore/OS.h>
#include <zylCore/StringFormat.h>
#include <zylCore/TextSystem.h>
#include <zylCore/Timer.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <thread>

namespace zyl::AV::IO
{
namespace
{
const std::string logPrefix = "zyl::AV::ISequenceWrite";

std::mutex convertFactoryMutex;
WriteConvertFactory convertFactory;

//! The largest width and height that the GPU draws and reads back in the context
//! current on the calling thread.
GLint getGPUSizeMax()
{
    GLint textureSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureSize);
    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    GLint renderbufferSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbufferSize);
    return std::min({textureSize, viewport[0], viewport[1], renderbufferSize});
}

//! Converts on the GPU, in the writer thread's own OpenGL context, and on the CPU the
//! frames that are wider or taller than the GPU can take (16,384 pixels, say, while the
//! image model holds 65,535).
class GPUConvert : public IWriteConvert
{
public:
    explicit GPUConvert(const std::shared_ptr<Core::ResourceSystem>& resourceSystem)
        : _convert(Image::Convert::create(resourceSystem)), _asGPU(*_convert), _sizeMax(getGPUSizeMax())
    {
    }

    void process(const Image::Data& source, const Image::Info& info, Image::Data& target) override
    {
        if (_asGPU.process(source, info, target))
        {
            return;
        }
        const Image::Size& size = source.getSize();
        if (size.w > _sizeMax || size.h > _sizeMax || info.size.w > _sizeMax || info.size.h > _sizeMax)
        {
            Image::convert(source, info, target);
            return;
        }
        _convert->process(source, info, target);
    }

private:
    std::shared_ptr<Image::Convert> _convert;
    // The commonest conversions of rendered frames, byte for byte as the GPU would make them.
    Image::ConvertAsGPU _asGPU;
    GLint _sizeMax = 0;
};

//! The converter of a writer thread unless a factory was set.
std::shared_ptr<IWriteConvert> makeDefaultConvert(const std::shared_ptr<Core::ResourceSystem>& resourceSystem)
{
    return std::make_shared<GPUConvert>(resourceSystem);
}
} // namespace

IWriteConvert::~IWriteConvert() {}

void setWriteConvertFactory(const WriteConvertFactory& value)
{
    std::lock_guard<std::mutex> lock(convertFactoryMutex);
    convertFactory = value;
}

struct ISequenceWrite::Private
{
    Core::FileSystem::FileInfo fileInfo;
    int64_t frameNumber = Core::Frame::invalid;
    GLFWwindow* glfwWindow = nullptr;
    WriteConvertFactory convertFactory;
    std::shared_ptr<IWriteConvert> convert;
    //! The buffers of converted frames, taken again once their files are written: a new buffer
    //! of a frame's size costs the kernel's zeroing of every page of it.
    std::shared_ptr<Image::Pool> convertedPool = Image::Pool::create();
    std::thread thread;
    std::atomic<bool> running;

    //! The write tasks not yet waited for, in the order they were started.
    std::deque<std::shared_future<Future>> tasks;
    //! The last task started for each file name whose task may still run: the next frame of
    //! that name waits for it.
    std::map<std::string, std::shared_future<Future>> lastByFileName;
    //! The thread count as last read under the mutex.
    size_t threadCount = 1;
    //! A write failed: no frame is taken any more.
    bool failed = false;
};

ISequenceWrite::ISequenceWrite() : _p(new Private)
{
    _p->running = false;
}

ISequenceWrite::~ISequenceWrite() {}

void ISequenceWrite::_init(const Core::FileSystem::FileInfo& fileInfo, const Info& info,
                           const WriteOptions& options, const std::shared_ptr<Core::TextSystem>& textSystem,
                           const std::shared_ptr<Core::ResourceSystem>& resourceSystem,
                           const std::shared_ptr<Core::LogSystem>& logSystem)
{
    IWrite::_init(fileInfo, info, options, textSystem, resourceSystem, logSystem);
    if (!info.video.empty())
    {
        _imageInfo = info.video[0].info;
    }

    _p->fileInfo = fileInfo;
    if (fileInfo.getType() != Core::FileSystem::FileType::Directory &&
        !fileInfo.getPath().getNumber().empty() && !fileInfo.getSequence().ranges.empty())
    {
        auto sequence = fileInfo.getSequence();
        sequence.sort();
        _p->frameNumber = sequence.ranges[0].min;
    }

    {
        std::lock_guard<std::mutex> lock(convertFactoryMutex);
        _p->convertFactory = convertFactory ? convertFactory : makeDefaultConvert;
    }

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    if (Core::OS::getIntEnv("ZYL_OPENGL_DEBUG") != 0)
    {
        glfwWindowHint(GLFW_OPENGL_DEBUG_CONTEXT, GLFW_TRUE);
    }
    _p->glfwWindow = glfwCreateWindow(100, 100, "zyl::IO::ISequenceWrite", nullptr, nullptr);
    if (!_p->glfwWindow)
    {
        throw Core::FileSystem::Error(_textSystem->getText("error_glfw_window_creation"));
    }

    _p->running = true;
    _p->thread = std::thread(&ISequenceWrite::_run, this);
}

bool ISequenceWrite::isRunning() const
{
    return _p->running;
}

Image::Type ISequenceWrite::getWriteType(Image::Type value) const
{
    return _getImageType(value);
}

Image::Type ISequenceWrite::_getImageType(Image::Type value) const
{
    return value;
}

Image::Layout ISequenceWrite::_getImageLayout() const
{
    return Image::Layout();
}

void ISequenceWrite::_finish()
{
    _p->running = false;
    if (_p->thread.joinable())
    {
        _p->thread.join();
    }
    if (_p->glfwWindow)
    {
        glfwDestroyWindow(_p->glfwWindow);
        _p->glfwWindow = nullptr;
    }
}

void ISequenceWrite::_initGL()
{
    glfwMakeContextCurrent(_p->glfwWindow);
    if (!OpenGL::loadEntryPoints())
    {
        throw Core::FileSystem::Error(_textSystem->getText("error_glad_init"));
    }
    _p->convert = _p->convertFactory(_resourceSystem);
}

void ISequenceWrite::_run()
{
    try
    {
        _initGL();
        const std::chrono::milliseconds timeout(Core::Time::getValue(Core::Time::TimerValue::Fastest));
        bool finished = false;
        while (_p->running && !finished)
        {
            const size_t inFlight = _reap();
            if (_p->failed)
            {
                break;
            }
            std::vector<std::shared_ptr<Image::Image>> images;
            if (inFlight < _p->threadCount)
            {
                // Only try: the producer holds the lock while it feeds the queue and must
                // never wait for this thread.
                std::unique_lock<std::mutex> lock(_mutex, std::try_to_lock);
                if (lock.owns_lock())
                {
                    // A thread count of 0 would never take a frame; take one at a time then.
                    _p->threadCount = std::max(_threadCount, size_t(1));
                    while (_videoQueue.hasFrames() && inFlight + images.size() < _p->threadCount)
                    {
                        images.push_back(_videoQueue.popFrame().image);
                    }
                    finished = !_videoQueue.hasFrames() && _videoQueue.isFinished();
                }
            }
            for (const auto& image : images)
            {
                _start(image);
            }
            if (images.empty() && !finished)
            {
                if (inFlight >= _p->threadCount)
                {
                    // Every slot is taken: wake as soon as the oldest task ends.
                    _p->tasks.front().wait_for(timeout);
                }
                else
                {
                    std::this_thread::sleep_for(timeout);
                }
            }
        }
        // The writer runs until every file that it started is complete, so that its user
        // reads every failure once it has stopped.
        _drain();
    }
    catch (const std::exception& e)
    {
        // Frames started before this one fail or succeed first, in their order.
        _drain();
        _setError(e.what());
        _logSystem->log(logPrefix, e.what(), Core::LogLevel::Error);
    }
    // The converter owns OpenGL names of this thread's context, and the window can only be
    // destroyed on the main thread once no thread has its context current.
    _p->convert.reset();
    _p->running = false;
    glfwMakeContextCurrent(nullptr);
}

void ISequenceWrite::_start(std::shared_ptr<Image::Image> image)
{
    const std::string fileName = _p->fileInfo.getFileName(_p->frameNumber, true);
    const auto frameError = [this, &fileName](const std::string& key)
    {
        return Core::FileSystem::Error(
            Core::String::Format("{0}: {1}").arg(fileName).arg(_textSystem->getText(key)));
    };
    if (_p->frameNumber != Core::Frame::invalid)
    {
        ++_p->frameNumber;
    }

    // An empty image marks a frame that could not be read.
    if (!image)
    {
        throw frameError("error_file_write");
    }
    const Image::Type type = _getImageType(image->getType());
    if (Image::Type::None == type)
    {
        throw frameError("error_unsupported_image_type");
    }
    const Image::Layout layout = _getImageLayout();
    const Image::Layout& imageLayout = image->getLayout();
    // Bytes have no order: 8-bit data is the same in either.
    const bool ordered = Image::getDataType(type) != Image::DataType::U8;
    if (type != image->getType() || layout.mirror.x != imageLayout.mirror.x ||
        layout.mirror.y != imageLayout.mirror.y || layout.alignment != imageLayout.alignment ||
        (ordered && layout.endian != imageLayout.endian))
    {
        Image::Info info;
        info.size = image->getSize();
        info.type = type;
        info.layout = layout;
        auto converted = Image::Image::create(info, _p->convertedPool);
        converted->setTags(image->getTags());
        if (!_p->convert)
        {
            throw frameError("error_unsupported_image_type");
        }
        try
        {
            _p->convert->process(*image, info, *converted);
        }
        catch (const std::exception& e)
        {
            // The OpenGL errors are text keys.
            throw Core::FileSystem::Error(
                Core::String::Format("{0}: {1}").arg(fileName).arg(_textSystem->getText(e.what())));
        }
        image = converted;
    }

    // Frames that map to one file name (an output name without a number) are written one
    // after another, in order, so that no file is a torn mix of frames.
    std::shared_future<Future> previous;
    const auto i = _p->lastByFileName.find(fileName);
    if (i != _p->lastByFileName.end())
    {
        previous = i->second;
    }
    // The task's state lives as long as a future refers to it, and with it what the task
    // holds: the image and the previous task are let go as soon as they are done with.
    std::shared_future<Future> future;
    try
    {
        // Never deferred: every task runs while the writer goes on taking frames.
        future = std::async(std::launch::async,
                            [this, fileName, image, previous]() mutable
                            {
                                if (previous.valid())
                                {
                                    previous.wait();
                                    previous = std::shared_future<Future>();
                                }
                                Future out;
                                out.fileName = fileName;
                                try
                                {
                                    _write(fileName, image);
                                }
                                catch (const std::exception& e)
                                {
                                    out.error = true;
                                    out.errorString = e.what();
                                }
                                catch (...)
                                {
                                    out.error = true;
                                    out.errorString = _textSystem->getText("error_unknown");
                                }
                                image.reset();
                                return out;
                            })
                     .share();
    }
    catch (const std::system_error& e)
    {
        // No thread could be started: the frame fails, in its turn, as a write that throws.
        std::promise<Future> failed;
        failed.set_value(Future{fileName, true, e.what()});
        future = failed.get_future().share();
    }
    _p->lastByFileName[fileName] = future;
    _p->tasks.push_back(future);
}

size_t ISequenceWrite::_reap()
{
    // One look at each task decides both whether it counts as busy and whether it is let go,
    // so that a task ending meanwhile is never both. Finished tasks go wherever they are in the
    // list, so that a stalled write holds back nothing but the failures after it, which are
    // logged in the order of the frames.
    size_t inFlight = 0;
    for (auto i = _p->tasks.begin(); i != _p->tasks.end();)
    {
        if (i->wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        {
            ++inFlight;
            ++i;
            continue;
        }
        const Future& result = i->get();
        if (result.error)
        {
            // A failure stops the taking of frames at once, though it is logged in turn.
            _p->failed = true;
            if (inFlight > 0)
            {
                ++i;
                continue;
            }
            _logFailure(result);
        }
        i = _p->tasks.erase(i);
    }
    for (auto i = _p->lastByFileName.begin(); i != _p->lastByFileName.end();)
    {
        if (std::future_status::ready == i->second.wait_for(std::chrono::seconds(0)))
        {
            i = _p->lastByFileName.erase(i);
        }
        else
        {
            ++i;
        }
    }
    return inFlight;
}

void ISequenceWrite::_drain()
{
    for (const auto& i : _p->tasks)
    {
        _logFailure(i.get());
    }
    _p->tasks.clear();
    _p->lastByFileName.clear();
}

void ISequenceWrite::_logFailure(const Future& result)
{
    if (!result.error)
    {
        return;
    }
    const std::string text = getFileErrorText(result.fileName, result.errorString);
    _setError(text);
    _logSystem->log(logPrefix, text, Core::LogLevel::Error);
    _p->failed = true;
}
} // namespace zyl::AV::IO
