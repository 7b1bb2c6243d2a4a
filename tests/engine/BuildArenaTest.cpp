// The arena a graph is built in: objects made within a build lie side by side and may be freed in
// any order, on any thread; the arena goes with the last of them, and not before.

#include "engine/BuildArena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace
{
struct Piece
{
    KS_BUILD_ARENA_ALLOCATION
    explicit Piece(int v) : value(v) {}
    virtual ~Piece() = default;
    int value;
};

struct LargerPiece : Piece
{
    using Piece::Piece;
    double more[9] = {};
};

TEST(BuildArena, ObjectsOfABuildLieTogetherAndTheArenaGoesWithTheLastOfThem)
{
    const size_t before = ks::BuildArena::HeldBytes();
    std::unique_ptr<Piece> outside(new Piece(1)); // no build: the heap
    EXPECT_EQ(ks::BuildArena::HeldBytes(), before);

    std::vector<std::unique_ptr<Piece>> built;
    {
        const ks::BuildArena::Scope build;
        for (int i = 0; i < 1000; ++i)
            built.emplace_back(i % 3 ? new Piece(i) : new LargerPiece(i));
        {
            const ks::BuildArena::Scope inner; // part of the same build
            built.emplace_back(new Piece(-1));
        }
        built.emplace_back(new Piece(-2));
    }
    EXPECT_GT(ks::BuildArena::HeldBytes(), before);
    const auto at = [](const std::unique_ptr<Piece>& p) { return reinterpret_cast<uintptr_t>(p.get()); };
    EXPECT_LT(at(built.back()) - at(built.front()), 1000u * 128u) << "side by side";
    EXPECT_EQ(at(built[1]) % 16, 0u);

    // Freed alone and out of order, the rest on another thread: the arena stays until the last.
    built.erase(built.begin() + 10, built.begin() + 500);
    EXPECT_GT(ks::BuildArena::HeldBytes(), before);
    for (size_t i = 0; i < built.size(); ++i)
        EXPECT_EQ(built[i]->value, i < 10 ? int(i) : i + 490 < 1000 ? int(i + 490) : -1 - int(i + 490 - 1000));
    std::thread([&] { built.resize(1); }).join();
    EXPECT_GT(ks::BuildArena::HeldBytes(), before);
    built.clear();
    EXPECT_EQ(ks::BuildArena::HeldBytes(), before);
    EXPECT_EQ(outside->value, 1);
}
} // namespace
