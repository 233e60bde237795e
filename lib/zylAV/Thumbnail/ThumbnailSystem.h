// File information and small images of files, read in the background.
#pragma once

#include <zylAV/IO/IO.h>
#include <zylAV/Image/Info.h>

#include <zylCore/ISystem.h>

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

namespace zyl
{
namespace Core::FileSystem
{
class FileInfo;
} // namespace Core::FileSystem

namespace AV
{
namespace Image
{
class Convert;
class Image;
} // namespace Image

//! The errors of the thumbnail system; the text is already translated.
class ThumbnailError : public std::runtime_error
{
public:
    explicit ThumbnailError(const std::string&);
};

//! Answers requests for the information of a file or sequence and for its first image,
//! fitted into a size and converted to a pixel type. Every request returns at once; a
//! worker thread with its own hidden OpenGL context opens the readers, converts on the GPU
//! and fulfils the futures. Answers are kept in two least-recently-used caches, so that a
//! repeated request for a file not written since reads nothing.
class ThumbnailSystem : public Core::ISystem
{
    ThumbnailSystem(const ThumbnailSystem&) = delete;
    ThumbnailSystem& operator=(const ThumbnailSystem&) = delete;

protected:
    void _init(const std::shared_ptr<Core::Context>&);
    ThumbnailSystem();

public:
    //! Stops the worker and destroys the hidden window, so it must run on the thread that
    //! owns GLFW. Requests still open end with a broken promise. It waits a second at most
    //! for the readers still open to end.
    ~ThumbnailSystem() override;

    //! Needs the GLFW and media I/O systems in the context. Throws ThumbnailError when the
    //! hidden window cannot be made.
    static std::shared_ptr<ThumbnailSystem> create(const std::shared_ptr<Core::Context>&);

    struct InfoFuture
    {
        InfoFuture();
        InfoFuture(std::future<IO::Info>&, size_t uid);

        std::future<IO::Info> future;
        size_t uid = 0;
    };

    struct ImageFuture
    {
        ImageFuture();
        ImageFuture(std::future<std::shared_ptr<Image::Image>>&, size_t uid);

        std::future<std::shared_ptr<Image::Image>> future;
        size_t uid = 0;
    };

    //! The information of the file or of the whole sequence it belongs to. Any thread.
    InfoFuture getInfo(const Core::FileSystem::FileInfo&);

    //! The first image, fitted into the size with its aspect kept and converted to the type
    //! (None keeps the file's type); the reader's own image when it already has the size and
    //! no type is asked for; an empty pointer when the file has no image. Any thread.
    ImageFuture getImage(const Core::FileSystem::FileInfo&, const Image::Size&,
                         Image::Type = Image::Type::None);

    //! Withdraw a request the worker has not taken yet: its future then reports a broken
    //! promise. Any other id changes nothing. Any thread.
    void cancelInfo(size_t uid);
    void cancelImage(size_t uid);

    //! How full the caches are, in percent. Any thread.
    float getInfoCachePercentage() const;
    float getImageCachePercentage() const;

    //! Asks the worker to empty both caches at the start of its next pass. Any thread.
    void clearCache();

    //! The most bytes of pixels that the image cache keeps, 256 MiB unless set: past it the
    //! least recently used answers go first, and an answer larger on its own is not kept. What
    //! the application no longer holds is then freed. Any thread.
    size_t getImageCacheMaxBytes() const;
    void setImageCacheMaxBytes(size_t);

    //! How long a request may wait for its file, 10 seconds unless set: past it the request fails
    //! with ThumbnailError and the worker goes on with the others (a file on a hung network mount
    //! holds back neither them nor the shut-down). Any thread.
    std::chrono::milliseconds getRequestTimeout() const;
    void setRequestTimeout(std::chrono::milliseconds);

private:
    void _run(const std::shared_ptr<Core::ResourceSystem>&, const std::shared_ptr<Core::LogSystem>&);
    void _handleInfoRequests();
    void _handleImageRequests(std::shared_ptr<Image::Convert>&, const std::shared_ptr<Core::ResourceSystem>&);
    std::exception_ptr _getTimeoutError(const Core::FileSystem::FileInfo&) const;

    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace AV
} // namespace zyl
