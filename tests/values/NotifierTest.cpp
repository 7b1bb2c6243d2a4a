/*
 * Checks the links between notifiers and listeners: call order, double attachment, destruction of
 * either side first, and list changes made from inside a callback. Each listener appends to a log
 * owned by the test, and names() reduces that log to a string such as "aba", so one comparison
 * covers who was called, how often and in what order. The log is declared ahead of the objects
 * that write to it, so it can still take calls made while they are destroyed. A short visitor test
 * at the end stands apart from the rest.
 */
#include "engine/Notifier.h"
#include "engine/Visitor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Call
{
    std::string who;
    int32_t code;
    intptr_t data;
};

// A listener that records each call into a shared log and then runs an optional reaction.
class Listener : public Notifiable
{
public:
    Listener(std::string name, std::vector<Call>& log) : name_(std::move(name)), log_(log) {}

    void OnNotify(Notifier* n, int32_t code, intptr_t data) override
    {
        // The order matters: the call is logged first, and the reaction runs last because it may
        // delete this listener, after which no member may be touched.
        log_.push_back({name_, code, data});
        if (code == Notifier::kDestroying && detachOnDestroy) n->Detach(this);
        if (react) react(n);
    }

    // Switched off to play a listener that hears of the destruction and does nothing about it.
    bool detachOnDestroy = true;
    std::function<void(Notifier*)> react;

private:
    std::string name_;
    std::vector<Call>& log_;
};

std::string names(const std::vector<Call>& log)
{
    std::string s;
    for (const auto& c : log)
        s += c.who;
    return s;
}
} // namespace

TEST(Notifier, ListenerAttachedTwiceIsToldTwiceUntilOneDetach)
{
    std::vector<Call> log;
    Notifier n;
    Listener a("a", log), b("b", log);
    n.Attach(&a);
    n.Attach(&b);
    n.Attach(&a);
    n.Notify(7, 42);
    EXPECT_EQ(names(log), "aba");
    EXPECT_EQ(log[0].code, 7);
    EXPECT_EQ(log[0].data, 42);

    // One Detach removes the earlier of the two entries: a b a becomes b a, as the next walk
    // shows. The listener must still know the notifier because of the entry that is left.
    n.Detach(&a);
    EXPECT_TRUE(n.IsAttached(&a));
    EXPECT_EQ(a.GetNotifiers().size(), 1u);
    log.clear();
    n.Notify(9);
    EXPECT_EQ(names(log), "ba");
}

TEST(Notifier, DestructionTellsEachListenerOnceWithCode8)
{
    std::vector<Call> log;
    Listener a("a", log), b("b", log), c("c", log);
    {
        // The inner scope ends the notifier while its listeners and the log are alive.
        Notifier n;
        n.Attach(&a);
        n.Attach(&b);
        n.Attach(&c);
    }
    EXPECT_EQ(names(log), "abc");
    for (const auto& call : log)
        EXPECT_EQ(call.code, 8);
    EXPECT_TRUE(a.GetNotifiers().empty());
    EXPECT_TRUE(c.GetNotifiers().empty());
}

TEST(Notifier, ListenerThatIgnoresCode8IsLetGoAfterOneCall)
{
    std::vector<Call> log;
    Listener stubborn("s", log), polite("p", log);
    // Without a Detach from the listener, the notifier has to drop the entry itself. "sp" shows
    // that it asks once and moves on instead of repeating the call until the entry is gone.
    stubborn.detachOnDestroy = false;
    {
        Notifier n;
        n.Attach(&stubborn);
        n.Attach(&polite);
    }
    EXPECT_EQ(names(log), "sp");
    EXPECT_TRUE(stubborn.GetNotifiers().empty());
}

TEST(Notifier, ListenerDestroyedFirstLeavesNoPointerBehind)
{
    std::vector<Call> log;
    Notifier n1, n2;
    Listener keep("k", log);
    {
        // This listener holds three entries, two in n1 and one in n2, and its destruction must
        // clear them all. A leftover entry would make the Notify calls below reach a dead object.
        Listener gone("g", log);
        n1.Attach(&gone);
        n2.Attach(&gone);
        n1.Attach(&gone);
        n1.Attach(&keep);
    }
    EXPECT_EQ(n1.AttachedCount(), 1);
    EXPECT_EQ(n2.AttachedCount(), 0);
    n1.Notify(7);
    n2.Notify(7);
    EXPECT_EQ(names(log), "k");
}

