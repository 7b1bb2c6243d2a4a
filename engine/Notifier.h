#pragma once
// The observer pair through which document objects, parameters and GUI objects announce changes.
//
// A `Notifier` calls every attached `Notifiable` with (notifier, code, data). Both sides remember
// each other, so either may be destroyed first: a dying notifier sends code 8 to each listener (and
// lets go of any that does not detach itself), a dying listener detaches itself from every notifier.
// Listeners may attach, detach or destroy themselves or others while being notified; a walk never
// calls a listener that has left, and listeners attached during a walk are told from the next one.
// GUI thread only; nothing is locked.

#include <cstdint>
#include <vector>

class Notifiable;

class Notifier
{
public:
    /// The code a dying notifier sends; the listener must detach during the call.
    static constexpr int32_t kDestroying = 8;

    Notifier() = default;
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;
    /// Sends code 8 until no listener is left, then frees the list.
    virtual ~Notifier();

    /// Appends the listener (a listener attached twice is told twice).
    void Attach(Notifiable* listener);
    /// Removes the first attachment of the listener, and that notifier from the listener's list.
    void Detach(Notifiable* listener);
    bool IsAttached(const Notifiable* listener) const;

    /// Calls every attached listener in order of attachment. Safe against listeners that leave
    /// during the walk (they are skipped from then on).
    void Notify(int32_t code, intptr_t data = 0);
    /// The same walk; kept as its own name for the callers that say they expect detaching.
    void NotifySafely(int32_t code, intptr_t data = 0);
    /// Calls the first listener with (this, code, 0) until the list is empty; a listener that does
    /// not detach itself during its call is detached after it.
    void NotifyUntilDetached(int32_t code);

    /// Listeners currently attached (one per attachment).
    int AttachedCount() const;

private:
    // Entries detached during a walk are set to null and removed when the outermost walk ends, so
    // indices stay valid and an entry is never confused with a later attachment at the same address.
    std::vector<Notifiable*> listeners_;
    int walkDepth_ = 0;
    bool hasHoles_ = false;

    int findFirst(const Notifiable* listener) const;
    void compact();
};

class Notifiable
{
public:
    Notifiable() = default;
    Notifiable(const Notifiable&) = delete;
    Notifiable& operator=(const Notifiable&) = delete;
    /// Detaches this listener from every notifier it is attached to.
    virtual ~Notifiable();

    /// Code 8 means the notifier is dying: detach from it during the call.
    virtual void OnNotify(Notifier* notifier, int32_t code, intptr_t data) = 0;

    /// The notifiers this listener is attached to, one entry per attachment.
    const std::vector<Notifier*>& GetNotifiers() const { return notifiers_; }

private:
    friend class Notifier;
    std::vector<Notifier*> notifiers_;
};
