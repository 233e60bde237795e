// The weak list of objects that a system ticks (timers, animations).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace zyl::Core
{
//! Holds weak references in registration order. Objects added while a walk runs join
//! at the next walk, so callbacks may create new ones safely; objects whose owners let
//! them go are dropped when a walk reaches them.
template <typename T> class TickList
{
public:
    void add(const std::weak_ptr<T>& value) { _added.push_back(value); }

    //! Calls the function with a strong reference to each live object, in order; the
    //! reference keeps the object alive while its tick runs, even if its owner lets it
    //! go inside.
    template <typename F> void walk(F&& function)
    {
        _items.insert(_items.end(), _added.begin(), _added.end());
        _added.clear();
        size_t i = 0;
        while (i < _items.size())
        {
            if (auto item = _items[i].lock())
            {
                function(item);
                ++i;
            }
            else
            {
                _items.erase(_items.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }

private:
    std::vector<std::weak_ptr<T>> _items;
    std::vector<std::weak_ptr<T>> _added;
};
} // namespace zyl::Core
