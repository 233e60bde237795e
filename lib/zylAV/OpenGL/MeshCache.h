// Vertex data kept on the GPU between frames, in one large buffer shared by
// many items.
#pragma once

#include <zylAV/OpenGL/Mesh.h>

#include <zylCore/Range.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace zyl::AV::OpenGL
{
//! The slot bookkeeping of a mesh cache, apart from the GPU: contiguous
//! ranges of vertex slots (both ends included) handed out first fit,
//! the least recently used items making room when nothing fits.
//!
//! Use stamps come from one plain counter shared by every cache of the
//! process, so all caches are used on one thread.
class MeshCacheSlots
{
public:
    explicit MeshCacheSlots(size_t size);

    size_t getSize() const { return _size; }

    //! Places count slots, evicting the oldest items one at a time until
    //! they fit. Returns the new item's identifier and writes its range,
    //! or returns 0 (the range untouched) when the slots cannot be had;
    //! by then no item is left. A count of 0 is refused at once.
    uint64_t add(size_t count, Core::Range::Range<size_t>&);

    //! Writes the item's range and makes it the newest; false (the range
    //! untouched) for an item that was evicted or never issued.
    bool get(uint64_t uid, Core::Range::Range<size_t>&);

    //! Frees an item's slots at once, joined with the free ranges beside
    //! them; nothing for an item that is not held.
    void remove(uint64_t uid);

    //! Items added or used from now on are not evicted to make room,
    //! until unprotect: what a frame draws stays where it was placed
    //! until the frame is drawn. add then fails rather than evict them.
    void protectFromNow();
    void unprotect();

    //! The share of the slots held by items, in percent.
    float getPercentageUsed() const;

    //! The free ranges by first slot, each mapped to its last slot.
    const std::map<size_t, size_t>& getFree() const { return _free; }

private:
    bool _place(size_t count, Core::Range::Range<size_t>&);
    void _release(const Core::Range::Range<size_t>&);

    size_t _size = 0;
    uint64_t _protectedFrom = UINT64_MAX;
    std::map<size_t, size_t> _free;
    std::map<uint64_t, Core::Range::Range<size_t>> _items;
    std::map<size_t, uint64_t> _owners;
    std::map<uint64_t, uint64_t> _useOrder;
    std::map<uint64_t, uint64_t> _stamps;
};

//! Keeps the vertices of many meshes in one vertex buffer of at most a
//! fixed number of vertices (getVBOSize) of one layout; items are found
//! again by the identifier that addItem returns.
//!
//! The buffer grows with what the cache holds: it is made when the first
//! item is stored, and doubled (its vertices copied on the GPU) when an
//! item is placed past its end, up to getVBOSize. A cache that is never
//! used takes no GPU memory; until then getVBO and getVAO give empty
//! pointers. Growing replaces the buffer and the array, so their
//! pointers are taken again after addItem.
//!
//! An OpenGL object: made, used and destroyed on the thread whose
//! context is current.
class MeshCache
{
    MeshCache(const MeshCache&) = delete;
    MeshCache& operator=(const MeshCache&) = delete;

public:
    MeshCache(size_t vboSize, VBOType);
    ~MeshCache();

    size_t getVBOSize() const;
    VBOType getVBOType() const;
    const std::shared_ptr<VBO>& getVBO() const;
    const std::shared_ptr<VAO>& getVAO() const;

    //! Stores packed vertices of the cache's layout. Returns the item's
    //! identifier and writes its range, or returns 0 (the range
    //! untouched) when they cannot be placed even in an empty cache.
    //! Only whole vertices are stored; no vertices are refused.
    uint64_t addItem(const std::vector<uint8_t>&, Core::Range::Range<size_t>&);

    //! True and the range while the item is held, which makes it the
    //! newest item; false (the range untouched) otherwise.
    bool getItem(uint64_t uid, Core::Range::Range<size_t>&);

    //! As MeshCacheSlots.
    void removeItem(uint64_t uid);
    void protectFromNow();
    void unprotect();

    float getPercentageUsed() const;

private:
    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace zyl::AV::OpenGL
