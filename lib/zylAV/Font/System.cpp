/*
 * Takes font requests from the callers' threads and feeds them to one worker thread. A request
 * method fills a record, takes the future of its promise where one is returned, and queues the
 * record under requestMutex; _run moves the queues into batches and passes these to the handlers.
 * The worker starts last in _init, once the path, subjects and cache are set, and the destructor
 * stops and joins it. Font names travel the other way: a timer copies them under fontNamesMutex
 * and hands them to the subjects that callers observe.
 */
#include <zylAV/Font/SystemPrivate.h>

#include <zylCore/Context.h>
#include <zylCore/CoreSystem.h>
#include <zylCore/ResourceSystem.h>
#include <zylCore/String.h>
#include <zylCore/Timer.h>

#include <chrono>
#include <sstream>

namespace zyl::AV::Font
{
namespace
{
const size_t glyphCacheMax = 10000;

//! Queues the request and wakes the worker after the lock is released.
template <typename T>
void queueRequest(std::list<T>& queue, T&& request, std::mutex& mutex, std::condition_variable& cv)
{
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The requests hold promises, which cannot be copied, so they are moved in. T must match
        // the list's element type, so passing a request without std::move does not compile.
        queue.push_back(std::move(request));
    }
    cv.notify_one();
}
} // namespace

// The conversions below copy element by element. U+1F600 is one element in a four-byte wchar_t but
// would be a surrogate pair in a two-byte one, giving two characters for one.
static_assert(sizeof(wchar_t) == sizeof(char32_t), "wchar_t must hold one code point");

std::u32string UTF32Convert::fromBytes(const std::string& value) const
{
    const std::wstring wide = Core::String::toWide(value);
    return std::u32string(wide.begin(), wide.end());
}

std::string UTF32Convert::toBytes(const std::u32string& value) const
{
    return Core::String::fromWide(std::wstring(value.begin(), value.end()));
}

System::System() : _p(new Private) {}

void System::_init(const std::shared_ptr<Core::Context>& context)
{
    ISystem::_init("zyl::AV::Font::System", context);
    auto& p = *_p;
    addDependency(context->getSystemT<Core::CoreSystem>());
    p.fontPath = _getResourceSystem()->getPath(Core::FileSystem::ResourcePath::Fonts);
    // Both subjects must exist before the names timer is made, as _publishNames calls through them
    // without a null check.
    p.fontNamesSubject = Core::MapSubject<uint16_t, std::string>::create();
    p.fontFacesSubject = Core::MapSubject<uint16_t, std::map<uint16_t, std::string>>::create();
    p.glyphCache.setMax(glyphCacheMax);
    p.glyphCacheSize = 0;
    p.glyphCachePercentage = 0.F;

    // The timers end with the private record, before the system does, so a
    // plain pointer to it is safe.
    p.fontNamesTimer =
        Core::Time::createRepeatingTimer(context, Core::Time::TimerValue::Fast, [this] { _publishNames(); });
    p.statsTimer =
        Core::Time::createRepeatingTimer(context, Core::Time::TimerValue::Slow, [this] { _logStatistics(); });

    // Set before the thread starts: _run tests the flag first and would otherwise leave its loop
    // at once.
    p.running = true;
    p.thread = std::thread([this] { _run(); });
}

System::~System()
{
    auto& p = *_p;
    // Woken at once rather than at the end of its wait, the worker ends; requests still
    // queued then end with their promises broken.
    {
        std::lock_guard<std::mutex> lock(p.requestMutex);
        // Changed under the mutex so that it cannot fall between the worker's test of its wait
        // condition and its going to sleep, where the notification would be lost and the join held
        // up until the timeout.
        p.running = false;
    }
    p.requestCV.notify_one();
    // No thread exists if _init threw before starting it, and joining then would throw.
    if (p.thread.joinable())
    {
        p.thread.join();
    }
}

std::shared_ptr<System> System::create(const std::shared_ptr<Core::Context>& context)
{
    // The constructor is protected, which rules out std::make_shared.
    auto out = std::shared_ptr<System>(new System);
    out->_init(context);
    return out;
}

std::shared_ptr<Core::IMapSubject<uint16_t, std::string>> System::observeFontNames() const
{
    return _p->fontNamesSubject;
}

std::shared_ptr<Core::IMapSubject<uint16_t, std::map<uint16_t, std::string>>> System::observeFontFaces() const
{
    return _p->fontFacesSubject;
}

size_t System::getGlyphCacheSize() const
{
    // An atomic figure kept beside the cache, so callers read it without a lock.
    return _p->glyphCacheSize;
}

float System::getGlyphCachePercentage() const
{
    return _p->glyphCachePercentage;
}

std::future<Metrics> System::getMetrics(const Info& info)
{
    auto& p = *_p;
    MetricsRequest request;
    request.info = info;
    // Taken before the request is moved away; afterwards the local promise has no state and
    // get_future would throw.
    auto out = request.promise.get_future();
    queueRequest(p.metricsQueue, std::move(request), p.requestMutex, p.requestCV);
    return out;
}

