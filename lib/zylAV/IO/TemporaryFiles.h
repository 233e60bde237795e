// The hidden files that frames are being written to, known to the whole process, so that a
// program that must end at once (a second signal) can remove them on its way out.
#pragma once

#include <string>

namespace zyl::AV::IO
{
//! Holds one name in the process's list of temporary files while it lives; a name that does
//! not fit in the list (too many at once, or too long) is simply not held.
class TemporaryFile
{
public:
    explicit TemporaryFile(const std::string& fileName = std::string());
    ~TemporaryFile();

    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    //! Holds this name instead of the one held before; an empty name holds none. With a
    //! folder, the name is in that open folder, which must stay open while the name is held.
    void set(const std::string& fileName);
    void set(int folder, const std::string& fileName);

private:
    void _release();

    int _slot = -1;
};

//! Removes every file of the list. Safe in a signal handler: it only unlinks names, and
//! names added after it has begun are not held any more.
void removeTemporaryFiles();
} // namespace zyl::AV::IO
