/*
 * Checks how value, list and map subjects pass changes to their observers, and how ranges compare
 * as set keys. An observer is called with the current value when it is created, then by setAlways
 * each time and by setIfChanged only when the value differs. Tests collect these calls in a local
 * vector and compare it with the expected sequence, often clearing it between steps. Neither side
 * owns the other, so each test must hold the observers it wants to stay active.
 */
#include <zylCore/ListObserver.h>
#include <zylCore/MapObserver.h>
#include <zylCore/Range.h>
#include <zylCore/ValueObserver.h>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

using namespace zyl;

namespace
{
//! Shows how many observer entries a subject holds.
class CountedSubject : public Core::ValueSubject<int>
{
public:
    // Hides the create of the base class, which would return a subject without the entry count.
    static std::shared_ptr<CountedSubject> create()
    {
        return std::shared_ptr<CountedSubject>(new CountedSubject);
    }
    // Counts stored entries, not live observers, so an entry left behind by a released observer
    // would show here.
    size_t getObserverEntries() const { return _observers.size(); }
};

using Calls = std::vector<std::pair<std::string, int>>;

// The caller must keep the result, as dropping it ends the notifications. The name is copied into
// the callback but calls is held by reference, so the vector has to outlive the observer.
std::shared_ptr<Core::ValueObserver<int>> record(const std::shared_ptr<Core::IValueSubject<int>>& subject,
                                                 const std::string& name, Calls& calls)
{
    return Core::ValueObserver<int>::create(subject,
                                            [name, &calls](int value) { calls.emplace_back(name, value); });
}
} // namespace

TEST(ValueSubject, NotifiesLiveObserversInRegistrationOrder)
{
    auto subject = Core::ValueSubject<int>::create(7);
    Calls calls;
    auto first = record(subject, "first", calls);
    auto second = record(subject, "second", calls);

    // Each new observer hears the current value before create returns.
    EXPECT_EQ(Calls({{"first", 7}, {"second", 7}}), calls);

    calls.clear();
    // Setting the value it already has returns false and calls nobody.
    EXPECT_FALSE(subject->setIfChanged(7));
    EXPECT_TRUE(calls.empty());

    EXPECT_TRUE(subject->setIfChanged(8));
    EXPECT_EQ(8, subject->get());
    EXPECT_EQ(Calls({{"first", 8}, {"second", 8}}), calls);

    calls.clear();
    // The value is still 8, yet setAlways notifies both observers.
    subject->setAlways(8);
    EXPECT_EQ(Calls({{"first", 8}, {"second", 8}}), calls);

    // A released observer is not called again.
    calls.clear();
    first.reset();
    subject->setAlways(9);
    EXPECT_EQ(Calls({{"second", 9}}), calls);
}

TEST(ValueSubject, ReleasedObserversLeaveTheList)
{
    auto subject = CountedSubject::create();
    Calls calls;
    auto a = record(subject, "a", calls);
    auto b = record(subject, "b", calls);
    auto c = record(subject, "c", calls);
    EXPECT_EQ(3u, subject->getObserverEntries());

    // Releasing c also clears out the entry of a, which is gone too; b keeps its place.
    std::weak_ptr<Core::ValueObserver<int>> weakA = a;
    a.reset();
    EXPECT_TRUE(weakA.expired());
    // The entry goes when the observer is released, without waiting for the next notification.
    EXPECT_EQ(2u, subject->getObserverEntries());
    c.reset();
    EXPECT_EQ(1u, subject->getObserverEntries());
    calls.clear();
    subject->setAlways(1);
    EXPECT_EQ(Calls({{"b", 1}}), calls);
}

TEST(ValueSubject, ObserversAndSubjectsDoNotKeepEachOtherAlive)
{
    Calls calls;
    std::weak_ptr<Core::ValueSubject<int>> weakSubject;
    std::shared_ptr<Core::ValueObserver<int>> observer;
    {
        auto subject = Core::ValueSubject<int>::create();
        weakSubject = subject;
        observer = record(subject, "late", calls);
        // A subject created without a value starts at 0, and the observer hears that at once.
        EXPECT_EQ(Calls({{"late", 0}}), calls);
    }
    // The observer is still held here, so the subject could not have expired if the observer owned
    // it.
    EXPECT_TRUE(weakSubject.expired());

    // On a subject that is gone, a new observer is never called, and releasing one is harmless.
    calls.clear();
    // Creating an observer from an expired weak pointer is allowed and does not throw.
    auto orphan = Core::ValueObserver<int>::create(weakSubject, [&calls](int value)
                                                   { calls.emplace_back("orphan", value); });
    EXPECT_TRUE(calls.empty());
    observer.reset();
    orphan.reset();
}

