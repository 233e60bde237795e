// media_play play (input) (output) (n) [-reverse]: plays the sequence that a numbered input file
// belongs to, or a movie, through the reader, and writes every n-th frame, the first included,
// as files numbered upwards from the output's number. With -reverse a sequence plays from its
// last frame to its first.
//
// media_play thumbnails (folder) (width) (height) [(type)]: prints the size and pixel type of a
// thumbnail of every file and sequence in the folder, or why there is none.
//
// A whole program on the zyl libraries; see "Using the libraries" in the README.
#include <zylAV/AVSystem.h>
#include <zylAV/IO/IIO.h>
#include <zylAV/IO/System.h>
#include <zylAV/Image/Image.h>
#include <zylAV/Thumbnail/ThumbnailSystem.h>

#include <zylCore/Context.h>
#include <zylCore/Core.h>
#include <zylCore/FileInfo.h>
#include <zylCore/TextSystem.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace zyl;

namespace
{
std::shared_ptr<Core::Context> startUp(const std::string& argv0)
{
    auto context = Core::Context::create(argv0);
    context->getSystemT<Core::TextSystem>()->waitForReads();
    AV::AVSystem::create(context);
    return context;
}

void play(const std::string& argv0, const std::string& input, const std::string& output, int64_t n,
          bool reverse)
{
    auto context = startUp(argv0);
    auto io = context->getSystemT<AV::IO::System>();

    // A numbered file of a format that keeps one image per file stands for every file of its
    // sequence; any other file (a movie) stands for itself.
    const auto fileInfo = Core::FileSystem::FileInfo::getFileSequence(Core::FileSystem::Path(input),
                                                                      io->getSequenceExtensions());
    // Only the pictures are taken: a movie's reader then neither decodes nor waits for its sound.
    AV::IO::ReadOptions readOptions;
    readOptions.streams = AV::IO::ReadStreams::Video;
    auto reader = io->read(fileInfo, readOptions);
    const AV::IO::Info info = reader->getInfo().get();
    if (info.video.empty())
    {
        throw std::runtime_error(input + ": the file holds no images");
    }
    // The sequence holds the files' numbers (a movie's frames from 1), while positions count
    // the frames from 0.
    int64_t count = 0;
    for (const auto& range : info.video[0].sequence.ranges)
    {
        count += range.max - range.min + 1;
    }
    if (count < 1 || (reverse && !info.video[0].codec.empty()))
    {
        throw std::runtime_error(
            input + (count < 1 ? ": not a sequence or a movie" : ": a movie is read forward only"));
    }
    const int64_t step = reverse ? -n : n;
    int64_t next = reverse ? count - 1 : 0;
    // The reader starts forward from position 0; a seek turns it round. The frames it queued
    // before it took the seek are not the ones asked for, which their positions tell.
    if (reverse)
    {
        reader->seek(next, AV::IO::Direction::Reverse);
    }
    reader->setPlayback(true);

    // Without its number taken as a sequence, the output would be one file, written each frame.
    Core::FileSystem::FileInfo outputInfo{Core::FileSystem::Path(output)};
    outputInfo.evalSequence();
    auto writer = io->write(outputInfo, info);
    int64_t written = 0;
    while (next >= 0 && next < count && writer->isRunning())
    {
        bool hasFrame = false;
        bool finished = false;
        AV::IO::VideoFrame frame;
        {
            std::lock_guard<std::mutex> lock(reader->getMutex());
            auto& queue = reader->getVideoQueue();
            hasFrame = queue.hasFrames();
            frame = queue.popFrame();
            finished = queue.isFinished();
        }
        if (!hasFrame)
        {
            // A movie may hold fewer frames than its header promised.
            if (finished)
            {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        else if (frame.frame == next)
        {
            if (!frame.image)
            {
                throw std::runtime_error(input + ": frame " + std::to_string(next) + " cannot be read");
            }
            // The writer converts each image to what its format stores, whatever the reader's
            // layout. Its queue takes no more than its maximum.
            while (writer->isRunning())
            {
                {
                    std::lock_guard<std::mutex> lock(writer->getMutex());
                    auto& queue = writer->getVideoQueue();
                    if (queue.getFrameCount() < queue.getMax())
                    {
                        queue.addFrame(frame);
                        break;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ++written;
            next += step;
        }
    }
    {
        std::lock_guard<std::mutex> lock(writer->getMutex());
        writer->getVideoQueue().setFinished(true);
    }
    while (writer->isRunning())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!writer->getError().empty())
    {
        throw std::runtime_error(writer->getError());
    }
    // A movie whose positions the reader did not deliver has nothing to show for the run.
    if (0 == written)
    {
        throw std::runtime_error(input + ": no frame was written");
    }
}

void thumbnails(const std::string& argv0, const std::string& folder, const AV::Image::Size& size,
                AV::Image::Type type)
{
    auto context = startUp(argv0);
    auto io = context->getSystemT<AV::IO::System>();
    auto thumbnailSystem = context->getSystemT<AV::ThumbnailSystem>();

    Core::FileSystem::DirectoryListOptions options;
    options.fileSequences = true;
    options.fileSequenceExtensions = io->getSequenceExtensions();
    std::vector<std::pair<std::string, AV::ThumbnailSystem::ImageFuture>> requests;
    for (const auto& i : Core::FileSystem::FileInfo::directoryList(Core::FileSystem::Path(folder), options))
    {
        if (i.getType() != Core::FileSystem::FileType::Directory)
        {
            // Asked all at once: the system's thread reads them while this one waits.
            requests.emplace_back(i.getFileName(Core::Frame::invalid, false),
                                  thumbnailSystem->getImage(i, size, type));
        }
    }
    for (auto& i : requests)
    {
        std::cout << i.first << ": ";
        try
        {
            // Empty for a file without images (a sound file).
            if (const auto image = i.second.future.get())
            {
                std::cout << image->getWidth() << "x" << image->getHeight() << " " << image->getType();
            }
            else
            {
                std::cout << "no image";
            }
        }
        catch (const std::exception& e)
        {
            std::cout << e.what();
        }
        std::cout << std::endl;
    }
}

int usage()
{
    std::cout << "Usage: media_play play (input) (output) (n) [-reverse]" << std::endl
              << "       media_play thumbnails (folder) (width) (height) [(type)]" << std::endl;
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    try
    {
        if (args.size() >= 4 && args.size() <= 5 && "play" == args[0] &&
            (args.size() == 4 || "-reverse" == args[4]))
        {
            play(argv[0], args[1], args[2], std::max<int64_t>(std::stoll(args[3]), 1), args.size() == 5);
        }
        else if (args.size() >= 4 && args.size() <= 5 && "thumbnails" == args[0])
        {
            // A pixel type by its label, such as av_image_type_rgba_u8; None keeps the file's.
            AV::Image::Type type = AV::Image::Type::None;
            if (args.size() == 5)
            {
                std::stringstream label(args[4]);
                label >> type;
            }
            thumbnails(argv[0], args[1], AV::Image::Size(std::stoi(args[2]), std::stoi(args[3])), type);
        }
        else
        {
            return usage();
        }
    }
    catch (const std::exception& e)
    {
        std::cout << Core::Error::format(e) << std::endl;
        return 1;
    }
    return 0;
}
