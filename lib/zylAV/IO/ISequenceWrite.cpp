#include <zylAV/IO/ISequenceWrite.h>

#include <zylAV/Image/Convert.h>
#include <zylAV/Image/Image.h>
#include <zylAV/OpenGL/GL.h>

#include <zylCore/Frame.h>
#include <zylCore/LogSystem.h>
#include <zylCore/OS.h>
#include <zylCore/StringFormat.h>
#include <zylCore/TextSystem.h>
#include <zylCore/Timer.h>

#include <GLFW/glfw3.h>

#include <atomic>
#include <future>
#include <map>
#include <thread>

namespace zyl
{
    namespace AV
    {
        namespace IO
        {
            namespace
            {
                const std::string logPrefix = "zyl::AV::ISequenceWrite";

                std::mutex convertFactoryMutex;
                WriteConvertFactory convertFactory;

                //! Converts on the GPU, in the writer thread's own OpenGL context.
                class GPUConvert : public IWriteConvert
                {
                public:
                    explicit GPUConvert(const std::shared_ptr<Core::ResourceSystem>& resourceSystem)
                        : _convert(Image::Convert::create(resourceSystem))
                    {
                    }

                    void process(const Image::Data& source, const Image::Info& info, Image::Data& target) override
                    {
                        _convert->process(source, info, target);
                    }

                private:
                    std::shared_ptr<Image::Convert> _convert;
                };

                //! The converter of a writer thread unless a factory was set.
                std::shared_ptr<IWriteConvert>
                makeDefaultConvert(const std::shared_ptr<Core::ResourceSystem>& resourceSystem)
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
                std::thread thread;
                std::atomic<bool> running;
            };

            ISequenceWrite::ISequenceWrite() : _p(new Private) { _p->running = false; }

            ISequenceWrite::~ISequenceWrite() {}

            void ISequenceWrite::_init(const Core::FileSystem::FileInfo& fileInfo, const Info& info,
                                       const WriteOptions& options,
                                       const std::shared_ptr<Core::TextSystem>& textSystem,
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

            bool ISequenceWrite::isRunning() const { return _p->running; }

            Image::Type ISequenceWrite::_getImageType(Image::Type value) const { return value; }

            Image::Layout ISequenceWrite::_getImageLayout() const { return Image::Layout(); }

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
                    const std::chrono::milliseconds timeout(
                        Core::Time::getValue(Core::Time::TimerValue::Fastest));
                    while (_p->running)
                    {
                        std::vector<std::shared_ptr<Image::Image> > images;
                        {
                            // Only try: the producer holds the lock while it feeds the queue and must
                            // never wait for this thread.
                            std::unique_lock<std::mutex> lock(_mutex, std::try_to_lock);
                            if (lock.owns_lock())
                            {
                                // A thread count of 0 would never take a frame; take one at a time then.
                                const size_t count = std::max(_threadCount, size_t(1));
                                while (true)
                                {
                                    if (!_videoQueue.hasFrames())
                                    {
                                        // Frames taken now are written first: until then the writer runs,
                                        // so that its user reads a failure of the last pass.
                                        if (_videoQueue.isFinished() && images.empty())
                                        {
                                            _p->running = false;
                                        }
                                        break;
                                    }
                                    if (images.size() >= count)
                                    {
                                        break;
                                    }
                                    images.push_back(_videoQueue.popFrame().image);
                                }
                            }
                        }
                        if (images.empty())
                        {
                            std::this_thread::sleep_for(timeout);
                            continue;
                        }
                        _pass(images);
                    }
                }
                catch (const std::exception& e)
                {
                    _setError(e.what());
                    _logSystem->log(logPrefix, e.what(), Core::LogLevel::Error);
                }
                // The converter owns OpenGL names of this thread's context, and the window can only be
                // destroyed on the main thread once no thread has its context current.
                _p->convert.reset();
                _p->running = false;
                glfwMakeContextCurrent(nullptr);
            }

            void ISequenceWrite::_pass(const std::vector<std::shared_ptr<Image::Image> >& images)
            {
                std::vector<std::shared_future<Future> > futures;
                // Frames of one pass that map to one file name (an output name without a number) are
                // written one after another, in order, so that no file is a torn mix of frames.
                std::map<std::string, std::shared_future<Future> > lastByFileName;
                try
                {
                    for (auto image : images)
                    {
                        const std::string fileName = _p->fileInfo.getFileName(_p->frameNumber, true);
                        if (_p->frameNumber != Core::Frame::invalid)
                        {
                            ++_p->frameNumber;
                        }

                        const Image::Type type = _getImageType(image->getType());
                        if (Image::Type::None == type)
                        {
                            throw Core::FileSystem::Error(Core::String::Format("{0}: {1}")
                                                              .arg(fileName)
                                                              .arg(_textSystem->getText(
                                                                  "error_unsupported_image_type")));
                        }
                        const Image::Layout layout = _getImageLayout();
                        const Image::Layout& imageLayout = image->getLayout();
                        if (type != image->getType() || layout.mirror.x != imageLayout.mirror.x ||
                            layout.mirror.y != imageLayout.mirror.y ||
                            layout.alignment != imageLayout.alignment || layout.endian != imageLayout.endian)
                        {
                            Image::Info info;
                            info.size = image->getSize();
                            info.type = type;
                            info.layout = layout;
                            auto converted = Image::Image::create(info);
                            converted->setTags(image->getTags());
                            if (!_p->convert)
                            {
                                throw Core::FileSystem::Error(Core::String::Format("{0}: {1}")
                                                                  .arg(fileName)
                                                                  .arg(_textSystem->getText(
                                                                      "error_unsupported_image_type")));
                            }
                            _p->convert->process(*image, info, *converted);
                            image = converted;
                        }

                        std::shared_future<Future> previous;
                        const auto i = lastByFileName.find(fileName);
                        if (i != lastByFileName.end())
                        {
                            previous = i->second;
                        }
                        auto future = std::async([this, fileName, image, previous] {
                                          if (previous.valid())
                                          {
                                              previous.wait();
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
                                          return out;
                                      }).share();
                        lastByFileName[fileName] = future;
                        futures.push_back(future);
                    }
                }
                catch (...)
                {
                    for (const auto& i : futures)
                    {
                        i.wait();
                    }
                    throw;
                }

                for (const auto& i : futures)
                {
                    const Future& result = i.get();
                    if (result.error)
                    {
                        const std::string text =
                            Core::String::Format("{0}: {1}").arg(result.fileName).arg(result.errorString);
                        _setError(text);
                        _logSystem->log(logPrefix, text, Core::LogLevel::Error);
                        _p->running = false;
                    }
                }
            }
        } // namespace IO
    } // namespace AV
} // namespace zyl
