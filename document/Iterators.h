#pragma once
// The concrete iterators of the system's collections and the parameter interface of document
// objects. Every iterator is made with `new`, used through `Iterator`/`GenericIterator<T>` and deleted
// by its user; none owns the items it walks. The walked structure must not change during a walk.
// GUI side only, like the structures they walk.

#include "document/Iterator.h"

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
        if (first_)
            first_->First();
        if (!first_ || first_->IsDone())
            switchToSecond();
    }
    /// Advances the active iterator; when the first one ends, the second becomes active and is rewound.
    void Next() override
    {
        if (onFirst_)
        {
            if (first_)
                first_->Next();
            if (!first_ || first_->IsDone())
                switchToSecond();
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
        if (second_)
            second_->First();
    }

    GenericIterator<T>* first_;
    GenericIterator<T>* second_;
    bool onFirst_ = true;
};
