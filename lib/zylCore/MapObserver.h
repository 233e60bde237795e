// Observable maps.
#pragma once

#include <zylCore/ValueObserver.h>

#include <cstddef>
#include <map>

namespace zyl::Core
{
// The read side of an observable map: queries by key on top of the subject interface, with nothing
// here that changes the map.
template <typename K, typename V> class IMapSubject : public Observer::ISubject<std::map<K, V>>
{
public:
    virtual size_t getSize() const = 0;
    virtual bool isEmpty() const = 0;
    // Not const, unlike the other queries, so it cannot be called through a pointer or reference
    // to a const subject.
    virtual bool hasKey(const K&) = 0;

    //! Throws std::out_of_range for a missing key.
    virtual const V& getItem(const K&) const = 0;
};

// The owner's side of the map, which answers the queries from the inherited _value. Keys are
// matched by the ordering of std::map, so the key type needs operator< and not operator==.
template <typename K, typename V>
class MapSubject : public Observer::Subject<IMapSubject<K, V>, std::map<K, V>>
{
protected:
    using Observer::Subject<IMapSubject<K, V>, std::map<K, V>>::Subject;

public:
    static std::shared_ptr<MapSubject<K, V>> create();
    static std::shared_ptr<MapSubject<K, V>> create(const std::map<K, V>&);

    size_t getSize() const override { return this->_value.size(); }
    bool isEmpty() const override { return this->_value.empty(); }
    // find() leaves the map as it is when the key is missing, where operator[] would insert an
    // empty entry.
    bool hasKey(const K& key) override { return this->_value.find(key) != this->_value.end(); }
    // The result refers into the stored map and is valid only as long as that entry stays there.
    const V& getItem(const K& key) const override { return this->_value.at(key); }
};

template <typename K, typename V> class MapObserver : public Observer::Observer<std::map<K, V>>
{
protected:
    MapObserver() {}

public:
    static std::shared_ptr<MapObserver<K, V>> create(const std::weak_ptr<IMapSubject<K, V>>&,
                                                     const std::function<void(const std::map<K, V>&)>&);
};

template <typename K, typename V> inline std::shared_ptr<MapSubject<K, V>> MapSubject<K, V>::create()
{
    return std::shared_ptr<MapSubject<K, V>>(new MapSubject<K, V>);
}

template <typename K, typename V>
inline std::shared_ptr<MapSubject<K, V>> MapSubject<K, V>::create(const std::map<K, V>& value)
{
    return std::shared_ptr<MapSubject<K, V>>(new MapSubject<K, V>(value));
}

template <typename K, typename V>
inline std::shared_ptr<MapObserver<K, V>>
MapObserver<K, V>::create(const std::weak_ptr<IMapSubject<K, V>>& subject,
                          const std::function<void(const std::map<K, V>&)>& callback)
{
    // The constructor does no set-up, so the observer has no subject or callback until _init() has
    // run.
    auto out = std::shared_ptr<MapObserver<K, V>>(new MapObserver<K, V>);
    out->_init(subject, callback);
    return out;
}
} // namespace zyl::Core
