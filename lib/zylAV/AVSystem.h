// Brings the whole AV library up and holds its program-wide settings.
#pragma once

#include <zylAV/Render2D/AlphaBlend.h>
#include <zylAV/Render2D/ImageOptions.h>

#include <zylCore/ISystem.h>
#include <zylCore/Speed.h>
#include <zylCore/Time.h>
#include <zylCore/ValueObserver.h>

#include <memory>

namespace zyl::AV
{
//! Creates every AV system, in the order in which they find each other, and keeps them alive
//! for as long as it lives; they end in the reverse order. Main thread only.
class AVSystem : public Core::ISystem
{
    AVSystem(const AVSystem&) = delete;
    AVSystem& operator=(const AVSystem&) = delete;

protected:
    void _init(const std::shared_ptr<Core::Context>&);
    AVSystem();

public:
    ~AVSystem() override;

    //! The failures of the systems it creates reach the caller; what was created before stays
    //! with the context.
    static std::shared_ptr<AVSystem> create(const std::shared_ptr<Core::Context>&);

    std::shared_ptr<Core::IValueSubject<Core::Time::Units>> observeTimeUnits() const;
    std::shared_ptr<Core::IValueSubject<AlphaBlend>> observeAlphaBlend() const;
    std::shared_ptr<Core::IValueSubject<Core::Time::FPS>> observeDefaultSpeed() const;
    std::shared_ptr<Core::IValueSubject<Render2D::ImageFilterOptions>> observeImageFilterOptions() const;
    std::shared_ptr<Core::IValueSubject<bool>> observeLCDText() const;

    //! Each setter does nothing for the value already held.
    void setTimeUnits(Core::Time::Units);
    void setAlphaBlend(AlphaBlend);
    //! Also becomes the process-wide default speed.
    void setDefaultSpeed(Core::Time::FPS);
    //! Also reaches the 2D renderer.
    void setImageFilterOptions(const Render2D::ImageFilterOptions&);
    //! Also reaches the 2D renderer.
    void setLCDText(bool);

private:
    struct Private;
    std::unique_ptr<Private> _p;
};
} // namespace zyl::AV
