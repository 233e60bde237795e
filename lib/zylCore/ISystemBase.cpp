#include <zylCore/ISystemBase.h>

#include <zylCore/Context.h>

#include <vector>

namespace zyl::Core
{
struct ISystemBase::Private
{
    std::string name;
    std::weak_ptr<Context> context;
    std::vector<std::shared_ptr<ISystemBase>> dependencies;
};

ISystemBase::ISystemBase() : _p(new Private) {}

ISystemBase::~ISystemBase()
{
    // A system that was added last may rely on the ones added before it, so it goes first.
    while (!_p->dependencies.empty())
    {
        _p->dependencies.pop_back();
    }
}

void ISystemBase::_init(const std::string& name, const std::shared_ptr<Context>& context)
{
    // Taken first so that a system outside a std::shared_ptr is refused before anything changes.
    auto self = shared_from_this();
    _p->name = name;
    _p->context = context;
    context->_addSystem(self);
}

const std::string& ISystemBase::getSystemName() const
{
    return _p->name;
}

const std::weak_ptr<Context>& ISystemBase::getContext() const
{
    return _p->context;
}

void ISystemBase::addDependency(const std::shared_ptr<ISystemBase>& value)
{
    _p->dependencies.push_back(value);
}

void ISystemBase::tick(const std::chrono::steady_clock::time_point&, const std::chrono::microseconds&) {}
} // namespace zyl::Core
