// Reads a file sequence (or a movie, taking its pictures, and its sound too with --audio) through the
// I/O system's reader the way a player does (forward playback, default read options) and prints frames
// per second, the processor time that the whole program spent (user and system, all threads) and its
// page faults, all counted from the end of the opening (the information ready) to the last frame taken
// from its queue, as ffmpeg's -benchmark counts; then the opening's own time and processor time, from
// the reader's creation (the first reader of a program also loads FFmpeg's libraries). With --frames it
// stops once that many frames are taken (the reader then goes with the program).
//
//   zylAVReadBench <first file of the sequence, or the movie> [--cache bytes] [--threads count] [--audio 1]
//                  [--frames count]
#include "ProcessUsage.h"

#include <zylAV/IO/IIO.h>
#include <zylAV/IO/System.h>
#include <zylAV/Image/Image.h>

#include <zylCore/Context.h>
#include <zylCore/FileInfo.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

using namespace zyl;

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: zylAVReadBench <first file of the sequence> [--cache bytes] [--threads count] "
                     "[--audio 1] [--frames count]"
                  << std::endl;
        return 1;
    }
    size_t cacheByteCount = 0;
    size_t threadCount = 0;
    bool audio = false;
    size_t frameLimit = 0;
    for (int i = 2; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i];
        if ("--cache" == option)
        {
            cacheByteCount = std::strtoull(argv[i + 1], nullptr, 10);
        }
        else if ("--threads" == option)
        {
            threadCount = std::strtoull(argv[i + 1], nullptr, 10);
        }
        else if ("--audio" == option)
        {
            audio = std::strtoull(argv[i + 1], nullptr, 10) != 0;
        }
        else if ("--frames" == option)
        {
            frameLimit = std::strtoull(argv[i + 1], nullptr, 10);
        }
    }
    try
    {
        auto context = Core::Context::create(argv[0]);
        auto ioSystem = AV::IO::System::create(context);
        // As a player opens a numbered file: the whole sequence it belongs to.
        const auto fileInfo = Core::FileSystem::FileInfo::getFileSequence(Core::FileSystem::Path(argv[1]),
                                                                          ioSystem->getSequenceExtensions());

        const AV::Bench::ProcessUsage startUsage = AV::Bench::getProcessUsage();
        const auto start = std::chrono::steady_clock::now();
        auto read = ioSystem->read(fileInfo);
        read->setPlayback(true);
        if (threadCount > 0)
        {
            read->setThreadCount(threadCount);
        }
        if (cacheByteCount > 0)
        {
            read->setCacheEnabled(true);
            read->setCacheMaxByteCount(cacheByteCount);
        }
        const auto info = read->getInfo().get();
        // From here on as ffmpeg's -benchmark counts: the reading, after the opening.
        const AV::Bench::ProcessUsage readUsage = AV::Bench::getProcessUsage();
        const auto readStart = std::chrono::steady_clock::now();
        const std::chrono::duration<double> openSeconds = readStart - start;
        size_t frames = 0;
        size_t failed = 0;
        size_t blocks = 0;
        while (true)
        {
            bool finished = false;
            {
                std::unique_lock<std::mutex> lock(read->getMutex());
                auto& queue = read->getVideoQueue();
                auto& audioQueue = read->getAudioQueue();
                // As a client that takes frames as fast as they come: woken by the reader for each
                // frame, without taking a processor from the reads.
                read->getFrameCV().wait(lock,
                                        [&]
                                        {
                                            return queue.hasFrames() || (audio && audioQueue.hasFrames()) ||
                                                   (queue.isFinished() &&
                                                    (!audio || audioQueue.isFinished()));
                                        });
                while (queue.hasFrames() && (0 == frameLimit || frames < frameLimit))
                {
                    const auto frame = queue.popFrame();
                    ++frames;
                    if (!frame.image)
                    {
                        ++failed;
                    }
                }
                finished = queue.isFinished() && !queue.hasFrames();
                if (audio)
                {
                    while (audioQueue.hasFrames())
                    {
                        audioQueue.popFrame();
                        ++blocks;
                    }
                    finished = finished && audioQueue.isFinished() && !audioQueue.hasFrames();
                }
                finished = finished || (frameLimit > 0 && frames >= frameLimit);
            }
            if (finished)
            {
                break;
            }
        }
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - readStart;
        const AV::Bench::ProcessUsage endUsage = AV::Bench::getProcessUsage();
        read.reset();
        std::cout << frames << " frames, " << failed << " failed, " << seconds.count() << " s, "
                  << (seconds.count() > 0.0 ? frames / seconds.count() : 0.0) << " fps, "
                  << endUsage.cpu - readUsage.cpu << " s CPU, " << endUsage.faults - readUsage.faults
                  << " page faults; opening " << openSeconds.count() << " s, "
                  << readUsage.cpu - startUsage.cpu << " s CPU";
        if (audio)
        {
            std::cout << ", " << blocks << " audio blocks";
        }
        std::cout << std::endl;
        return failed > 0 || 0 == frames || (audio && 0 == blocks) ? 1 : 0;
    }
    catch (const std::exception& e)
    {
        std::cerr << e.what() << std::endl;
    }
    return 1;
}
