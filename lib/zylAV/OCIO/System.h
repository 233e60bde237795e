// The list of colour configurations and the current one.
#pragma once

#include <zylAV/OCIO/Config.h>

#include <zylCore/ISystem.h>
#include <zylCore/ListObserver.h>
#include <zylCore/ValueObserver.h>

#include <memory>
#include <string>

namespace zyl::AV::OCIO
{
//! Keeps a list of OpenColorIO configurations, at most one of them
//! current, and makes the current one the library's process-wide
//! current configuration (an empty configuration while none is), which
//! the 2D renderer converts colour spaces with. The configuration that
//! the "OCIO" environment variable names is loaded at start-up.
//!
//! Main thread only.
class System : public Core::ISystem
{
    System(const System&) = delete;
    System& operator=(const System&) = delete;

protected:
    void _init(const std::shared_ptr<Core::Context>&);
    System();

public:
    ~System() override;

    //! Throws the library's error when "OCIO" names a configuration that
    //! cannot be loaded.
    static std::shared_ptr<System> create(const std::shared_ptr<Core::Context>&);

    std::shared_ptr<Core::IListSubject<Config>> observeConfigs() const;
    std::shared_ptr<Core::IValueSubject<Config>> observeCurrentConfig() const;
    //! -1 while none is current.
    std::shared_ptr<Core::IValueSubject<int>> observeCurrentIndex() const;
    //! An empty name, then the colour spaces of the current configuration.
    std::shared_ptr<Core::IListSubject<std::string>> observeColorSpaces() const;
    //! An empty display, then the displays of the current configuration.
    std::shared_ptr<Core::IListSubject<Display>> observeDisplays() const;
    //! The views of the current record's display.
    std::shared_ptr<Core::IListSubject<std::string>> observeViews() const;

    //! Adds a configuration file, or the first ".ocio" file of a folder
    //! of that name in the resource Color folder, with the file's default
    //! display and view, and makes it current. Entries hold the full,
    //! normalised file name: a file that is already in the list, under
    //! whatever spelling, moves to the end. The library's caches of files
    //! are cleared first, so that what the file refers to is read anew. Returns the new index, or -1 after
    //! logging the error when the file cannot be loaded.
    int addConfig(const std::string& fileName);
    //! Adds the record as it stands (its file found as above).
    int addConfig(const Config&);

    //! The entry that moves into the removed position, else the last one,
    //! becomes current. An index outside the list changes nothing.
    void removeConfig(int index);

    //! Replaces the current record; the loaded configuration stays.
    void setCurrentConfig(const Config&);

    //! -1 for none; an index past the end chooses the last entry.
    void setCurrentIndex(int);

    //! The colour space of a view of a display, or an empty string; a view
    //! shared among displays that shows each display's own colour space
    //! answers the display's name.
    std::string getColorSpace(const std::string& display, const std::string& view) const;

private:
    int _addConfig(const Config&, bool useDefaults);
    void _configUpdate();
    //! Makes the entry current (-1: none) and publishes it.
    void _setCurrent(int index);

    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace zyl::AV::OCIO
