// Observable values: a subject holds a value and notifies the observers that want to hear of changes.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace zyl::Core
{
//! What value, list and map subjects and their observers share. V is the whole value that an
//! observer receives: one value, a std::vector or a std::map.
namespace Observer
{
template <typename V> class Observer;

//! Holds weak references to its observers, so neither side keeps the other alive.
template <typename V> class ISubject
{
public:
    virtual ~ISubject() {}

    virtual const V& get() const = 0;

protected:
    //! Calls every live observer once, in registration order, with the stored value.
    void _notify() const;

    std::vector<std::weak_ptr<Observer<V>>> _observers;

    friend class Observer<V>;
};

//! The stored value and the set operations of a concrete subject.
template <typename I, typename V> class Subject : public I
{
public:
    const V& get() const override { return _value; }

    //! Stores and notifies only when the value differs; returns whether it did.
    bool setIfChanged(const V&);

    //! Stores and notifies, equal or not.
    void setAlways(const V&);

protected:
    Subject() : _value() {}
    explicit Subject(const V& value) : _value(value) {}

    V _value;
};

//! Carries a callback; registers with a subject and is called back at once with its value.
template <typename V> class Observer : public std::enable_shared_from_this<Observer<V>>
{
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

protected:
    void _init(const std::weak_ptr<ISubject<V>>&, const std::function<void(const V&)>&);

    Observer() {}

public:
    ~Observer();

private:
    std::function<void(const V&)> _callback;
    std::weak_ptr<ISubject<V>> _subject;

    friend class ISubject<V>;
};
} // namespace Observer

template <typename T> class IValueSubject : public Observer::ISubject<T>
{
};

template <typename T> class ValueSubject : public Observer::Subject<IValueSubject<T>, T>
{
protected:
    using Observer::Subject<IValueSubject<T>, T>::Subject;

public:
    static std::shared_ptr<ValueSubject<T>> create();
    static std::shared_ptr<ValueSubject<T>> create(const T&);
};

template <typename T> class ValueObserver : public Observer::Observer<T>
{
protected:
    ValueObserver() {}

public:
    static std::shared_ptr<ValueObserver<T>> create(const std::weak_ptr<IValueSubject<T>>&,
                                                    const std::function<void(const T&)>&);
};

namespace Observer
{
template <typename V> inline void ISubject<V>::_notify() const
{
    // By index, so that a callback that breaks the rule and changes the list cannot leave the
    // walk on freed memory.
    const auto& value = get();
    for (size_t i = 0; i < _observers.size(); ++i)
    {
        if (auto observer = _observers[i].lock())
        {
            observer->_callback(value);
        }
    }
}

template <typename I, typename V> inline bool Subject<I, V>::setIfChanged(const V& value)
{
    if (value == _value)
    {
        return false;
    }
    _value = value;
    this->_notify();
    return true;
}

template <typename I, typename V> inline void Subject<I, V>::setAlways(const V& value)
{
    _value = value;
    this->_notify();
}

template <typename V>
inline void Observer<V>::_init(const std::weak_ptr<ISubject<V>>& subject,
                               const std::function<void(const V&)>& callback)
{
    _subject = subject;
    _callback = callback;
    if (auto s = subject.lock())
    {
        s->_observers.push_back(this->shared_from_this());
        _callback(s->get());
    }
}

template <typename V> inline Observer<V>::~Observer()
{
    if (auto s = _subject.lock())
    {
        // This observer is already gone for its weak references, so clearing out every
        // entry whose observer is gone removes its own entry too.
        auto& observers = s->_observers;
        observers.erase(std::remove_if(observers.begin(), observers.end(),
                                       [](const std::weak_ptr<Observer<V>>& i) { return i.expired(); }),
                        observers.end());
    }
}
} // namespace Observer

template <typename T> inline std::shared_ptr<ValueSubject<T>> ValueSubject<T>::create()
{
    return std::shared_ptr<ValueSubject<T>>(new ValueSubject<T>);
}

template <typename T> inline std::shared_ptr<ValueSubject<T>> ValueSubject<T>::create(const T& value)
{
    return std::shared_ptr<ValueSubject<T>>(new ValueSubject<T>(value));
}

template <typename T>
inline std::shared_ptr<ValueObserver<T>>
ValueObserver<T>::create(const std::weak_ptr<IValueSubject<T>>& subject,
                         const std::function<void(const T&)>& callback)
{
    auto out = std::shared_ptr<ValueObserver<T>>(new ValueObserver<T>);
    out->_init(subject, callback);
    return out;
}
} // namespace zyl::Core
