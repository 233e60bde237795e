// image_convert (input) (output): reads an image in any format that the I/O system reads and
// writes it in the format that the output file's extension selects. A whole program on the zyl
// libraries; see "Using the libraries" in the README.
#include <zylAV/AVSystem.h>
#include <zylAV/IO/IIO.h>
#include <zylAV/IO/System.h>
#include <zylAV/Image/Image.h>

#include <zylCore/Context.h>
#include <zylCore/Core.h>
#include <zylCore/FileInfo.h>
#include <zylCore/TextSystem.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

using namespace zyl;

namespace
{
void convert(const std::string& argv0, const std::string& input, const std::string& output)
{
    // The context brings up the core systems: resource paths, the log, texts and timers. The AV
    // system set brings up the rest: OpenGL (a hidden window, so an X display is needed), colour
    // management, the I/O system with every format plugin, fonts and the renderers.
    auto context = Core::Context::create(argv0);
    // The translations are read in the background; error texts shown right after start-up
    // need them in.
    context->getSystemT<Core::TextSystem>()->waitForReads();
    AV::AVSystem::create(context);
    auto io = context->getSystemT<AV::IO::System>();

    // A reader works on a thread of its own: the file's information comes through a future
    // (which throws what the reader met), the images through its video queue, which is only
    // touched under the reader's mutex.
    // Only its pictures are taken: a movie's reader then neither decodes nor waits for its sound.
    AV::IO::ReadOptions readOptions;
    readOptions.streams = AV::IO::ReadStreams::Video;
    auto reader = io->read(Core::FileSystem::FileInfo(Core::FileSystem::Path(input)), readOptions);
    AV::IO::Info info = reader->getInfo().get();
    if (info.video.empty())
    {
        throw std::runtime_error(input + ": the file holds no image");
    }
    std::shared_ptr<AV::Image::Image> image;
    while (true)
    {
        // Asked before the queue is looked at, so that a reader that has stopped has also
        // handed over every image it read.
        const bool running = reader->isRunning();
        {
            std::lock_guard<std::mutex> lock(reader->getMutex());
            auto& queue = reader->getVideoQueue();
            if (queue.hasFrames())
            {
                // An empty image stands for a frame that could not be read; the log says why.
                image = queue.popFrame().image;
                break;
            }
        }
        if (!running)
        {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!image)
    {
        throw std::runtime_error(input + ": the image cannot be read");
    }

    // A writer takes the images from its own video queue, converts each on its own OpenGL
    // context to what the format stores and writes it; it stops once the queue is finished
    // and empty, or at the first failure, whose text getError() then gives.
    info.video[0].info = image->getInfo();
    auto writer = io->write(Core::FileSystem::FileInfo(Core::FileSystem::Path(output)), info);
    {
        std::lock_guard<std::mutex> lock(writer->getMutex());
        writer->getVideoQueue().addFrame({0, image});
        writer->getVideoQueue().setFinished(true);
    }
    while (writer->isRunning())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::string error = writer->getError();
    if (!error.empty())
    {
        throw std::runtime_error(error);
    }
    // Leaving the function ends the writer, the reader and then the context with its systems,
    // in this order: a reader or writer must not outlive the context that made it.
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cout << "Usage: image_convert (input) (output)" << std::endl;
        return 1;
    }
    try
    {
        convert(argv[0], argv[1], argv[2]);
    }
    catch (const std::exception& e)
    {
        std::cout << Core::Error::format(e) << std::endl;
        return 1;
    }
    return 0;
}
