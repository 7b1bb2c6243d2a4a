/*
 * Checks that a handle registry and the objects in it agree on who owns which handle. The tests
 * register small objects with a preset or unset handle, then ask both sides: the handle stored in
 * the object and the object FindObject returns for it. A clash or a negative handle must end in a
 * fresh draw, while removal must touch nothing but the object that is really entered.
 */
#include "engine/Handle.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
struct Obj : UniqueSnowflake
{
    explicit Obj(int32_t h = kUnregistered) { SetHandle(h); }
};
} // namespace

TEST(HandleRegistry, ClashWithStoredHandleDrawsFreshOne)
{
    HandleRegistry reg;
    Obj a(500), b(500);
    reg.Register(&a);
    reg.Register(&b);
    EXPECT_EQ(a.GetHandle(), 500);
    EXPECT_NE(b.GetHandle(), 500);
    EXPECT_GE(b.GetHandle(), 0);
    EXPECT_EQ(reg.FindObject(500), &a);
    EXPECT_EQ(reg.FindObject(b.GetHandle()), &b);
    EXPECT_FALSE(reg.IsTakenByOther(&a));
    EXPECT_FALSE(reg.IsTakenByOther(&b));
}

TEST(HandleRegistry, FreshHandleSkipsOnesAlreadyDrawn)
{
    // Two registries seeded alike draw the same sequence: occupy the first draw, the next
    // NewHandle must go past it.
    HandleRegistry probe(42), reg(42);
    const int32_t firstDraw = probe.NewHandle();
    Obj holder(firstDraw), fresh;
    // Must keep firstDraw without using up a draw, or the next draw would no longer be the
    // occupied one.
    reg.Register(&holder);
    reg.RegisterWithNewHandle(&fresh);
    EXPECT_NE(fresh.GetHandle(), firstDraw);
    EXPECT_GE(fresh.GetHandle(), 0);
    EXPECT_EQ(reg.size(), 2u);
}

TEST(HandleRegistry, FullGeneratorRangeStillYieldsAFreeHandle)
{
    HandleRegistry reg;
    // The registry hands back the pointers it was given, so the objects live on the heap and stay
    // put while the vector grows.
    std::vector<std::unique_ptr<Obj>> objs;
    // Occupies 0 to 32767, so NewHandle can only succeed by going to 32768 or above.
    for (int32_t h = 0; h < 32768; ++h)
    {
        objs.push_back(std::make_unique<Obj>(h));
        reg.Register(objs.back().get());
    }
    const int32_t h = reg.NewHandle();
    EXPECT_GE(h, 32768);
    EXPECT_EQ(reg.FindObject(h), nullptr);
}

TEST(HandleRegistry, RegisterAgainAndUnregister)
{
    HandleRegistry reg;
    Obj a(7);
    reg.Register(&a);
    // The object must not clash with itself: it keeps 7 and is counted once.
    reg.Register(&a);
    EXPECT_EQ(a.GetHandle(), 7);
    EXPECT_EQ(reg.size(), 1u);

    Obj never; // handle -1
    reg.Unregister(&never);
    EXPECT_EQ(never.GetHandle(), UniqueSnowflake::kUnregistered);
    EXPECT_EQ(reg.size(), 1u);

    reg.Unregister(&a);
    EXPECT_EQ(a.GetHandle(), UniqueSnowflake::kRemoved);
    EXPECT_EQ(reg.FindObject(7), nullptr);
    EXPECT_EQ(reg.FindObject(123456), nullptr);
}

TEST(HandleRegistry, UnregisterOfAnUnenteredObjectKeepsTheHolder)
{
    HandleRegistry reg;
    Obj holder(9), stranger(9);
    reg.Register(&holder);
    EXPECT_TRUE(reg.IsTakenByOther(&stranger));
    // stranger carries 9 but is not the object stored under 9, so removal has to compare the
    // object, not just the number.
    reg.Unregister(&stranger);
    EXPECT_EQ(reg.FindObject(9), &holder);
}

TEST(HandleRegistry, NegativeHandleGetsFreshOneOnRegister)
{
    HandleRegistry reg;
    Obj a, b;
    reg.Register(&a);
    reg.Register(&b);
    EXPECT_GE(a.GetHandle(), 0);
    EXPECT_GE(b.GetHandle(), 0);
    EXPECT_NE(a.GetHandle(), b.GetHandle());
    EXPECT_EQ(reg.FindObject(-1), nullptr);
    reg.RemoveHandle(a.GetHandle());
    EXPECT_EQ(reg.FindObject(a.GetHandle()), nullptr);
}
