/*
 * Formats byte counts for display as a number and a separate unit label. Both labels choose their
 * unit through getUnit(), so they agree for the same count.
 */
#include <zylCore/Memory.h>

#include <iomanip>
#include <sstream>

namespace zyl
{
namespace Core::Memory
{
namespace
{
Unit getUnit(size_t bytes)
{
    if (bytes >= terabyte)
        return Unit::TB;
    if (bytes >= gigabyte)
        return Unit::GB;
    if (bytes >= megabyte)
        return Unit::MB;
    return Unit::KB;
}

// Indexed by the value of Unit, so the order must follow the enumerators.
const size_t unitBytes[] = {kilobyte, megabyte, gigabyte, terabyte};
} // namespace

std::string getSizeLabel(size_t bytes)
{
    const size_t unit = unitBytes[static_cast<size_t>(getUnit(bytes))];
    std::stringstream ss;
    // For example, 1536 bytes select KB and give "1.50", while 512 bytes give "0.50".
    ss << std::fixed << std::setprecision(2) << static_cast<double>(bytes) / static_cast<double>(unit);
    return ss.str();
}

std::string getUnitLabel(size_t bytes)
{
    std::stringstream ss;
    ::zyl::operator<<(ss, getUnit(bytes));
    return ss.str();
}
} // namespace Core::Memory

ZYL_ENUM_IMPLEMENT(Core::Memory::Unit, "memory_unit_kilobyte", "memory_unit_megabyte", "memory_unit_gigabyte",
                   "memory_unit_terabyte");
ZYL_ENUM_IMPLEMENT(Core::Memory::Endian, "endian_msb", "endian_lsb");
} // namespace zyl
