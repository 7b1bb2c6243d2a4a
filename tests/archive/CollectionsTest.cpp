/*
 * Exercises the list, array and typed list containers through small sequences whose final order is
 * checked. The last test also sends a list through an archive, to show how a typed view treats
 * elements of a foreign class.
 */
#include "ArchiveFixtures.h"

#include <gtest/gtest.h>

#include <string>

TEST(AfxCollections, ListPositionsWalkInsertAndRemove)
{
    CList<std::string> list;
    list.AddTail("b");
    list.AddHead("a");
    const POSITION d = list.AddTail("d");
    list.InsertBefore(d, "c");
    list.InsertAfter(d, "e");
    list.InsertBefore(nullptr, "0"); // null: at the head
    list.InsertAfter(nullptr, "f");  // null: at the tail
    std::string walk;
    for (POSITION p = list.GetHeadPosition(); p;)
        walk += list.GetNext(p);
    EXPECT_EQ(walk, "0abcdef");
    walk.clear();
    for (POSITION p = list.GetTailPosition(); p;)
        walk += list.GetPrev(p);
    EXPECT_EQ(walk, "fedcba0");

    EXPECT_EQ(list.Find("c"), list.FindIndex(3));
    // The second argument is excluded from the search, which starts after it; the only "c" is
    // therefore not found again.
    EXPECT_EQ(list.Find("c", list.Find("c")), nullptr);
    EXPECT_EQ(list.FindIndex(7), nullptr);
    list.RemoveAt(list.Find("c"));
    EXPECT_EQ(list.RemoveHead(), "0");
    EXPECT_EQ(list.RemoveTail(), "f");
    list.SetAt(list.GetHeadPosition(), "A");
    walk.clear();
    for (const std::string& s : list)
        walk += s;
    EXPECT_EQ(walk, "Abde");
    EXPECT_EQ(list.GetCount(), 4);
    list.RemoveAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetHeadPosition(), nullptr);
}

// The contents go from 5 to 5 0 0 9, as growing fills the gap with zeros, then to 5 7 7 0 0 9, and
// lose the leading 5.
TEST(AfxCollections, ArrayGrowsInsertsAndRemoves)
{
    CArray<int, int> a;
    EXPECT_EQ(a.Add(5), 0);
    a.SetAtGrow(3, 9);
    EXPECT_EQ(a.GetSize(), 4);
    EXPECT_EQ(a[1], 0);
    a.InsertAt(1, 7, 2);
    a.RemoveAt(0);
    EXPECT_EQ(a.GetUpperBound(), 4);
    std::vector<int> seen(a.begin(), a.end());
    EXPECT_EQ(seen, (std::vector<int>{7, 7, 0, 0, 9}));
    a.SetSize(2);
    EXPECT_EQ(a.GetCount(), 2);
}

// Loading keeps all three elements, so count and positions match the stored list. The class is
// checked on access: the typed view gives null for the foreign object, while the base list still
// returns it.
TEST(AfxCollections, TypedListAnswersNullForAnElementOfAnotherClass)
{
    ArTestNode n;
    ArTestOther o;
    CObList objects;
    objects.AddTail(&n);
    objects.AddTail(&o);
    objects.AddTail(nullptr);
    const auto bytes = artest::store([&](CArchive& ar) { objects.Serialize(ar); });

    artest::Loader loader(bytes);
    CTypedPtrList<CObList, ArTestNode*> nodes;
    nodes.Serialize(loader.ar()); // the class library's format takes any class
    ASSERT_EQ(nodes.GetCount(), 3);
    POSITION p = nodes.GetHeadPosition();
    EXPECT_NE(nodes.GetNext(p), nullptr);
    EXPECT_EQ(nodes.GetNext(p), nullptr); // an ArTestOther is no node
    EXPECT_EQ(nodes.GetNext(p), nullptr);
    EXPECT_TRUE(nodes.GetAt(nodes.FindIndex(1)) == nullptr);
    EXPECT_TRUE(static_cast<CObList&>(nodes).GetAt(nodes.FindIndex(1))->IsKindOf(RUNTIME_CLASS(ArTestOther)));
}
