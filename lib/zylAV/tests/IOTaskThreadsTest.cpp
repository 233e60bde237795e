#include <zylAV/IO/TaskThreads.h>

#include <zylAV/tests/IOTestUtil.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <system_error>

using namespace zyl::AV::IO;

TEST(IOTaskThreads, KeepsThreadsAndStartsOnlyWhatIsBusy)
{
    TaskThreads threads;
    // One task after another: a few threads serve them all, not one each (the thread that told
    // the result of a task may not be back in time for the next).
    for (int i = 0; i < 50; ++i)
    {
        std::promise<void> done;
        threads.run([&] { done.set_value(); });
        done.get_future().wait();
    }
    EXPECT_LT(threads.getThreadCount(), 10u);

    // Tasks that wait for each other run at once, each on a thread.
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    std::atomic<int> started{0};
    for (int i = 0; i < 4; ++i)
    {
        threads.run(
            [open, &started]
            {
                ++started;
                open.wait();
            });
    }
    while (started < 4)
    {
        std::this_thread::yield();
    }
    EXPECT_GE(threads.getThreadCount(), 4u);
    gate.set_value();
}

TEST(IOTaskThreads, TasksWaitWhenNoThreadCanStart)
{
    std::atomic<int> ran{0};
    {
        TaskThreads none;
        zyl::Test::NoNewThreads noNewThreads;
        EXPECT_THROW(none.run([&] { ++ran; }), std::system_error);
    }
    EXPECT_EQ(0, ran);

    // With a thread busy, a task that cannot have one of its own runs after it; the tasks still
    // waiting run before the object is gone.
    {
        TaskThreads threads;
        std::promise<void> gate;
        std::shared_future<void> open = gate.get_future().share();
        threads.run(
            [open, &ran]
            {
                open.wait();
                ++ran;
            });
        {
            zyl::Test::NoNewThreads noNewThreads;
            for (int i = 0; i < 3; ++i)
            {
                EXPECT_NO_THROW(threads.run([&] { ++ran; }));
            }
        }
        EXPECT_EQ(1u, threads.getThreadCount());
        gate.set_value();
    }
    EXPECT_EQ(4, ran);
}
