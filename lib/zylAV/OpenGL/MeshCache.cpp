#include <zylAV/OpenGL/MeshCache.h>

#include <zylCore/Core.h>

#include <algorithm>
#include <iterator>

namespace zyl::AV::OpenGL
{
namespace
{
// Shared by every cache; the first stamp is 1.
uint64_t useStamp = 0;
} // namespace

MeshCacheSlots::MeshCacheSlots(size_t size) : _size(size)
{
    // A cache of no slots has no free range at all, rather than one
    // that would wrap around.
    if (size > 0)
    {
        _free[0] = size - 1;
    }
}

uint64_t MeshCacheSlots::add(size_t count, Core::Range::Range<size_t>& range)
{
    if (0 == count)
    {
        return 0;
    }
    Core::Range::Range<size_t> placement;
    while (!_place(count, placement))
    {
        if (_useOrder.empty())
        {
            return 0;
        }
        const auto oldest = _useOrder.begin();
        if (oldest->first >= _protectedFrom)
        {
            return 0;
        }
        remove(oldest->second);
    }
    const uint64_t uid = Core::createUID();
    _items[uid] = placement;
    _owners[placement.min] = uid;
    const uint64_t stamp = ++useStamp;
    _useOrder[stamp] = uid;
    _stamps[uid] = stamp;
    range = placement;
    return uid;
}

bool MeshCacheSlots::get(uint64_t uid, Core::Range::Range<size_t>& range)
{
    const auto i = _items.find(uid);
    if (i == _items.end())
    {
        return false;
    }
    auto& stamp = _stamps[uid];
    _useOrder.erase(stamp);
    stamp = ++useStamp;
    _useOrder[stamp] = uid;
    range = i->second;
    return true;
}

void MeshCacheSlots::remove(uint64_t uid)
{
    const auto stamp = _stamps.find(uid);
    if (stamp != _stamps.end())
    {
        _useOrder.erase(stamp->second);
        _stamps.erase(stamp);
    }
    const auto i = _items.find(uid);
    if (i != _items.end())
    {
        _release(i->second);
        _owners.erase(i->second.min);
        _items.erase(i);
    }
}

void MeshCacheSlots::protectFromNow()
{
    _protectedFrom = useStamp + 1;
}

void MeshCacheSlots::unprotect()
{
    _protectedFrom = UINT64_MAX;
}

float MeshCacheSlots::getPercentageUsed() const
{
    if (0 == _size)
    {
        return 0.F;
    }
    size_t used = 0;
    for (const auto& i : _items)
    {
        used += i.second.max - i.second.min + 1;
    }
    return static_cast<float>(used) / static_cast<float>(_size) * 100.F;
}

bool MeshCacheSlots::_place(size_t count, Core::Range::Range<size_t>& out)
{
    for (auto i = _free.begin(); i != _free.end(); ++i)
    {
        const size_t min = i->first;
        const size_t max = i->second;
        const size_t size = max - min + 1;
        if (size == count)
        {
            _free.erase(i);
            out = Core::Range::Range<size_t>(min, max);
            return true;
        }
        if (size > count)
        {
            _free.erase(i);
            _free[min + count] = max;
            out = Core::Range::Range<size_t>(min, min + count - 1);
            return true;
        }
    }
    return false;
}

void MeshCacheSlots::_release(const Core::Range::Range<size_t>& range)
{
    size_t min = range.min;
    size_t max = range.max;
    auto next = _free.upper_bound(min);
    if (next != _free.end() && next->first == max + 1)
    {
        max = next->second;
        next = _free.erase(next);
    }
    if (next != _free.begin())
    {
        const auto previous = std::prev(next);
        if (previous->second + 1 == min)
        {
            min = previous->first;
            _free.erase(previous);
        }
    }
    _free[min] = max;
}

namespace
{
// The first buffer: enough for a few small meshes without growing, 1.25 MiB
// of the 3D renderer's mesh layout.
const size_t minimumVBOSize = 65536;
} // namespace

struct MeshCache::Private
{
    explicit Private(size_t size) : slots(size) {}

    //! Makes the buffer hold at least size vertices, doubling it (up to
    //! the slot count) so that a growing scene copies each vertex only a
    //! few times.
    void reserve(size_t size);

    VBOType vboType = VBOType::First;
    MeshCacheSlots slots;
    std::shared_ptr<VBO> vbo;
    std::shared_ptr<VAO> vao;
};

void MeshCache::Private::reserve(size_t size)
{
    const size_t oldSize = vbo ? vbo->getSize() : 0;
    if (size <= oldSize)
    {
        return;
    }
    const size_t maximum = slots.getSize();
    size_t newSize = std::max(oldSize, std::min(minimumVBOSize, maximum));
    while (newSize < size)
    {
        newSize = newSize > maximum / 2 ? maximum : newSize * 2;
    }
    auto newVBO = VBO::create(newSize, vboType);
    if (vbo)
    {
        // The items keep their slots, so the old vertices move as they
        // are, without a round trip through the CPU.
        glBindBuffer(GL_COPY_READ_BUFFER, vbo->getID());
        glBindBuffer(GL_COPY_WRITE_BUFFER, newVBO->getID());
        glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0,
                            static_cast<GLsizeiptr>(oldSize * getVertexByteCount(vboType)));
        glBindBuffer(GL_COPY_READ_BUFFER, 0);
        glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }
    // The array refers to the buffer, so it goes first.
    vao.reset();
    vbo = newVBO;
    vao = VAO::create(vboType, vbo->getID());
}

MeshCache::MeshCache(size_t vboSize, VBOType vboType) : _p(new Private(vboSize))
{
    _p->vboType = vboType;
}

MeshCache::~MeshCache()
{
    // The array refers to the buffer, so it goes first.
    _p->vao.reset();
    _p->vbo.reset();
}

size_t MeshCache::getVBOSize() const
{
    return _p->slots.getSize();
}

VBOType MeshCache::getVBOType() const
{
    return _p->vboType;
}

const std::shared_ptr<VBO>& MeshCache::getVBO() const
{
    return _p->vbo;
}

const std::shared_ptr<VAO>& MeshCache::getVAO() const
{
    return _p->vao;
}

uint64_t MeshCache::addItem(const std::vector<uint8_t>& bytes, Core::Range::Range<size_t>& range)
{
    auto& p = *_p;
    const size_t stride = getVertexByteCount(p.vboType);
    const size_t count = bytes.size() / stride;
    const uint64_t out = p.slots.add(count, range);
    if (out)
    {
        p.reserve(range.max + 1);
        // A trailing part of a vertex would overwrite the next item's
        // first vertex, so only whole vertices are copied.
        p.vbo->copy(bytes, range.min * stride, count * stride);
    }
    return out;
}

bool MeshCache::getItem(uint64_t uid, Core::Range::Range<size_t>& range)
{
    return _p->slots.get(uid, range);
}

void MeshCache::removeItem(uint64_t uid)
{
    _p->slots.remove(uid);
}

void MeshCache::protectFromNow()
{
    _p->slots.protectFromNow();
}

void MeshCache::unprotect()
{
    _p->slots.unprotect();
}

float MeshCache::getPercentageUsed() const
{
    return _p->slots.getPercentageUsed();
}
} // namespace zyl::AV::OpenGL
