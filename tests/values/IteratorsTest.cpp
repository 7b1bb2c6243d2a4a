#include "document/Iterators.h"
#include "patch/GenericParameter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// A stand-in for document objects: containers hold children, the others are leaves.
struct Obj
{
    explicit Obj(std::string n, bool isContainer = false, std::vector<Obj*> kids = {})
        : name(std::move(n)), container(isContainer), children(std::move(kids))
    {
    }
    std::string name;
    bool container;
    // Borrowed pointers, so an object can sit in several lists or even in its own, as one test
    // below needs.
    std::vector<Obj*> children;
};

class ChildIterator : public GenericIterator<Obj>
{
public:
    // The count goes up here and down in the destructor, so it returns to zero only if every
    // iterator made was deleted.
    ChildIterator(Obj* owner, int* live) : owner_(owner), live_(live) { ++*live_; }
    ~ChildIterator() override { --*live_; }
    void First() override { at_ = 0; }
    void Next() override { ++at_; }
    bool IsDone() override { return at_ >= owner_->children.size(); }
    // Gives null past the end instead of reading outside the vector.
    Obj* CurrentItem() override { return IsDone() ? nullptr : owner_->children[at_]; }

private:
    Obj* owner_;
    int* live_;
    size_t at_ = 0;
};

std::string walk(GenericIterator<Obj>& it)
{
    std::string s;
    for (it.First(); !it.IsDone(); it.Next())
        s += (s.empty() ? "" : " ") + it.CurrentItem()->name;
    return s;
}

ks::RecursiveIterator<Obj> recursive(Obj& root, int& live)
{
    // The callback returns a new iterator for a container and null for a leaf; the recursive
    // iterator deletes what it receives. The counter is captured by reference and must outlive the
    // returned iterator.
    return ks::RecursiveIterator<Obj>(&root,
                                      [&live](Obj* o) -> GenericIterator<Obj>*
                                      { return o->container ? new ChildIterator(o, &live) : nullptr; });
}

// A parameter that only has a name.
class Named : public generic_parameter
{
public:
    explicit Named(CString name) : name_(std::move(name)) {}
    CString GetReservedText() override { return {}; }
    bool HasPerPatchValues() override { return false; }
    bool IsPanelControl() override { return false; }
    bool IsEditable() override { return true; }
    CString GetValueText() override { return {}; }
    void SetValueText(const CString&) override {}
    CString GetName() override { return name_; }
    void SetName(const CString&) override {}
    int32_t GetKind() override { return kText; }
    CString GetEnumList() override { return {}; }
    CString GetHint() override { return {}; }
    CString GetExtraText() override { return {}; }
    bool GetExtraFlag() override { return false; }

private:
    CString name_;
};
} // namespace

