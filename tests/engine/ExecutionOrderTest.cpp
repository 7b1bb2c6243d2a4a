// Execution order: depths from the sinks upwards, modules flagged to sort early 200 higher, and
// feedback loops refused with the message, nothing opened.

#include "EngineTestKit.h"
#include "engine/KsException.h"
#include "platform/afx/MessageService.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace ks::test
{
namespace
{
// Builds small graphs of MIDI-linked probe modules and checks the sort order each module receives,
// or how a graph with a loop is turned down. build() makes a table row into a live graph, after
// which SortModules() fills in sortOrder or throws KsException, while start() on a looped graph
// returns false and leaves one message. Larger numbers run earlier, so a source stands above
// whatever it feeds.
struct Edge
{
    char from;
    char to;
};

// Serves the sorting table and the loop table alike; loop cases leave expected empty because they
// get no order to compare.
struct ExecutionOrderCase
{
    const char* name;
    std::string modules;      // one letter per module, in the order they are added
    std::string early;        // modules flagged to sort early
    std::vector<Edge> edges;
    std::map<char, int32_t> expected;
};

// MIDI pins take any number of sources without adders, so the graph stays as drawn.
std::map<char, ProbeModule*> build(TestEngine& engine, const ExecutionOrderCase& c)
{
    std::map<char, ProbeModule*> m;
    for (char name : c.modules)
    {
        // Every module has its input at index 0 and its output at index 1, which the connect calls
        // below rely on.
        m[name] = engine.probe({{u"In", DR_IN, DT_MIDI}, {u"Out", DR_OUT, DT_MIDI}});
        if (c.early.find(name) != std::string::npos)
            m[name]->flags |= UGF_SORT_EARLY;
    }
    for (Edge e : c.edges)
        engine.connect(m[e.from], 1, m[e.to], 0);
    return m;
}

TEST(ExecutionOrder, SortDepths)
{
    // Each step up from a sink adds 4 and the longest path decides: A feeds X at 4 and P at 12, so
    // it gets 12 + 4 = 16. The early flag adds 200 on top: S feeding B at 4 gets 4 + 4 + 200 =
    // 208, and E with no edges gets 0 + 200.
    const ExecutionOrderCase cases[] = {
        {"a chain", "ABC", "", {{'A', 'B'}, {'B', 'C'}}, {{'C', 0}, {'B', 4}, {'A', 8}}},
        {"a module feeding orders 4 and 12", "AXYPQRS", "",
         {{'A', 'X'}, {'X', 'Y'}, {'A', 'P'}, {'P', 'Q'}, {'Q', 'R'}, {'R', 'S'}},
         {{'Y', 0}, {'X', 4}, {'S', 0}, {'R', 4}, {'Q', 8}, {'P', 12}, {'A', 16}}},
        {"an early module feeding order 4", "SBC", "S", {{'S', 'B'}, {'B', 'C'}}, {{'C', 0}, {'B', 4}, {'S', 208}}},
        {"an early module alone", "E", "E", {}, {{'E', 200}}},
        {"the same chain without the early flag", "SBC", "", {{'S', 'B'}, {'B', 'C'}}, {{'C', 0}, {'B', 4}, {'S', 8}}},
        {"two independent chains", "ABCD", "", {{'A', 'B'}, {'C', 'D'}}, {{'B', 0}, {'A', 4}, {'D', 0}, {'C', 4}}},
        {"a diamond", "ABCD", "", {{'A', 'B'}, {'A', 'C'}, {'B', 'D'}, {'C', 'D'}}, {{'D', 0}, {'B', 4}, {'C', 4}, {'A', 8}}},
        {"a sink found from the middle", "BAC", "", {{'A', 'B'}, {'B', 'C'}}, {{'C', 0}, {'B', 4}, {'A', 8}}},
    };
    for (const ExecutionOrderCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestEngine engine;
        auto m = build(engine, c);
        engine.root->SortModules();
        for (auto [name, order] : c.expected)
            EXPECT_EQ(m[name]->sortOrder, order) << "module " << name;
        // Checks the rule behind the numbers for each edge, so a wrong figure in the table cannot
        // hide a source sorted level with its destination.
        for (Edge e : c.edges)
            EXPECT_GT(m[e.from]->sortOrder, m[e.to]->sortOrder) << e.from << " runs before " << e.to;
    }
}

TEST(ExecutionOrder, LoopsAreRefusedWithTheMessageAndNothingOpens)
{
    const ExecutionOrderCase cases[] = {
        {"a loop of two", "AB", "", {{'A', 'B'}, {'B', 'A'}}, {}},
        {"a loop of three behind a source", "SABC", "", {{'S', 'A'}, {'A', 'B'}, {'B', 'C'}, {'C', 'A'}}, {}},
        {"a self-loop", "A", "", {{'A', 'A'}}, {}},
        {"a self-loop feeding another", "AB", "", {{'A', 'A'}, {'A', 'B'}}, {}},
    };
    for (const ExecutionOrderCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestEngine engine;
        auto m = build(engine, c);
        // Set up after the graph is built and just before start(), which is expected to leave
        // exactly one message.
        MessageCapture capture;
        EXPECT_FALSE(engine.start());
        ASSERT_EQ(capture.count(), 1u);
        EXPECT_EQ(capture.messages()[0].text, CString(u"This patch contains a FEEDBACK path, Please remove."));
        EXPECT_EQ(engine.master->RunListHead(), nullptr);
        for (auto& [name, module] : m)
        {
            EXPECT_FALSE(module->flags & UGF_OPEN) << name;
            EXPECT_FALSE(module->HasEvents()) << name;
        }
    }
}

TEST(ExecutionOrder, TheExceptionNamesTheModulesOfTheLoop)
{
    {
        TestEngine engine;
        auto m = build(engine, {"self", "A", "", {{'A', 'A'}}, {}});
        // Calling SortModules() directly lets the exception reach the test, with the two modules
        // it names. A self-loop names the same module twice.
        try
        {
            engine.root->SortModules();
            FAIL() << "no exception";
        }
        catch (const KsException& e)
        {
            EXPECT_EQ(e.kind, KsException::kFeedback);
            EXPECT_EQ(e.module, m['A']);
            EXPECT_EQ(e.other, m['A']);
        }
    }
    {
        TestEngine engine;
        auto m = build(engine, {"pair", "AB", "", {{'A', 'B'}, {'B', 'A'}}, {}});
        try
        {
            engine.root->SortModules();
            FAIL() << "no exception";
        }
        catch (const KsException& e)
        {
            EXPECT_EQ(e.kind, KsException::kFeedback);
            // Either module may be named first, since both lie on the loop.
            EXPECT_TRUE((e.module == m['A'] && e.other == m['B']) || (e.module == m['B'] && e.other == m['A']));
        }
    }
}

TEST(ExecutionOrder, NestedContainersAreSortedAsOneGraph)
{
    TestEngine engine;
    auto* inner = engine.add<ug_container>();
    auto* a = engine.probe({{u"Out", DR_OUT, DT_MIDI}});
    // Set up by hand because b belongs in inner: it gets its handle, plugs and buffers, then joins
    // the container before being connected.
    auto* b = new ProbeModule({{u"In", DR_IN, DT_MIDI}});
    engine.master->RegisterUgWithNewHandle(b);
    b->CreatePlugsFromListInterface();
    b->CreateAudioBuffers();
    inner->AddUg(b);
    engine.connect(a, 0, b, 0);
    // Only the root is sorted, yet b inside inner gets 0 and a outside gets 0 + 4, so depth
    // carries across the container's edge.
    engine.root->SortModules();
    EXPECT_EQ(b->sortOrder, 0);
    EXPECT_EQ(a->sortOrder, 4);
    EXPECT_GE(inner->sortOrder, 0);
}
} // namespace
} // namespace ks::test
