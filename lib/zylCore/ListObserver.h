// Observable lists.
#pragma once

#include <zylCore/ValueObserver.h>

#include <cstddef>
#include <vector>

namespace zyl::Core
{
// The read side of an observable list. LogSystem, for one, hands out this interface and keeps the
// ListSubject behind it, whose value it sets.
template <typename T> class IListSubject : public Observer::ISubject<std::vector<T>>
{
public:
    virtual size_t getSize() const = 0;
    virtual bool isEmpty() const = 0;

    //! Throws std::out_of_range for an index at or past the end.
    virtual const T& getItem(size_t index) const = 0;

    virtual bool contains(const T&) const = 0;

    //! The index of the first equal item, or std::size_t(-1).
    virtual size_t indexOf(const T&) const = 0;
};

// The owner's side of the list. The vector lives in the inherited _value, and the queries below
// read it directly, so they reflect the value held at the moment of the call. create() returns a
// shared pointer, from which a ListObserver can be given its weak one.
template <typename T> class ListSubject : public Observer::Subject<IListSubject<T>, std::vector<T>>
{
protected:
    using Observer::Subject<IListSubject<T>, std::vector<T>>::Subject;

public:
    static std::shared_ptr<ListSubject<T>> create();
    static std::shared_ptr<ListSubject<T>> create(const std::vector<T>&);

    size_t getSize() const override { return this->_value.size(); }
    bool isEmpty() const override { return this->_value.empty(); }
    // at() checks the index, which gives the promised exception; operator[] would not.
    const T& getItem(size_t index) const override { return this->_value.at(index); }
    // Compared with the "not found" value and not with 0, since 0 is the valid index of the first
    // item.
    bool contains(const T& item) const override { return indexOf(item) != static_cast<size_t>(-1); }
    size_t indexOf(const T&) const override;
};

// Ties a callback that takes the whole vector to a list subject.
template <typename T> class ListObserver : public Observer::Observer<std::vector<T>>
{
protected:
    ListObserver() {}

public:
    static std::shared_ptr<ListObserver<T>> create(const std::weak_ptr<IListSubject<T>>&,
                                                   const std::function<void(const std::vector<T>&)>&);
};

template <typename T> inline std::shared_ptr<ListSubject<T>> ListSubject<T>::create()
{
    return std::shared_ptr<ListSubject<T>>(new ListSubject<T>);
}

template <typename T>
inline std::shared_ptr<ListSubject<T>> ListSubject<T>::create(const std::vector<T>& value)
{
    return std::shared_ptr<ListSubject<T>>(new ListSubject<T>(value));
}

template <typename T> inline size_t ListSubject<T>::indexOf(const T& item) const
{
    const auto& value = this->_value;
    // A linear search with the item type's operator==. In {a, b, a} a search for a gives 0, the
    // first match; an empty list gives size_t(-1).
    const auto i = std::find(value.begin(), value.end(), item);
    return i != value.end() ? static_cast<size_t>(i - value.begin()) : static_cast<size_t>(-1);
}

template <typename T>
inline std::shared_ptr<ListObserver<T>>
ListObserver<T>::create(const std::weak_ptr<IListSubject<T>>& subject,
                        const std::function<void(const std::vector<T>&)>& callback)
{
    // Uses new because std::make_shared could not reach the protected constructor. The observer is
    // already owned by a shared pointer when _init() connects it.
    auto out = std::shared_ptr<ListObserver<T>>(new ListObserver<T>);
    out->_init(subject, callback);
    return out;
}
} // namespace zyl::Core
