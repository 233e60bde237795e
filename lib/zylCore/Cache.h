// A least-recently-used cache.
#pragma once

#include <cstddef>
#include <limits>
#include <list>
#include <map>
#include <tuple>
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
//!
//! Each value may also carry a cost (its size in bytes, say), and the cache
//! then keeps the sum of the costs within a second maximum, unbounded unless
//! set.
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

    size_t getMaxCost() const { return _maxCost; }

    //! Stores the maximum of the summed costs and evicts at once down to it.
    void setMaxCost(size_t value)
    {
        _maxCost = value;
        _updateMax();
    }

    //! The sum of the costs of the values held.
    size_t getCost() const { return _cost; }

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
        out = std::get<0>(i->second);
        _uses.splice(_uses.end(), _uses, std::get<2>(i->second));
        return true;
    }

    //! Inserts or replaces the value, marks it as the most recent use and
    //! evicts down to the maximum. A value that costs more than the cost
    //! maximum on its own is not kept (nor the value it would replace), so
    //! that it does not empty the cache of everything else.
    void add(const K& key, const V& value, size_t cost = 0)
    {
        const auto i = _map.find(key);
        if (cost > _maxCost)
        {
            if (i != _map.end())
            {
                _erase(i);
            }
            return;
        }
        if (i != _map.end())
        {
            _cost = _cost - std::get<1>(i->second) + cost;
            i->second = std::make_tuple(value, cost, std::get<2>(i->second));
            _uses.splice(_uses.end(), _uses, std::get<2>(i->second));
        }
        else
        {
            _uses.push_back(key);
            _map.emplace(key, std::make_tuple(value, cost, std::prev(_uses.end())));
            _cost += cost;
        }
        _updateMax();
    }

    void clear()
    {
        _map.clear();
        _uses.clear();
        _cost = 0;
    }

private:
    typedef std::map<K, std::tuple<V, size_t, typename std::list<K>::iterator>> Map;

    void _erase(typename Map::iterator i)
    {
        _cost -= std::get<1>(i->second);
        _uses.erase(std::get<2>(i->second));
        _map.erase(i);
    }

    void _updateMax()
    {
        while (_map.size() > _max || _cost > _maxCost)
        {
            _erase(_map.find(_uses.front()));
        }
    }

    size_t _max = 10000;
    size_t _maxCost = std::numeric_limits<size_t>::max();
    size_t _cost = 0;
    //! Oldest use first.
    std::list<K> _uses;
    //! The value, its cost and its place among the uses.
    Map _map;
};
} // namespace zyl::Core::Memory
