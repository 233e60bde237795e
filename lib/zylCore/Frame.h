// Frame numbers and frame sequences: the frames that a numbered file series holds.
#pragma once

#include <zylCore/Range.h>

#include <cstdint>
#include <iosfwd>
#include <limits>
#include <string>
#include <vector>

namespace zyl
{
namespace Core::Frame
{
typedef int64_t Number;

//! No frame.
const Number invalid = std::numeric_limits<Number>::min();
const Range::Range<Number> invalidRange(invalid, invalid);

//! Swaps the ends of a reversed range.
void sort(Range::Range<Number>&);

//! Inclusive frame ranges in the order they were added, and the width to
//! which frame numbers are zero-filled in text (0 for none).
struct Sequence
{
    std::vector<Range::Range<Number>> ranges;
    size_t pad = 0;

    //! Widens the first stored range that overlaps or touches the given
    //! (normalised) range; false, and nothing added, when none does.
    bool merge(const Range::Range<Number>&);

    //! Normalises, orders and joins the ranges; the pad is kept.
    void sort();

    bool operator==(const Sequence& other) const { return ranges == other.ranges && pad == other.pad; }
    bool operator!=(const Sequence& other) const { return !(*this == other); }
};

//! One range per run of consecutive frames, in the input order.
Sequence fromFrames(const std::vector<Number>&);

//! A frame number in text: "-" when negative, then zeros up to the pad,
//! then the digits (the sign does not count toward the width).
std::string toString(Number, size_t pad = 0);
} // namespace Core::Frame

std::ostream& operator<<(std::ostream&, const Core::Frame::Sequence&);

//! Reads one word such as 1-10,20 or 0001-0010 and appends its ranges as read.
//! The stream is set to throw on failbit and badbit (and stays so); a piece
//! that is no number throws the errors of std::stoi, and the ranges read before
//! it are kept.
std::istream& operator>>(std::istream&, Core::Frame::Sequence&);
} // namespace zyl
