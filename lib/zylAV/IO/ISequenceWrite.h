// The threaded base of the still-image writers: one file per frame, named from
// the number in the output file name.
#pragma once

#include <zylAV/IO/IIO.h>

#include <zylAV/Image/Info.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zyl::AV
{
namespace Image
{
class Data;
} // namespace Image

namespace IO
{
//! Turns a frame into the type and layout that a writer stores. Made and used on the writer
//! thread, with the writer's OpenGL context current there.
class IWriteConvert
{
public:
    virtual ~IWriteConvert() = 0;

    //! Fills the target, made from the target description, from the source.
    virtual void process(const Image::Data& source, const Image::Info&, Image::Data& target) = 0;
};

//! Makes the converter of a writer thread; it may throw, which stops the writer.
typedef std::function<std::shared_ptr<IWriteConvert>(const std::shared_ptr<Core::ResourceSystem>&)>
    WriteConvertFactory;

//! Replaces how writer threads make their converter, for writers created afterwards; an empty
//! function restores the default (the GPU converter).
void setWriteConvertFactory(const WriteConvertFactory&);

//! A writer with a thread of its own, which carries a hidden window for its OpenGL context.
//! The thread takes frames from the video queue, converts each to the type and layout that
//! the concrete writer asks for and hands it to _write, one task per frame; it goes back to
//! the queue as soon as a task is started, so that up to the thread count of files are
//! written at once even when the producer hands over one frame at a time. The frame numbers
//! in the queue are not used: the files are numbered from the number in the output file
//! name.
class ISequenceWrite : public IWrite
{
protected:
    //! Called by the concrete writer's create after it has stored its own settings, on the
    //! thread that owns GLFW. Throws Core::FileSystem::Error when the window cannot be made.
    void _init(const Core::FileSystem::FileInfo&, const Info&, const WriteOptions&,
               const std::shared_ptr<Core::TextSystem>&, const std::shared_ptr<Core::ResourceSystem>&,
               const std::shared_ptr<Core::LogSystem>&);

    ISequenceWrite();

public:
    //! Expects _finish() to have run, as the owner that _own gives makes sure.
    ~ISequenceWrite() override;

    bool isRunning() const override;

    //! The type in which the writer stores frames of the given type; None when it cannot write
    //! them.
    Image::Type getWriteType(Image::Type) const;

protected:
    //! The type the writer stores for an incoming type; None when it cannot be written. The
    //! default keeps the type.
    virtual Image::Type _getImageType(Image::Type) const;

    //! The memory layout the writer needs; the default has no mirroring, alignment 1, LSB.
    virtual Image::Layout _getImageLayout() const;

    //! Writes one image, already of the writer's type and layout, to the named file; reports
    //! failure by throwing. Runs in several tasks at once, for different images.
    virtual void _write(const std::string& fileName, const std::shared_ptr<Image::Image>&) = 0;

    //! Stops the thread, waits for every file that it started, and destroys the window.
    void _finish() override;

    //! The description of the first video track; the default when there is none.
    Image::Info _imageInfo;

public:
    //! The result of one write task.
    struct Future
    {
        std::string fileName;
        bool error = false;
        std::string errorString;
    };

private:
    void _run();
    void _initGL();
    void _start(std::shared_ptr<Image::Image>);
    size_t _reap();
    void _drain();
    void _logFailure(const Future&);

    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace IO
} // namespace zyl::AV
