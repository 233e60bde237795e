#include <zylAV/IO/TemporaryFiles.h>

#include <atomic>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace zyl::AV::IO
{
namespace
{
// A signal handler may neither allocate nor lock, so the names live in fixed slots, each
// claimed and given back by one atomic step.
enum SlotState : int
{
    Free,
    Filling,
    Held
};

struct Slot
{
    std::atomic<int> state{Free};
    int folder = AT_FDCWD;
    char name[4096] = {};
};

// The frames in writing at one time: a few per writer.
const int slotCount = 64;
Slot slots[slotCount];
std::atomic<bool> removing(false);

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only use a lock-free atomic");
} // namespace

TemporaryFile::TemporaryFile(const std::string& fileName)
{
    set(fileName);
}

TemporaryFile::~TemporaryFile()
{
    _release();
}

void TemporaryFile::set(const std::string& fileName)
{
    set(AT_FDCWD, fileName);
}

void TemporaryFile::set(int folder, const std::string& fileName)
{
    _release();
    if (fileName.empty() || fileName.size() >= sizeof(Slot::name) || removing)
    {
        return;
    }
    for (int i = 0; i < slotCount; ++i)
    {
        int expected = Free;
        if (slots[i].state.compare_exchange_strong(expected, Filling))
        {
            slots[i].folder = folder;
            std::memcpy(slots[i].name, fileName.c_str(), fileName.size() + 1);
            slots[i].state = Held;
            _slot = i;
            return;
        }
    }
}

void TemporaryFile::_release()
{
    if (_slot >= 0)
    {
        slots[_slot].state = Free;
        _slot = -1;
    }
}

void removeTemporaryFiles()
{
    removing = true;
    for (auto& slot : slots)
    {
        if (Held == slot.state)
        {
            ::unlinkat(slot.folder, slot.name, 0);
        }
    }
}
} // namespace zyl::AV::IO
