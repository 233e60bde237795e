// A minimum and a maximum of a numeric type.
#pragma once

namespace zyl::Core::Range
{
template <typename T> class Range
{
public:
    Range() : min(T()), max(T()) {}
    explicit Range(T minMax) : min(minMax), max(minMax) {}
    Range(T min, T max) : min(min), max(max) {}
    virtual ~Range() {}

    T min;
    T max;

    bool operator==(const Range<T>& other) const { return min == other.min && max == other.max; }
    bool operator!=(const Range<T>& other) const { return !(*this == other); }

    //! Ordered by the minimum alone, so ordered containers treat equal minima as one key.
    bool operator<(const Range<T>& other) const { return min < other.min; }
};
} // namespace zyl::Core::Range
