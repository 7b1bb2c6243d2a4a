/*
 * Walks and edits a container's children in place, through a reference to its list or its single
 * slot.
 */
#include "gui/VisualIterators.h"

void it_visual_ob_list::Next()
{
    if (at_) list_.GetNext(at_);
}

void it_visual_ob_list::Prev()
{
    if (at_) list_.GetPrev(at_);
}

CVisualOb* it_visual_ob_list::RemoveCurrent()
{
    if (!at_) return nullptr;
    const POSITION current = at_;
    // Steps the cursor off the node before RemoveAt frees it; GetNext returns the item it leaves.
    CVisualOb* item = list_.GetNext(at_);
    list_.RemoveAt(current);
    return item;
}

bool it_visual_ob_list::Find(CVisualOb* item)
{
    at_ = list_.Find(item);
    return at_ != nullptr;
}

void it_visual_ob_list::InsertBefore(CVisualOb* item)
{
    if (at_)
        list_.InsertBefore(at_, item);
    else
        list_.AddTail(item);
}

void it_visual_ob_list::InsertAfter(CVisualOb* item)
{
    if (at_)
        list_.InsertAfter(at_, item);
    else
        list_.AddHead(item);
}

CVisualOb* it_visual_ob_single::RemoveCurrent()
{
    if (IsDone()) return nullptr;
    CVisualOb* item = slot_;
    slot_ = nullptr;
    return item;
}

bool it_visual_ob_single::Find(CVisualOb* item)
{
    // The null test keeps a null item from matching an empty slot.
    done_ = item == nullptr || item != slot_;
    return !done_;
}
