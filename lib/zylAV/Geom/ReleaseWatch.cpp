#include <zylAV/Geom/ReleaseWatch.h>

#include <algorithm>
#include <mutex>
#include <unordered_set>

namespace zyl::AV::Geom
{
namespace
{
struct Watch
{
    std::unordered_set<uint64_t> watched;
    std::vector<uint64_t> released;
};

// One lock for every watch: releases come from any thread, and a geometry is destroyed far
// less often than it is drawn. Both are never destroyed, so that geometry that ends after
// them, at the program's exit, still finds them.
std::mutex& lock()
{
    static auto* out = new std::mutex;
    return *out;
}

std::vector<Watch*>& watches()
{
    static auto* out = new std::vector<Watch*>;
    return *out;
}
} // namespace

struct ReleaseWatch::Private : Watch
{
};

ReleaseWatch::ReleaseWatch() : _p(new Private)
{
    std::lock_guard<std::mutex> guard(lock());
    watches().push_back(_p.get());
}

ReleaseWatch::~ReleaseWatch()
{
    std::lock_guard<std::mutex> guard(lock());
    auto& list = watches();
    list.erase(std::remove(list.begin(), list.end(), _p.get()), list.end());
}

void ReleaseWatch::watch(uint64_t uid)
{
    std::lock_guard<std::mutex> guard(lock());
    _p->watched.insert(uid);
}

std::vector<uint64_t> ReleaseWatch::takeReleased()
{
    std::lock_guard<std::mutex> guard(lock());
    std::vector<uint64_t> out;
    out.swap(_p->released);
    return out;
}

void ReleaseWatch::release(uint64_t uid)
{
    std::lock_guard<std::mutex> guard(lock());
    for (auto* i : watches())
    {
        if (i->watched.erase(uid))
        {
            i->released.push_back(uid);
        }
    }
}
} // namespace zyl::AV::Geom