TEST(DocumentIterators, RecursiveWalkVisitsContainersBeforeTheirChildren)
{
    int live = 0;
    Obj a{"A"}, b1{"B1"}, b2{"B2"}, d{"D"}, empty{"E", true}, f{"F"};
    Obj c{"C", true, {&b1, &b2}};
    struct Row
    {
        const char* name;
        std::vector<Obj*> top;
        const char* expected;
    };
    // In the first row the walk gives C, goes down into B1 and B2, then returns to the outer level
    // for D. An empty container is still visited itself. The root never appears, only what it
    // holds.
    const Row rows[] = {
        {"nested container", {&a, &c, &d}, "A C B1 B2 D"},
        {"empty nested container", {&a, &empty, &f}, "A E F"},
        {"container last", {&a, &c}, "A C B1 B2"},
        {"empty container last", {&empty}, "E"},
        {"empty root", {}, ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Obj root{"root", true, row.top};
        {
            auto it = recursive(root, live);
            EXPECT_EQ(walk(it), row.expected);
            EXPECT_EQ(walk(it), row.expected); // First starts over
            EXPECT_TRUE(it.IsDone());
            EXPECT_EQ(it.CurrentItem(), nullptr);
            it.Next(); // harmless once done
        }
        EXPECT_EQ(live, 0); // every child iterator made was deleted
    }
}

TEST(DocumentIterators, RecursiveWalkStopsAtAContainerThatHoldsItself)
{
    int live = 0;
    Obj x{"X"};
    Obj inner{"I", true, {&x}};
    // Added after construction, since the object's own address is needed.
    inner.children.push_back(&inner);
    Obj root{"root", true, {&inner}};
    {
        auto it = recursive(root, live);
        EXPECT_EQ(walk(it), "I X I");
        it.First(); // a walk abandoned half-way frees its levels too
        it.Next();
    }
    EXPECT_EQ(live, 0);
}

TEST(DocumentIterators, ParameterListInOrder)
{
    Named title(u"Title"), hint(u"Hint");
    CParameterList list;
    it_parameter_list empty(list);
    empty.First();
    EXPECT_TRUE(empty.IsDone());
    EXPECT_EQ(empty.CurrentItem(), nullptr);

    list.AddTail(&title);
    list.AddTail(&hint);
    it_parameter_list it(list);
    std::vector<CString> names;
    for (it.First(); !it.IsDone(); it.Next())
        names.push_back(it.CurrentItem()->GetName());
    // The outer parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(names, (std::vector<CString>{u"Title", u"Hint"}));
}

TEST(DocumentIterators, ParametersOfTwoSourcesThroughTheDualIterator)
{
    Named p1(u"In"), p2(u"Title"), p3(u"Hint");
    CParameterList plugs, own;
    plugs.AddTail(&p1);
    own.AddTail(&p2);
    own.AddTail(&p3);
    // The two list iterators are handed over here and deleted by the dual iterator; the lists
    // themselves stay with the test.
    DualIterator<generic_parameter> it(new it_parameter_list(plugs), new it_parameter_list(own));
    std::vector<CString> names;
    for (it.First(); !it.IsDone(); it.Next())
        names.push_back(it.CurrentItem()->GetName());
    EXPECT_EQ(names, (std::vector<CString>{u"In", u"Title", u"Hint"}));
}

namespace
{
// Plugs and wires in a small graph: `wires` lists each plug's far ends, `boundary` the container
// input/output plugs with their twins (null: no twin).
struct Graph
{
    Graph(std::map<std::string, std::vector<std::string>> w, std::map<std::string, std::string> b)
        : wires(std::move(w)), boundary(std::move(b))
    {
    }
    std::map<std::string, std::vector<std::string>> wires;
    std::map<std::string, std::string> boundary; // plug -> twin ("" for none)

    std::string run(const std::string& start)
    {
        // The three callbacks answer, in order: which plugs the wires lead to, whether a plug is a
        // container boundary, and which twin continues the path on the other side. A null twin
        // ends that path.
        ks::DestinationWalk<std::string> walk(
            plug(start),
            [this](std::string* p)
            {
                std::vector<std::string*> ends;
                // Indexing adds an empty entry for a plug without wires, so such a plug simply has
                // no far ends.
                for (const auto& e : wires[*p])
                    ends.push_back(plug(e));
                return ends;
            },
            [this](std::string* p) { return boundary.count(*p) > 0; },
            [this](std::string* p) { return boundary[*p].empty() ? nullptr : plug(boundary[*p]); });
        std::string s;
        for (walk.First(); !walk.IsDone(); walk.Next())
            s += (s.empty() ? "" : " ") + *walk.CurrentItem();
        return s;
    }

    std::string* plug(const std::string& name)
    {
        // An existing entry is left alone, so the same name yields the same pointer every time.
        // Map nodes do not move on insertion, so pointers handed out earlier stay valid.
        auto [it, added] = plugs.try_emplace(name, name);
        return &it->second;
    }
    std::map<std::string, std::string> plugs;
};
} // namespace

TEST(DocumentIterators, PlugDestinationsThroughContainerBoundaries)
{
    struct Row
    {
        const char* name;
        Graph graph;
        const char* start;
        const char* expected;
    };
    // In the container row, "in" is replaced on the spot by the destinations of its twin, so x and
    // y come before z. In the loop row, the path runs in, in', ret, ret' and back to "in", which
    // is not followed a second time, leaving only x. Ordinary destinations are not merged: in the
    // last row x is reached through the container and directly, so it appears twice.
    const Row rows[] = {
        {"plain wires", {{{"out", {"a", "b"}}}, {}}, "out", "a b"},
        {"no wires: done at once", {{}, {}}, "out", ""},
        {"into a container: the twin's destinations, not the input plug",
         {{{"out", {"in", "z"}}, {"in'", {"x", "y"}}}, {{"in", "in'"}}},
         "out",
         "x y z"},
        {"two containers deep",
         {{{"out", {"in1"}}, {"in1'", {"in2"}}, {"in2'", {"deep"}}}, {{"in1", "in1'"}, {"in2", "in2'"}}},
         "out",
         "deep"},
        {"boundary without a twin contributes nothing", {{{"out", {"in", "z"}}}, {{"in", ""}}}, "out", "z"},
        {"twin without wires", {{{"out", {"in", "z"}}}, {{"in", "in'"}}}, "out", "z"},
        {"a loop through twins is followed once",
         {{{"out", {"in"}}, {"in'", {"ret", "x"}}, {"ret'", {"in"}}}, {{"in", "in'"}, {"ret", "ret'"}}},
         "out",
         "x"},
        {"one destination per path", {{{"out", {"in", "x"}}, {"in'", {"x"}}}, {{"in", "in'"}}}, "out", "x x"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The rows are const, while a run adds entries to the graph's maps, so each run works on a
        // copy.
        Graph g = row.graph;
        EXPECT_EQ(g.run(row.start), row.expected);
    }
}
