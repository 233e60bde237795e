// Questions asked of the operating system directly: environment variables,
// memory, terminal, user, standard folders and the desktop's URL opener.
#pragma once

#include <zylCore/Enum.h>
#include <zylCore/Path.h>

#include <string>
#include <vector>

namespace zyl
{
namespace Core::OS
{
//! The separators of search-path variables.
enum class ListSeparator
{
    Unix,
    Windows
};

//! The separator of a list kind: ':' for Unix, ';' otherwise.
char getListSeparator(ListSeparator);

//! The separator of this platform.
char getCurrentListSeparator();

//! The value of an environment variable; empty when it is not set.
std::string getEnv(const std::string& name);

//! Sets an environment variable, replacing an existing value; true on success.
bool setEnv(const std::string& name, const std::string& value);

//! An environment variable as an int: 0 when unset or empty, otherwise std::stoi of its text
//! (throws std::invalid_argument or std::out_of_range, text "stoi").
int getIntEnv(const std::string& name);

//! The non-empty pieces of a variable split at the current list separator.
std::vector<std::string> getStringListEnv(const std::string& name);

//! The total usable main memory in bytes; 0 when unknown.
size_t getRAMSize();

//! The column count of the terminal on standard output; 80 when there is none.
int getTerminalWidth();

//! The login name of the real user; empty when the user has no password entry.
std::string getUserName();

//! The system's name, release and machine type, joined by blanks.
std::string getInformation();

//! The system's description of an error number ("No such file or directory").
std::string getErrorText(int error);

//! The user's standard folders.
enum class DirectoryShortcut
{
    Home,
    Desktop,
    Documents,
    Downloads,

    Count,
    First = Home
};

//! A standard folder of the real user; neither created nor tested. Empty when the user
//! has no password entry.
FileSystem::Path getPath(DirectoryShortcut);

//! Opens a URL with the desktop's opener ("xdg-open", the URL as its only argument, no
//! shell) and waits for it; throws std::runtime_error when it cannot start or fails.
void openURL(const std::string& url);
} // namespace Core::OS

ZYL_ENUM_DECLARE(Core::OS::DirectoryShortcut);
} // namespace zyl
