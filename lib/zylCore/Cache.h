// A least-recently-used cache.
#pragma once

#include <cstddef>
#include <map>

namespace zyl::Core::Memory
{
//! Keeps at most a given number of values and evicts the one whose last
//! add() or successful get() lies furthest back. It has no lock: its
//! owner serialises all access.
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
        out = i->second;
        const auto j = _counts.find(key);
        if (j != _counts.end())
        {
            j->second = ++_counter;
        }
        return true;
    }

    //! Inserts or replaces the value, marks it as the most recent use and
    //! evicts down to the maximum.
    void add(const K& key, const V& value)
    {
        _map[key] = value;
        _counts[key] = ++_counter;
        _updateMax();
    }

    void clear()
    {
        _map.clear();
        _counts.clear();
    }

private:
    void _updateMax()
    {
        if (_map.size() <= _max)
        {
            return;
        }
        // Only sorted when over the maximum, which keeps add() cheap.
        std::map<size_t, K> byStamp;
        for (const auto& i : _counts)
        {
            byStamp[i.second] = i.first;
        }
        for (auto i = byStamp.begin(); i != byStamp.end() && _map.size() > _max; i = byStamp.erase(i))
        {
            _map.erase(i->second);
            _counts.erase(i->second);
        }
    }

    size_t _max = 10000;
    std::map<K, V> _map;
    std::map<K, size_t> _counts;
    size_t _counter = 0;
};
} // namespace zyl::Core::Memory
