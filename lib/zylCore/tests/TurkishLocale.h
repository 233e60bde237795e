// The process under a Turkish locale for the length of one test, where the C library's
// tolower leaves 'I' as it is. GLFW sets the locale from the environment, so every name the
// system compares must read the same under it.
#pragma once

#include "TempDir.h"

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <string>

namespace zyl::Test
{
class TurkishLocale
{
public:
    TurkishLocale()
    {
        const char* old = std::setlocale(LC_ALL, nullptr);
        _old = old ? old : "C";
        if (_set())
        {
            return;
        }
        // Machines without the compiled locale: build it into a folder of the test's own.
        const std::string command =
            "localedef -i tr_TR -f UTF-8 '" + _dir.file("tr_TR.UTF-8") + "' > /dev/null 2>&1";
        if (!_dir.path().empty() && 0 == std::system(command.c_str()))
        {
            const char* locpath = std::getenv("LOCPATH");
            _hadLocPath = locpath != nullptr;
            _oldLocPath = locpath ? locpath : "";
            ::setenv("LOCPATH", _dir.path().c_str(), 1);
            _setLocPath = true;
            _set();
        }
    }

    ~TurkishLocale()
    {
        std::setlocale(LC_ALL, _old.c_str());
        if (_setLocPath && _hadLocPath)
        {
            ::setenv("LOCPATH", _oldLocPath.c_str(), 1);
        }
        else if (_setLocPath)
        {
            ::unsetenv("LOCPATH");
        }
    }

    TurkishLocale(const TurkishLocale&) = delete;
    TurkishLocale& operator=(const TurkishLocale&) = delete;

    //! Whether the locale is in force: the C library's tolower keeps 'I'.
    bool isActive() const { return _active; }

private:
    bool _set()
    {
        // Through a pointer: the compiler knows tolower as the C locale has it, and would
        // decide the comparison itself.
        int (*volatile lower)(int) = &::tolower;
        _active = std::setlocale(LC_ALL, "tr_TR.UTF-8") != nullptr && lower('I') == 'I';
        return _active;
    }

    TempDir _dir;
    std::string _old;
    bool _setLocPath = false;
    bool _hadLocPath = false;
    std::string _oldLocPath;
    bool _active = false;
};
} // namespace zyl::Test
