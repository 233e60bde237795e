// A least-recently-used cache.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <utility>

namespace zyl::Core::Memory
{
//! Keeps at most a given number of values and evicts the one whose last
//! add() or successful get() lies furthest back. It has no lock: its
//! owner serialises all access.
//!
//! The keys are kept in a list in the order of their last use, beside the
//! map, so that a full cache drops its oldest entry in constant time
//! instead of sorting every entry by age.
template <typename K, typename V> class Cache
{
public:
    size_t getMax() const { return _max; }

    //! Stores the maximum and evicts at once down to it.
    void setMax(size_t value)
    {
        _max = value;
        _updateMax();
    }

    size_t getSize() const { return _map.size(); }

    //! Defined for a maximum above 0.
    float getPercentageUsed() const
    {
        return static_cast<float>(_map.size()) / static_cast<float>(_max) * 100.F;
    }

    //! Copies the value into out and marks the key as the most recent use;
    //! when the key is absent, returns false and changes nothing.
    bool get(const K& key, V& out)
    {
        const auto i = _map.find(key);
        if (i == _map.end())
        {
            return false;
        }
        out = i->second.first;
        _uses.splice(_uses.end(), _uses, i->second.second);
        return true;
    }

    //! Inserts or replaces the value, marks it as the most recent use and
    //! evicts down to the maximum.
    void add(const K& key, const V& value)
    {
        const auto i = _map.find(key);
        if (i != _map.end())
        {
            i->second.first = value;
            _uses.splice(_uses.end(), _uses, i->second.second);
        }
        else
        {
            _uses.push_back(key);
            _map.emplace(key, std::make_pair(value, std::prev(_uses.end())));
        }
        _updateMax();
    }

    void clear()
    {
        _map.clear();
        _uses.clear();
    }

private:
    void _updateMax()
    {
        while (_map.size() > _max)
        {
            _map.erase(_uses.front());
            _uses.pop_front();
        }
    }

    size_t _max = 10000;
    //! Oldest use first.
    std::list<K> _uses;
    std::map<K, std::pair<V, typename std::list<K>::iterator>> _map;
};
} // namespace zyl::Core::Memory
