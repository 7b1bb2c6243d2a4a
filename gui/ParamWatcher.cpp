/*
 * Routes a notifier's codes to the widget's refresh methods and keeps the helper attached to one
 * watched notifier at a time.
 */
#include "gui/ParamWatcher.h"

void ParamWatcherHelper::OnNotify(Notifier* notifier, int32_t code, intptr_t)
{
    switch (code)
    {
    case Notifier::kDestroying:
        if (notifier == owner_.watched_)
            owner_.Attach(nullptr);
        else if (notifier)
            notifier->Detach(this);
        break;
    case ParamWatcher::kValueChanged:
        owner_.OnWatchedValueChanged();
        break;
    case ParamWatcher::kListChanged:
        owner_.OnWatchedListChanged();
        break;
    case ParamWatcher::kEditableChanged:
        owner_.OnWatchedEditableChanged();
        break;
    default:
        break;
    }
}

ParamWatcher::~ParamWatcher()
{
    if (watched_) watched_->Detach(&helper_);
}

void ParamWatcher::Attach(Notifier* notifier)
{
    if (watched_) watched_->Detach(&helper_);
    watched_ = notifier;
    if (!notifier) return;
    notifier->Attach(&helper_);
    // Needed because attaching by itself brings no value-changed code from here.
    OnWatchedValueChanged();
}
