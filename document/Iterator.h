#pragma once
// The iterator interface through which the system walks its object structures: the children of a
// container, every object of a design, the parameters of a module, the entries of an enumeration list.
//
// Iterators are made with `new`, used through the interface and deleted through it; the caller owns
// them. The virtual operations keep the documented order (First, Next, IsDone, destructor,
// CurrentItem). An iterator is used by one thread at a time; the structure it walks must not change
// while it walks it.

/// Walks a sequence: `First` positions on the first item, `Next` advances, `IsDone` tells that no
/// item is current any more.
class Iterator
{
public:
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual bool IsDone() = 0;
    virtual ~Iterator() = default;
};

/// An iterator whose items are `T`. `CurrentItem` points at the current item, valid while the
/// iterator stays on it; it is meaningless once `IsDone` is true.
template <class T> class GenericIterator : public Iterator
{
public:
    virtual T* CurrentItem() = 0;
};

/// The iterator over nothing: done from the start, no current item. Stands in where a structure
/// has nothing to offer, so callers need no null checks.
template <class T> class EmptyIterator : public GenericIterator<T>
{
public:
    void First() override {}
    void Next() override {}
    bool IsDone() override { return true; }
    T* CurrentItem() override { return nullptr; }
};
