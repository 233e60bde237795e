// Readers destroyed away from the thumbnail worker.
#pragma once

#include <chrono>
#include <memory>

namespace zyl::AV
{
namespace IO
{
class IRead;
} // namespace IO

namespace Thumbnail
{
//! Destroys readers on a thread of its own. A reader is destroyed only once its thread and its
//! reads have ended, and a read that waits on a hung network mount may never end: the thread that
//! lets go of such a reader would wait with it. Handed over here, the reader holds back neither
//! the thumbnail worker nor the shut-down.
class ReaderReaper
{
    ReaderReaper(const ReaderReaper&) = delete;
    ReaderReaper& operator=(const ReaderReaper&) = delete;

public:
    //! The longest that the destructor waits for the readers handed over to be destroyed.
    explicit ReaderReaper(std::chrono::milliseconds endWait);

    //! Waits, up to the end wait, until every reader handed over is destroyed; the readers still
    //! held up then are left to the thread, which goes on alone and ends once they are destroyed.
    ~ReaderReaper();

    //! Takes over the reference; an empty pointer is ignored. Starts the thread the first time.
    void add(std::shared_ptr<IO::IRead>);

private:
    struct Shared;
    std::shared_ptr<Shared> _shared;
    const std::chrono::milliseconds _endWait;
};
} // namespace Thumbnail
} // namespace zyl::AV
