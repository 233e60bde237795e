// Translated texts: identifiers to texts of the current locale, read from
// ".text" files in the background and read again when they change on disk.
#pragma once

#include <zylCore/ISystemBase.h>
#include <zylCore/ValueObserver.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zyl::Core
{
class Context;

//! Translates identifiers such as "error_cannot_parse_argument" into the texts of the current
//! locale and back. Lookups are callable from any thread and never wait for a file to be read:
//! until a file has been read its identifiers come back unchanged.
class TextSystem : public ISystemBase
{
protected:
    void _init(const std::shared_ptr<Context>&);
    TextSystem();

public:
    ~TextSystem() override;

    static std::shared_ptr<TextSystem> create(const std::shared_ptr<Context>&);

    //! The text of the identifier in the current locale, or the identifier itself.
    std::string getText(const std::string& id);

    //! The first identifier, in identifier order, whose text equals the given one; the text
    //! itself when there is none.
    std::string getID(const std::string& text);

    //! The locales of the translation files, sorted, without "all".
    const std::vector<std::string>& getLocales() const;

    //! The locale that the environment asks for.
    const std::string& getSystemLocale() const;

    std::shared_ptr<IValueSubject<std::string>> observeCurrentLocale() const;
    void setCurrentLocale(const std::string&);

    //! Waits until every read started so far has finished and takes in its texts. For code that
    //! is about to show texts right after start-up, before the background reads are in.
    void waitForReads();

    //! Set when the current locale changes, and at the first timer callback after translations
    //! arrived; always on the main thread, whichever thread's lookup took the translations in.
    std::shared_ptr<IValueSubject<bool>> observeTextChanged() const;

    //! Locale to identifier to text.
    typedef std::map<std::string, std::map<std::string, std::string>> Table;

private:
    void _mergeReads();
    void _timerCallback();

    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace zyl::Core
