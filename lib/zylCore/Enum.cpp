/*
 * Turns enumeration values into labels and back, using the value as the index into the label
 * table. The JSON functions go through the stream ones, so both forms accept the same words.
 */
#include <zylCore/Enum.h>

#include <zylCore/JSON.h>

#include <picojson.h>

#include <sstream>
#include <stdexcept>

namespace zyl::Core::Enum
{
namespace
{
// An enumerator added without its label aborts here instead of indexing past the table.
void checkTable(const std::vector<std::string>& labels, size_t count)
{
    ZYL_ASSERT(labels.size() == count);
}

[[noreturn]] void parseError()
{
    std::stringstream ss;
    ss << "error_cannot_parse_the_value";
    throw std::invalid_argument(ss.str());
}
} // namespace

void write(std::ostream& s, const std::vector<std::string>& labels, size_t count, size_t value)
{
    checkTable(labels, count);
    // The label stands alone, whatever width and fill the stream holds: it
    // is read back as one word and compared exactly.
    const std::string& label = labels[value];
    // The unformatted write below leaves the width as it is, so a pending one would pad the next
    // item.
    s.width(0);
    s.write(label.data(), static_cast<std::streamsize>(label.size()));
}

size_t read(std::istream& s, const std::vector<std::string>& labels, size_t count)
{
    std::string word;
    // Reads up to white space, so a label containing a space could not be read back.
    s >> word;
    checkTable(labels, count);
    for (size_t i = 0; i < labels.size(); ++i)
    {
        if (labels[i] == word)
        {
            return i;
        }
    }
    parseError();
}

picojson::value toJSON(const std::vector<std::string>& labels, size_t count, size_t value)
{
    std::stringstream ss;
    write(ss, labels, count, value);
    return picojson::value(ss.str());
}

size_t fromJSON(const picojson::value& json, const std::vector<std::string>& labels, size_t count)
{
    std::stringstream ss(JSON::getString(json));
    return read(ss, labels, count);
}
} // namespace zyl::Core::Enum
