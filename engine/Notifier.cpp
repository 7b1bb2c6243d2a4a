/*
 * Keeps two mirrored lists, a notifier's listeners and a listener's notifiers, with one entry on
 * each side per attachment. While a walk runs, walkDepth_ is above zero and Detach only blanks
 * entries, so nested walks keep valid indices; compact closes the gaps once the outermost walk has
 * returned. Both destructors work through their lists until no attachment is left.
 */
#include "engine/Notifier.h"

#include <algorithm>

Notifier::~Notifier()
{
    NotifyUntilDetached(kDestroying);
}

void Notifier::Attach(Notifiable* listener)
{
    if (!listener) return;
    listeners_.push_back(listener);
    listener->notifiers_.push_back(this);
}

int Notifier::findFirst(const Notifiable* listener) const
{
    for (size_t i = 0; i < listeners_.size(); ++i)
        if (listeners_[i] && listeners_[i] == listener) return int(i);
    return -1;
}

void Notifier::Detach(Notifiable* listener)
{
    const int i = findFirst(listener);
    if (i < 0) return;
    // Erasing during a walk would shift later listeners down one place, and the walk would skip
    // one of them.
    if (walkDepth_ > 0)
    {
        listeners_[size_t(i)] = nullptr;
        hasHoles_ = true;
    }
    else
    {
        listeners_.erase(listeners_.begin() + i);
    }
    // Only one back entry goes, so a listener attached twice stays linked once on both sides.
    auto& back = listener->notifiers_;
    auto it = std::find(back.begin(), back.end(), this);
    if (it != back.end()) back.erase(it);
}

bool Notifier::IsAttached(const Notifiable* listener) const
{
    return listener && findFirst(listener) >= 0;
}

int Notifier::AttachedCount() const
{
    return int(
        std::count_if(listeners_.begin(), listeners_.end(), [](Notifiable* l) { return l != nullptr; }));
}

void Notifier::compact()
{
    if (walkDepth_ == 0 && hasHoles_)
    {
        listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), nullptr), listeners_.end());
        hasHoles_ = false;
    }
}

void Notifier::Notify(int32_t code, intptr_t data)
{
    // Only the entries present at the start are visited; one that leaves is nulled, not erased.
    const size_t count = listeners_.size();
    ++walkDepth_;
    // Indexing afresh each turn survives an Attach that reallocates the vector; an iterator would
    // not.
    for (size_t i = 0; i < count; ++i)
    {
        if (Notifiable* l = listeners_[i]) l->OnNotify(this, code, data);
    }
    --walkDepth_;
    compact();
}

void Notifier::NotifySafely(int32_t code, intptr_t data)
{
    Notify(code, data);
}

void Notifier::NotifyUntilDetached(int32_t code)
{
    for (;;)
    {
        compact();
        auto it =
            std::find_if(listeners_.begin(), listeners_.end(), [](Notifiable* l) { return l != nullptr; });
        if (it == listeners_.end()) break;
        const size_t index = size_t(it - listeners_.begin());
        Notifiable* first = *it;
        // The raised depth keeps the slot in place: a listener that detached itself leaves null
        // there, so the check below does not remove its second attachment.
        ++walkDepth_;
        first->OnNotify(this, code, 0);
        --walkDepth_;
        // A listener that ignored the request would otherwise be called forever.
        if (index < listeners_.size() && listeners_[index] == first) Detach(first);
    }
    compact();
}

Notifiable::~Notifiable()
{
    while (!notifiers_.empty())
    {
        Notifier* n = notifiers_.back();
        const size_t before = notifiers_.size();
        n->Detach(this);
        // The two lists should always agree; never loop on an entry the notifier does not know.
        if (notifiers_.size() == before) notifiers_.pop_back();
    }
}
