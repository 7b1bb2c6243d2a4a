#pragma once
// The concrete iterators of the system's collections and the parameter interface of document
// objects. Every iterator is made with `new`, used through `Iterator`/`GenericIterator<T>` and deleted
// by its user; none owns the items it walks. The walked structure must not change during a walk.
// GUI side only, like the structures they walk.

#include "document/Iterator.h"
#include "platform/afx/Collections.h"

#include <algorithm>
#include <functional>
#include <vector>

class CString;
class generic_parameter;

/// The interface through which document objects offer their editable parameters.
class HasParameters
{
public:
    virtual ~HasParameters() = default;
    /// A new iterator over the object's parameters; the caller deletes it.
    virtual GenericIterator<generic_parameter>* CreateParameterIterator() = 0;
    /// Finds nothing in this interface.
    generic_parameter* FindParameter(const CString& name) { return nullptr; }
};

/// Walks one iterator and then another; owns both and deletes them with itself. A missing (null)
/// iterator counts as an empty one.
template <class T> class DualIterator : public GenericIterator<T>
{
public:
    DualIterator(GenericIterator<T>* first, GenericIterator<T>* second) : first_(first), second_(second) {}
    DualIterator(const DualIterator&) = delete;
    DualIterator& operator=(const DualIterator&) = delete;
    ~DualIterator() override
    {
        delete first_;
        delete second_;
    }

    /// Rewinds the first; when it is done at once, the second becomes active and is rewound.
    void First() override
    {
        onFirst_ = true;
        if (first_) first_->First();
        if (!first_ || first_->IsDone()) switchToSecond();
    }
    /// Advances the active iterator; when the first one ends, the second becomes active and is rewound.
    void Next() override
    {
        if (onFirst_)
        {
            if (first_) first_->Next();
            if (!first_ || first_->IsDone()) switchToSecond();
        }
        else if (second_)
        {
            second_->Next();
        }
    }
    bool IsDone() override { return onFirst_ ? false : (!second_ || second_->IsDone()); }
    T* CurrentItem() override
    {
        GenericIterator<T>* active = onFirst_ ? first_ : second_;
        return active ? active->CurrentItem() : nullptr;
    }

private:
    void switchToSecond()
    {
        onFirst_ = false;
        if (second_) second_->First();
    }

    GenericIterator<T>* first_;
    GenericIterator<T>* second_;
    bool onFirst_ = true;
};

/// Walks a class-library list of pointers (CList, CObList, CTypedPtrList) in order; the items are
/// seen as T. Keeps a reference to the list, which must outlive the iterator.
template <class T, class List> class it_pointer_list : public GenericIterator<T>
{
public:
    explicit it_pointer_list(const List& list) : list_(list) {}
    void First() override { position_ = list_.GetHeadPosition(); }
    void Next() override
    {
        if (position_) list_.GetNext(position_);
    }
    bool IsDone() override { return position_ == nullptr; }
    T* CurrentItem() override { return position_ ? static_cast<T*>(list_.GetAt(position_)) : nullptr; }

private:
    const List& list_;
    POSITION position_ = nullptr;
};

/// A list of parameters, as document modules keep their editable properties.
using CParameterList = CList<generic_parameter*, generic_parameter*>;

/// The entries of a parameter list, in order.
class it_parameter_list : public it_pointer_list<generic_parameter, CParameterList>
{
public:
    using it_pointer_list::it_pointer_list;
};

