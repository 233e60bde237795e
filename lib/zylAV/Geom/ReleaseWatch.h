// Which meshes and point lists are gone, for those that keep copies of them by their uid.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace zyl::AV::Geom
{
//! Collects the uids of watched geometry as the geometry is destroyed, on
//! whatever thread that happens, so that a keeper of copies (the 3D
//! renderer's GPU vertices) can let them go. Each watch sees every release
//! of the uids it watches, once.
class ReleaseWatch
{
    ReleaseWatch(const ReleaseWatch&) = delete;
    ReleaseWatch& operator=(const ReleaseWatch&) = delete;

public:
    ReleaseWatch();
    ~ReleaseWatch();

    void watch(uint64_t uid);

    //! The uids released since the last call; they are no longer watched.
    std::vector<uint64_t> takeReleased();

    //! Called by the geometry's destructor; any thread.
    static void release(uint64_t uid);

private:
    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace zyl::AV::Geom
