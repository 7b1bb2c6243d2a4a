#pragma once
// ParamWatcher: the mix-in through which a widget watches one parameter (any `Notifier`, usually a
// `generic_parameter`) and refreshes itself when it changes.
//
// The watcher listens through a helper of its own (`ParamWatcherHelper`), so a widget that is itself a
// `Notifiable` keeps its own notifications apart. Code 31 (value changed) calls the widget's refresh,
// 37 (list or metadata changed) and 38 (editable changed) their reactions; code 8 (the parameter is
// going) lets go of it, after which the widget is never refreshed from it again. A dying watcher
// detaches. GUI thread only.

#include "engine/Notifier.h"

#include <cstdint>

class ParamWatcher;

/// The listener a watcher embeds.
class ParamWatcherHelper : public Notifiable
{
public:
    explicit ParamWatcherHelper(ParamWatcher& owner) : owner_(owner) {}
    void OnNotify(Notifier* notifier, int32_t code, intptr_t data) override;

private:
    ParamWatcher& owner_;
};

class ParamWatcher
{
public:
    static constexpr int32_t kValueChanged = 31;
    static constexpr int32_t kListChanged = 37;
    static constexpr int32_t kEditableChanged = 38;

    ParamWatcher() : helper_(*this) {}
    ParamWatcher(const ParamWatcher&) = delete;
    ParamWatcher& operator=(const ParamWatcher&) = delete;

    /// The watched value changed (and once when attached): show it.
    virtual void OnWatchedValueChanged() = 0;
    /// The watched list or metadata changed; nothing by default.
    virtual void OnWatchedListChanged() {}
    /// The watched parameter's editability changed; nothing by default.
    virtual void OnWatchedEditableChanged() {}
    /// Detaches from the watched parameter.
    virtual ~ParamWatcher();
    /// Lets go of the watched parameter, then watches `notifier` (null: none) and refreshes at once.
    virtual void Attach(Notifier* notifier);

    Notifier* GetWatched() const { return watched_; }

private:
    friend class ParamWatcherHelper;

    ParamWatcherHelper helper_;
    Notifier* watched_ = nullptr; // not owned
};