namespace ks
{
/// Every item below a root at any depth, depth first, each item that has children before them:
/// the walk of `it_doc_ob_recursive` for any structure. `childrenOf` (item) gives a new iterator over
/// the item's children when it has any (a container), else null; the walk owns the iterators it
/// makes. A container that is already being walked further up is treated as having no children, so
/// a structure that contains itself cannot trap the walk.
template <class T> class RecursiveIterator : public GenericIterator<T>
{
public:
    using ChildrenOf = std::function<GenericIterator<T>*(T* item)>;

    RecursiveIterator(T* root, ChildrenOf childrenOf) : root_(root), childrenOf_(std::move(childrenOf)) {}
    RecursiveIterator(const RecursiveIterator&) = delete;
    RecursiveIterator& operator=(const RecursiveIterator&) = delete;
    ~RecursiveIterator() override { clear(); }

    void First() override
    {
        clear();
        push(root_);
        popFinished(false);
    }

    void Next() override
    {
        if (stack_.empty()) return;
        T* current = stack_.back().iterator->CurrentItem();
        if (!push(current)) stack_.back().iterator->Next();
        popFinished(true);
    }

    bool IsDone() override { return stack_.empty(); }
    T* CurrentItem() override { return stack_.empty() ? nullptr : stack_.back().iterator->CurrentItem(); }

private:
    struct Level
    {
        T* owner;
        GenericIterator<T>* iterator; // owned
    };

    // Starts a level on the item's children; false when the item has none to offer.
    bool push(T* item)
    {
        if (!item ||
            std::any_of(stack_.begin(), stack_.end(), [item](const Level& l) { return l.owner == item; }))
            return false;
        GenericIterator<T>* children = childrenOf_(item);
        if (!children) return false;
        stack_.push_back({item, children});
        children->First();
        return true;
    }

    // Levels that are done go; the level below then moves past the container just finished.
    void popFinished(bool advanceBelow)
    {
        while (!stack_.empty() && stack_.back().iterator->IsDone())
        {
            delete stack_.back().iterator;
            stack_.pop_back();
            if (!stack_.empty() && advanceBelow) stack_.back().iterator->Next();
        }
    }

    void clear()
    {
        for (Level& level : stack_)
            delete level.iterator;
        stack_.clear();
    }

    T* root_;
    ChildrenOf childrenOf_;
    std::vector<Level> stack_;
};

/// The plugs that a start plug's wires finally reach, followed through the input and output plugs
/// of nested containers: the walk of `it_plug_destinations` for any plug type.
///
/// `farEndsOf` (plug) lists, for each of the plug's wires in order, the wire's other end.
/// `isBoundary` (plug) tells a container input/output plug from an ordinary one (a destination);
/// `twinOf` (boundary plug) gives the plug on the other side of the boundary, or null (the boundary
/// then leads nowhere). A twin already being followed further up the walk is not followed again, so
/// wires looping through containers cannot trap the walk.
/// A destination reached by several paths is visited once per path.
template <class Plug> class DestinationWalk
{
public:
    using FarEndsOf = std::function<std::vector<Plug*>(Plug* plug)>;
    using IsBoundary = std::function<bool(Plug* plug)>;
    using TwinOf = std::function<Plug*(Plug* plug)>;

    DestinationWalk(Plug* start, FarEndsOf farEndsOf, IsBoundary isBoundary, TwinOf twinOf)
        : start_(start), farEndsOf_(std::move(farEndsOf)), isBoundary_(std::move(isBoundary)),
          twinOf_(std::move(twinOf))
    {
    }
    virtual ~DestinationWalk() = default;

    virtual void First()
    {
        frames_.clear();
        if (start_) pushFrame(start_);
        resolve();
    }
    virtual void Next()
    {
        if (frames_.empty()) return;
        ++frames_.back().position;
        resolve();
    }
    virtual bool IsDone() { return frames_.empty(); }
    virtual Plug* CurrentItem() { return frames_.empty() ? nullptr : farEnd(frames_.back()); }

private:
    struct Frame
    {
        Plug* plug;
        std::vector<Plug*> ends;
        size_t position = 0;
    };

    static Plug* farEnd(const Frame& f) { return f.position < f.ends.size() ? f.ends[f.position] : nullptr; }

    void pushFrame(Plug* plug) { frames_.push_back({plug, farEndsOf_(plug), 0}); }

    bool onStack(Plug* plug) const
    {
        return std::any_of(frames_.begin(), frames_.end(), [plug](const Frame& f) { return f.plug == plug; });
    }

    void resolve()
    {
        while (!frames_.empty())
        {
            Frame& top = frames_.back();
            if (top.position >= top.ends.size())
            {
                frames_.pop_back();
                if (!frames_.empty()) ++frames_.back().position;
                continue;
            }
            Plug* end = top.ends[top.position];
            if (end && !isBoundary_(end)) return; // an ordinary plug: the current destination
            Plug* twin = end ? twinOf_(end) : nullptr;
            if (twin && !onStack(twin))
            {
                pushFrame(twin); // invalidates `top`
                continue;
            }
            ++top.position; // no twin, a missing end, or a twin already followed
        }
    }

    Plug* start_;
    FarEndsOf farEndsOf_;
    IsBoundary isBoundary_;
    TwinOf twinOf_;
    std::vector<Frame> frames_;
};
} // namespace ks
