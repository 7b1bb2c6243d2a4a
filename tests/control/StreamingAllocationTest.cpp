// While the logic and math modules stream, the audio thread allocates nothing and they never sleep.

#include "support/AllocationCounter.h"
#include "support/ControlRigs.h"

#include <gtest/gtest.h>

namespace ks::test
{
namespace
{
TEST(ControlModulesStreaming, NoAllocationAndNoSleep)
{
    if (!AllocationScope::countingAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    for (ControlRig rig : {ControlRig::Gates, ControlRig::Counters, ControlRig::Math})
    {
        SCOPED_TRACE(int(rig));
        TestEngine e(64);
        const std::vector<ug_base*> modules = addStreamingRig(e, rig);
        ASSERT_TRUE(e.start());
        e.run(256);
        {
            AllocationScope scope;
            e.run(4096);
            EXPECT_EQ(scope.allocations(), 0u) << "first size " << scope.firstSize();
        }
        for (ug_base* m : modules)
            EXPECT_TRUE(e.inRunList(m)) << m->GetModuleName().ToUtf8();
    }
}
} // namespace
} // namespace ks::test