TEST(ValueSubject, AnEmptyCallbackThrows)
{
    auto subject = CountedSubject::create();
    // Calling an empty std::function throws std::bad_function_call. No entry may stay behind in
    // the subject after that.
    EXPECT_THROW(Core::ValueObserver<int>::create(subject, nullptr), std::bad_function_call);
    EXPECT_EQ(0u, subject->getObserverEntries());
}

TEST(ListSubject, ChangesCompareItemsInOrder)
{
    using List = std::vector<std::string>;
    auto subject = Core::ListSubject<std::string>::create();
    std::vector<List> seen;
    auto observer = Core::ListObserver<std::string>::create(subject, [&seen](const List& value)
                                                            { seen.push_back(value); });
    // The list is still empty, and registration delivers it as one call with no items.
    EXPECT_EQ(std::vector<List>({{}}), seen);

    const struct
    {
        List value;
        bool changed;
    } cases[] = {
        {{}, false},         {{"a", "b"}, true}, {{"b", "a"}, true},
        {{"b", "a"}, false}, {{"b"}, true},      {{"b", ""}, true},
    };
    // The cases build on each other, each being compared with the list set by the one before. The
    // same items in another order are a change, and going from {"b"} to {"b", ""} is one too, as
    // an empty string counts as an item.
    for (const auto& i : cases)
    {
        seen.clear();
        EXPECT_EQ(i.changed, subject->setIfChanged(i.value));
        EXPECT_EQ(i.value, subject->get());
        EXPECT_EQ(i.changed ? 1u : 0u, seen.size());
    }
}

TEST(ListSubject, ReadsItems)
{
    auto subject = Core::ListSubject<std::string>::create({"a", "b", "a"});
    std::shared_ptr<Core::IListSubject<std::string>> list = subject;
    EXPECT_EQ(3u, list->getSize());
    EXPECT_FALSE(list->isEmpty());
    EXPECT_EQ("b", list->getItem(1));
    // Valid indexes are 0 to 2; the size itself is already out of range.
    EXPECT_THROW(list->getItem(3), std::out_of_range);
    EXPECT_TRUE(list->contains("b"));
    EXPECT_FALSE(list->contains("c"));
    // "a" stands at 0 and 2, and the first match is returned.
    EXPECT_EQ(0u, list->indexOf("a"));
    // The largest size_t stands for not found, so a caller must test for it before using the
    // result as an index.
    EXPECT_EQ(std::size_t(-1), list->indexOf("c"));
    EXPECT_TRUE(Core::ListSubject<int>::create()->isEmpty());
}

TEST(MapSubject, ReadsAndNotifies)
{
    using Map = std::map<uint16_t, std::string>;
    auto subject = Core::MapSubject<uint16_t, std::string>::create({{1, "one"}});
    std::shared_ptr<Core::IMapSubject<uint16_t, std::string>> map = subject;
    std::vector<Map> seen;
    auto observer = Core::MapObserver<uint16_t, std::string>::create(subject, [&seen](const Map& value)
                                                                     { seen.push_back(value); });
    EXPECT_EQ(1u, seen.size());

    EXPECT_FALSE(subject->setIfChanged({{1, "one"}}));
    // The key is the same but its text differs, which is enough to count as a change.
    EXPECT_TRUE(subject->setIfChanged({{1, "uno"}}));
    EXPECT_TRUE(subject->setIfChanged({{1, "uno"}, {2, "two"}}));
    // One call from registration and two from the changes; the equal map in between added none.
    EXPECT_EQ(3u, seen.size());
    EXPECT_EQ(2u, map->getSize());
    EXPECT_TRUE(map->hasKey(2));
    EXPECT_FALSE(map->hasKey(3));
    EXPECT_EQ("uno", map->getItem(1));
    EXPECT_THROW(map->getItem(3), std::out_of_range);
}

TEST(Range, EqualMinimaAreOneKey)
{
    // Ordering looks at the minimum alone, so (1, 9) is equivalent to the stored (1, 5) and is not
    // inserted. The last element therefore still has the maximum 5.
    std::set<Core::Range::Range<int>> ranges;
    ranges.insert(Core::Range::Range<int>(1, 5));
    ranges.insert(Core::Range::Range<int>(1, 9));
    ranges.insert(Core::Range::Range<int>(0, 9));
    ASSERT_EQ(2u, ranges.size());
    EXPECT_EQ(5, ranges.rbegin()->max);
}
