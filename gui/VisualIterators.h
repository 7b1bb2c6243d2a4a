#pragma once
// The iterator every visual-object container answers for its children (CVisualOb::CreateChildIterator),
// so that the tree's algorithms work the same over a list of children, one child slot, or none.
//
// The children are walked front to back from First (the first child is the front-most) or back to
// front from Last. An iterator is made with `new` and deleted by the caller; it is used on the GUI
// thread while nothing else changes the children it walks (its own changes excepted).

#include "document/Iterator.h"
#include "platform/afx/Collections.h"

class CVisualOb;

class it_visual_ob : public GenericIterator<CVisualOb>
{
public:
    /// Unlinks the current child and answers it; the next child (towards the back) becomes current.
    virtual CVisualOb* RemoveCurrent() = 0;
    /// Makes `item` current; false (and nothing current) when it is not a child here.
    virtual bool Find(CVisualOb* item) = 0;
    virtual void AddHead(CVisualOb* item) = 0;
    virtual void AddTail(CVisualOb* item) = 0;
    /// Before (in front of) the current child; appended at the tail when nothing is current.
    virtual void InsertBefore(CVisualOb* item) = 0;
    /// After (behind) the current child; added at the head when nothing is current.
    virtual void InsertAfter(CVisualOb* item) = 0;
    virtual void Last() = 0;
    virtual void Prev() = 0;
    /// True for the one child slot of a decorator, which holds at most one child.
    virtual bool IsSingleSlot() const { return false; }
};

/// Over a container's list of children.
class it_visual_ob_list : public it_visual_ob
{
public:
    using List = CList<CVisualOb*, CVisualOb*>;
    explicit it_visual_ob_list(List& list) : list_(list) {}

    void First() override { at_ = list_.GetHeadPosition(); }
    void Next() override;
    bool IsDone() override { return at_ == nullptr; }
    CVisualOb* CurrentItem() override { return at_ ? list_.GetAt(at_) : nullptr; }
    CVisualOb* RemoveCurrent() override;
    bool Find(CVisualOb* item) override;
    void AddHead(CVisualOb* item) override { list_.AddHead(item); }
    void AddTail(CVisualOb* item) override { list_.AddTail(item); }
    void InsertBefore(CVisualOb* item) override;
    void InsertAfter(CVisualOb* item) override;
    void Last() override { at_ = list_.GetTailPosition(); }
    void Prev() override;

private:
    List& list_;
    POSITION at_ = nullptr;
};

/// Over the one child slot of a decorator: the walk visits the child once; removing it empties the
/// slot, adding stores into it (replacing what was there); the insertions do nothing.
class it_visual_ob_single : public it_visual_ob
{
public:
    explicit it_visual_ob_single(CVisualOb*& slot) : slot_(slot) {}

    void First() override { done_ = false; }
    void Next() override { done_ = true; }
    bool IsDone() override { return done_ || slot_ == nullptr; }
    CVisualOb* CurrentItem() override { return IsDone() ? nullptr : slot_; }
    CVisualOb* RemoveCurrent() override;
    bool Find(CVisualOb* item) override;
    void AddHead(CVisualOb* item) override { slot_ = item; }
    void AddTail(CVisualOb* item) override { slot_ = item; }
    void InsertBefore(CVisualOb*) override {}
    void InsertAfter(CVisualOb*) override {}
    void Last() override { done_ = false; }
    void Prev() override { done_ = true; }
    bool IsSingleSlot() const override { return true; }

private:
    CVisualOb*& slot_;
    bool done_ = true;
};

/// Over nothing: always done, and every change is ignored. What a node without children answers.
class it_visual_ob_list_empty : public it_visual_ob
{
public:
    void First() override {}
    void Next() override {}
    bool IsDone() override { return true; }
    CVisualOb* CurrentItem() override { return nullptr; }
    CVisualOb* RemoveCurrent() override { return nullptr; }
    bool Find(CVisualOb*) override { return false; }
    void AddHead(CVisualOb*) override {}
    void AddTail(CVisualOb*) override {}
    void InsertBefore(CVisualOb*) override {}
    void InsertAfter(CVisualOb*) override {}
    void Last() override {}
    void Prev() override {}
};
