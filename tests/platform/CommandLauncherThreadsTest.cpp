// Audio threads of several engines post to one launcher at once: every post is started or counted
// as dropped, and each thread's commands start in the order it posted them.

#include "platform/afx/MessageService.h"
#include "platform/sys/CommandLauncher.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

namespace ks
{
namespace
{
TEST(CommandLauncherThreads, ConcurrentPostsAreStartedInOrderOrCounted)
{
    constexpr int kThreads = 4;
    constexpr int kPosts = 300;
    MessageCapture messages; // drops are reported once
    std::mutex mutex;
    std::map<std::string, std::vector<int>> seen; // thread word -> numbers in start order
    CommandLauncher launcher("/plugins",
                             [&](const std::vector<std::string>& argv, const std::string&, std::string&)
                             {
                                 std::lock_guard<std::mutex> lock(mutex);
                                 seen[argv.at(0)].push_back(std::stoi(argv.at(1)));
                                 return pid_t(0);
                             });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&launcher, t]
            {
                const std::u16string name = u"t" + std::u16string(1, char16_t(u'0' + t)) + u" ";
                for (int i = 0; i < kPosts; ++i)
                {
                    std::u16string line = name;
                    for (char c : std::to_string(i))
                        line += char16_t(c);
                    launcher.Post(line);
                }
            });
    for (std::thread& t : threads)
        t.join();
    launcher.WaitUntilIdle();

    EXPECT_EQ(launcher.Started() + launcher.Dropped(), uint64_t(kThreads * kPosts));
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [thread, numbers] : seen)
    {
        SCOPED_TRACE(thread);
        for (size_t i = 1; i < numbers.size(); ++i)
            ASSERT_LT(numbers[i - 1], numbers[i]);
    }
}
} // namespace
} // namespace ks