// Listeners that change the list while a walk is running: none of them may break the walk or be
// called after it left.
TEST(Notifier, ListenersLeavingDuringAWalk)
{
    struct Row
    {
        const char* name;
        bool useSafely;
        std::function<void(Notifier&, Listener&, Listener&, Listener&)> arrange;
        const char* expected;
    };
    // In the first row a leaves from index 0 and b slides into its place. A walk that simply
    // stepped on to index 1 would miss b and log "ac" instead of "abc".
    const Row rows[] = {
        {"a detaches itself", false,
         [](Notifier&, Listener& a, Listener&, Listener&) { a.react = [&a](Notifier* n) { n->Detach(&a); }; },
         "abc"},
        {"a detaches b (safely)", true,
         [](Notifier&, Listener& a, Listener& b, Listener&)
         { a.react = [&b](Notifier* n) { n->Detach(&b); }; },
         "ac"},
        {"a detaches b (plain walk)", false,
         [](Notifier&, Listener& a, Listener& b, Listener&)
         { a.react = [&b](Notifier* n) { n->Detach(&b); }; },
         "ac"},
        {"b detaches itself and a", false,
         [](Notifier&, Listener& a, Listener& b, Listener&)
         {
             // Both entries removed lie at or before the current position, so the list shrinks
             // from a b c to just c while b is being called. The walk has to move its position
             // back by two places, or c is skipped.
             b.react = [&a, &b](Notifier* n)
             {
                 n->Detach(&b);
                 n->Detach(&a);
             };
         },
         "abc"},
        {"a attaches a new one: told next time", true,
         [](Notifier&, Listener& a, Listener&, Listener& c)
         {
             a.react = [&a, &c](Notifier* n)
             {
                 a.react = nullptr;
                 n->Attach(&c);
             };
         },
         "abc"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::vector<Call> log;
        // Built anew for each row, so that no reaction or changed list carries over.
        Notifier n;
        Listener a("a", log), b("b", log), c("c", log);
        n.Attach(&a);
        n.Attach(&b);
        n.Attach(&c);
        row.arrange(n, a, b, c);
        if (row.useSafely)
            n.NotifySafely(7);
        else
            n.Notify(7);
        EXPECT_EQ(names(log), row.expected);
    }
}

TEST(Notifier, ListenerDestroyingAnotherDuringTheWalkIsNotCalledAfterwards)
{
    std::vector<Call> log;
    Notifier n;
    Listener a("a", log);
    auto b = std::make_unique<Listener>("b", log);
    Listener c("c", log);
    n.Attach(&a);
    n.Attach(b.get());
    n.Attach(&c);
    // b is held by pointer so that it can die in the middle of the walk. It is next in line at
    // that moment, so the walk must look at the list again after a returns and go on with c.
    a.react = [&b](Notifier*) { b.reset(); };
    n.Notify(7);
    EXPECT_EQ(names(log), "ac");
    EXPECT_EQ(n.AttachedCount(), 2);
}

TEST(Notifier, ListenerDeletingItselfDuringTheWalk)
{
    std::vector<Call> log;
    Notifier n;
    auto* self = new Listener("s", log);
    Listener after("x", log);
    // The listener is gone when its callback returns, so the walk may not use that pointer again
    // to find its next entry.
    self->react = [self](Notifier*) { delete self; };
    n.Attach(self);
    n.Attach(&after);
    n.Notify(7);
    EXPECT_EQ(names(log), "sx");
    EXPECT_EQ(n.AttachedCount(), 1);
}

TEST(Visitor, NodeHandsItselfToTheVisitOperation)
{
    struct Leaf : Node
    {
        void Accept(NodeVisitor* v) override { v->Visit(this); }
    };
    struct Counter : NodeVisitor
    {
        int visits = 0;
        void Visit(Node*) override { ++visits; }
    };
    Leaf leaves[3];
    Counter counter;
    for (Leaf& leaf : leaves)
        leaf.Accept(&counter);
    EXPECT_EQ(counter.visits, 3);
    // The base class can be created directly, so a visitor needs to override only what it wants to
    // handle.
    NodeVisitor plain; // the base's operations do nothing
    leaves[0].Accept(&plain);
}