std::future<glm::vec2> System::measure(const std::string& text, const Info& info)
{
    auto& p = *_p;
    MeasureRequest request;
    request.text = text;
    request.info = info;
    // The largest uint16_t, as the caller gives no limit.
    request.maxLineWidth = 65535;
    auto out = request.promise.get_future();
    queueRequest(p.measureQueue, std::move(request), p.requestMutex, p.requestCV);
    return out;
}

std::future<std::vector<Core::BBox::tBBox2<float>>> System::measureGlyphs(const std::string& text,
                                                                          const Info& info)
{
    auto& p = *_p;
    MeasureGlyphsRequest request;
    request.text = text;
    request.info = info;
    request.maxLineWidth = 65535;
    auto out = request.promise.get_future();
    queueRequest(p.measureGlyphsQueue, std::move(request), p.requestMutex, p.requestCV);
    return out;
}

std::future<std::vector<std::shared_ptr<Glyph>>> System::getGlyphs(const std::string& text, const Info& info)
{
    auto& p = *_p;
    GlyphsRequest request;
    request.text = text;
    request.info = info;
    auto out = request.promise.get_future();
    queueRequest(p.glyphsQueue, std::move(request), p.requestMutex, p.requestCV);
    return out;
}

std::future<std::vector<TextLine>> System::textLines(const std::string& text, uint16_t maxLineWidth,
                                                     const Info& info)
{
    auto& p = *_p;
    TextLinesRequest request;
    request.text = text;
    request.info = info;
    request.maxLineWidth = maxLineWidth;
    auto out = request.promise.get_future();
    queueRequest(p.textLinesQueue, std::move(request), p.requestMutex, p.requestCV);
    return out;
}

void System::cacheGlyphs(const std::string& text, const Info& info)
{
    auto& p = *_p;
    GlyphsRequest request;
    request.text = text;
    request.info = info;
    // No future is taken, so the caller cannot wait for the result. Sharing the queue with
    // getGlyphs keeps the two in call order.
    request.cacheOnly = true;
    queueRequest(p.glyphsQueue, std::move(request), p.requestMutex, p.requestCV);
}

void System::_run()
{
    auto& p = *_p;
    _initFreeType();
    // Tested only between rounds: a batch already taken when the flag falls still goes to the
    // handlers.
    while (p.running)
    {
        {
            std::unique_lock<std::mutex> lock(p.requestMutex);
            // The condition is tested before sleeping, so a request queued while the last batch
            // was being handled is picked up without a wait. After a timeout the batches are
            // simply empty and the loop goes round again.
            p.requestCV.wait_until(
                lock,
                std::chrono::system_clock::now() +
                    std::chrono::milliseconds(Core::Time::getValue(Core::Time::TimerValue::VeryFast)),
                [&p]
                {
                    return !p.metricsQueue.empty() || !p.measureQueue.empty() ||
                           !p.measureGlyphsQueue.empty() || !p.glyphsQueue.empty() ||
                           !p.textLinesQueue.empty() || !p.running;
                });
            // Splicing relinks the list nodes without copying and leaves the queue empty, so the
            // lock is held only briefly.
            p.metricsRequests.splice(p.metricsRequests.end(), p.metricsQueue);
            p.measureRequests.splice(p.measureRequests.end(), p.measureQueue);
            p.measureGlyphsRequests.splice(p.measureGlyphsRequests.end(), p.measureGlyphsQueue);
            p.glyphsRequests.splice(p.glyphsRequests.end(), p.glyphsQueue);
            p.textLinesRequests.splice(p.textLinesRequests.end(), p.textLinesQueue);
        }
        // The handlers run with the lock released, so callers can go on queueing meanwhile. Within
        // a round the kinds go in this fixed order: a metrics request is handled before a glyph
        // request queued ahead of it.
        if (!p.metricsRequests.empty())
        {
            _handleMetricsRequests();
        }
        if (!p.measureRequests.empty())
        {
            _handleMeasureRequests();
        }
        if (!p.measureGlyphsRequests.empty())
        {
            _handleMeasureGlyphsRequests();
        }
        if (!p.glyphsRequests.empty())
        {
            _handleGlyphsRequests();
        }
        if (!p.textLinesRequests.empty())
        {
            _handleTextLinesRequests();
        }
    }
    // Runs on the thread that called _initFreeType, after the last handler has returned.
    _delFreeType();
}

void System::_publishNames()
{
    auto& p = *_p;
    std::map<uint16_t, std::string> names;
    FaceNames faces;
    {
        // One hold of the lock covers both copies, so no change made under it can come between
        // names and faces.
        std::unique_lock<std::mutex> lock(p.fontNamesMutex);
        names = p.fontNames;
        faces = p.fontFaces;
    }
    // Set after the lock is released, so that nothing the subjects call runs while the mutex is
    // held.
    p.fontNamesSubject->setIfChanged(names);
    p.fontFacesSubject->setIfChanged(faces);
}

void System::_logStatistics()
{
    std::stringstream ss;
    ss << "Glyph cache: " << _p->glyphCacheSize << ", " << _p->glyphCachePercentage << "%";
    _log(ss.str());
}

std::string System::_conversionMessage(const std::string& text, const std::string& reason) const
{
    return "Error converting string '" + text + "': " + reason;
}
} // namespace zyl::AV::Font
