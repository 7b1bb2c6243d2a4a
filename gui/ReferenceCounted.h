#pragma once
// ReferenceCounted: the base of objects shared by counted references (skin images held by a skin's
// cache and by every widget showing them), and CountedRef, the holder of one reference.
//
// An object starts with no reference; it deletes itself when the last reference goes. The count is
// not atomic: GUI side only.

#include <utility>

class ReferenceCounted
{
public:
    void AddRef() { ++references_; }
    /// Drops one reference; the last one deletes the object.
    void Release();
    /// Drops one reference without ever deleting: for a holder letting go of an object that someone
    /// else frees (a design load that failed).
    void DropReference() { --references_; }
    int GetReferenceCount() const { return references_; }

protected:
    ReferenceCounted() = default;
    virtual ~ReferenceCounted() = default;
    ReferenceCounted(const ReferenceCounted&) = delete;
    ReferenceCounted& operator=(const ReferenceCounted&) = delete;

private:
    int references_ = 0;
};

/// Holds one reference to a T (null allowed); copies add one.
template <class T> class CountedRef
{
public:
    CountedRef() = default;
    explicit CountedRef(T* object) : object_(object)
    {
        if (object_) object_->AddRef();
    }
    CountedRef(const CountedRef& other) : CountedRef(other.object_) {}
    CountedRef(CountedRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    CountedRef& operator=(CountedRef other) noexcept
    {
        std::swap(object_, other.object_);
        return *this;
    }
    ~CountedRef()
    {
        if (object_) object_->Release();
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    /// Gives up the reference without releasing it (the holder no longer counts).
    T* forget() { return std::exchange(object_, nullptr); }

private:
    T* object_ = nullptr;
};
