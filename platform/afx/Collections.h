#pragma once
// The class library's collections, as far as the system uses them: CArray (a growable array),
// CList with POSITION walks, CObList (a list of objects that stores itself in an archive) and
// CTypedPtrList (a typed face on CObList).
//
// Thin layers over the standard containers; block-size and grow-by arguments are accepted and
// ignored. Indices and positions must be valid, as in the class library. Adding allocates; walking
// and reading do not. No locks: one thread at a time.

#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

class CArchive;
class CObject;

template <class TYPE, class ARG_TYPE = const TYPE&> class CArray
{
public:
    CArray() = default;

    int GetSize() const { return int(items_.size()); }
    int GetCount() const { return int(items_.size()); }
    bool IsEmpty() const { return items_.empty(); }
    int GetUpperBound() const { return int(items_.size()) - 1; }
    /// New elements are value-initialised.
    void SetSize(int size, int /*growBy*/ = -1) { items_.resize(size > 0 ? size_t(size) : 0); }
    void RemoveAll() { items_.clear(); }
    void FreeExtra() { items_.shrink_to_fit(); }

    const TYPE& GetAt(int i) const { return items_[size_t(i)]; }
    TYPE& GetAt(int i) { return items_[size_t(i)]; }
    void SetAt(int i, ARG_TYPE v) { items_[size_t(i)] = v; }
    TYPE& ElementAt(int i) { return items_[size_t(i)]; }
    const TYPE& ElementAt(int i) const { return items_[size_t(i)]; }
    TYPE& operator[](int i) { return items_[size_t(i)]; }
    const TYPE& operator[](int i) const { return items_[size_t(i)]; }
    TYPE* GetData() { return items_.data(); }
    const TYPE* GetData() const { return items_.data(); }

    /// Grows the array when i is past its end.
    void SetAtGrow(int i, ARG_TYPE v)
    {
        if (size_t(i) >= items_.size()) items_.resize(size_t(i) + 1);
        items_[size_t(i)] = v;
    }
    /// Returns the new element's index.
    int Add(ARG_TYPE v)
    {
        items_.push_back(v);
        return int(items_.size()) - 1;
    }
    /// Returns the index of the first appended element.
    int Append(const CArray& other)
    {
        const int first = GetSize();
        items_.insert(items_.end(), other.items_.begin(), other.items_.end());
        return first;
    }
    void Copy(const CArray& other) { items_ = other.items_; }
    void InsertAt(int i, ARG_TYPE v, int count = 1)
    {
        if (size_t(i) > items_.size()) items_.resize(size_t(i));
        items_.insert(items_.begin() + i, size_t(count > 0 ? count : 0), v);
    }
    void RemoveAt(int i, int count = 1) { items_.erase(items_.begin() + i, items_.begin() + i + count); }

    auto begin() { return items_.begin(); }
    auto end() { return items_.end(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<TYPE> items_;
};

/// A place in a CList; null before the first and after the last element.
using POSITION = struct KsListPosition*;

template <class TYPE, class ARG_TYPE = const TYPE&> class CList
{
    struct Node
    {
        Node* next;
        Node* prev;
        TYPE data;
    };
    static Node* node(POSITION p) { return reinterpret_cast<Node*>(p); }
    static POSITION pos(Node* n) { return reinterpret_cast<POSITION>(n); }

public:
    explicit CList(int /*blockSize*/ = 10) {}
    ~CList() { RemoveAll(); }
    CList(const CList&) = delete;
    CList& operator=(const CList&) = delete;

    int GetCount() const { return count_; }
    int GetSize() const { return count_; }
    bool IsEmpty() const { return count_ == 0; }

    TYPE& GetHead() { return head_->data; }
    const TYPE& GetHead() const { return head_->data; }
    TYPE& GetTail() { return tail_->data; }
    const TYPE& GetTail() const { return tail_->data; }
    POSITION GetHeadPosition() const { return pos(head_); }
    POSITION GetTailPosition() const { return pos(tail_); }

    /// The element at `p`; moves `p` to the next one (null after the last).
    TYPE& GetNext(POSITION& p)
    {
        Node* n = node(p);
        p = pos(n->next);
        return n->data;
    }
    const TYPE& GetNext(POSITION& p) const
    {
        Node* n = node(p);
        p = pos(n->next);
        return n->data;
    }
    TYPE& GetPrev(POSITION& p)
    {
        Node* n = node(p);
        p = pos(n->prev);
        return n->data;
    }
    const TYPE& GetPrev(POSITION& p) const
    {
        Node* n = node(p);
        p = pos(n->prev);
        return n->data;
    }
    TYPE& GetAt(POSITION p) { return node(p)->data; }
    const TYPE& GetAt(POSITION p) const { return node(p)->data; }
    void SetAt(POSITION p, ARG_TYPE v) { node(p)->data = v; }

    POSITION AddHead(ARG_TYPE v) { return insert(head_, v); }
    POSITION AddTail(ARG_TYPE v) { return insert(nullptr, v); }
    /// Before `p`; at the head when `p` is null.
    POSITION InsertBefore(POSITION p, ARG_TYPE v) { return insert(p ? node(p) : head_, v); }
    /// After `p`; at the tail when `p` is null.
    POSITION InsertAfter(POSITION p, ARG_TYPE v) { return insert(p ? node(p)->next : nullptr, v); }

    TYPE RemoveHead()
    {
        TYPE v = std::move(head_->data);
        unlink(head_);
        return v;
    }
    TYPE RemoveTail()
    {
        TYPE v = std::move(tail_->data);
        unlink(tail_);
        return v;
    }
    void RemoveAt(POSITION p) { unlink(node(p)); }
    void RemoveAll()
    {
        while (head_)
            unlink(head_);
    }

    /// The first element equal to `v` after `startAfter` (from the head when null), or null.
    POSITION Find(ARG_TYPE v, POSITION startAfter = nullptr) const
    {
        for (Node* n = startAfter ? node(startAfter)->next : head_; n; n = n->next)
            if (n->data == v) return pos(n);
        return nullptr;
    }
    /// The element at a 0-based index, or null.
    POSITION FindIndex(int index) const
    {
        if (index < 0 || index >= count_) return nullptr;
        Node* n = head_;
        while (index--)
            n = n->next;
        return pos(n);
    }

    class iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TYPE;
        using difference_type = std::ptrdiff_t;
        using pointer = TYPE*;
        using reference = TYPE&;
        explicit iterator(Node* n = nullptr) : n_(n) {}
        TYPE& operator*() const { return n_->data; }
        TYPE* operator->() const { return &n_->data; }
        iterator& operator++()
        {
            n_ = n_->next;
            return *this;
        }
        iterator operator++(int)
        {
            iterator old = *this;
            n_ = n_->next;
            return old;
        }
        bool operator==(const iterator& o) const { return n_ == o.n_; }

    private:
        Node* n_;
    };
    iterator begin() const { return iterator(head_); }
    iterator end() const { return iterator(); }

private:
    POSITION insert(Node* before, ARG_TYPE v)
    {
        Node* n = new Node{before, before ? before->prev : tail_, v};
        (n->prev ? n->prev->next : head_) = n;
        (before ? before->prev : tail_) = n;
        ++count_;
        return pos(n);
    }
    void unlink(Node* n)
    {
        (n->prev ? n->prev->next : head_) = n->next;
        (n->next ? n->next->prev : tail_) = n->prev;
        --count_;
        delete n;
    }

    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    int count_ = 0;
};

/// A list of object pointers (not owned) that stores itself in an archive: a count, then one object
/// reference per element. Loading appends untyped references, of whatever class the archive names.
class CObList : public CList<CObject*, CObject*>
{
public:
    explicit CObList(int blockSize = 10) : CList(blockSize) {}
    void Serialize(CArchive& ar);
};

/// A list whose elements are TYPE (a pointer to a CObject class) over BASE (CObList). The typed
/// accessors answer null for an element that is not a TYPE: a list loaded from an archive holds
/// whatever the archive named.
template <class BASE, class TYPE> class CTypedPtrList : public BASE
{
    static TYPE cast(CObject* o) { return dynamic_cast<TYPE>(o); }

public:
    explicit CTypedPtrList(int blockSize = 10) : BASE(blockSize) {}

    TYPE GetHead() const { return cast(BASE::GetHead()); }
    TYPE GetTail() const { return cast(BASE::GetTail()); }
    TYPE GetNext(POSITION& p) const { return cast(BASE::GetNext(p)); }
    TYPE GetPrev(POSITION& p) const { return cast(BASE::GetPrev(p)); }
    TYPE GetAt(POSITION p) const { return cast(BASE::GetAt(p)); }
    TYPE RemoveHead() { return cast(BASE::RemoveHead()); }
    TYPE RemoveTail() { return cast(BASE::RemoveTail()); }
    void SetAt(POSITION p, TYPE v) { BASE::SetAt(p, v); }
    POSITION AddHead(TYPE v) { return BASE::AddHead(v); }
    POSITION AddTail(TYPE v) { return BASE::AddTail(v); }
    POSITION InsertBefore(POSITION p, TYPE v) { return BASE::InsertBefore(p, v); }
    POSITION InsertAfter(POSITION p, TYPE v) { return BASE::InsertAfter(p, v); }
    POSITION Find(TYPE v, POSITION startAfter = nullptr) const { return BASE::Find(v, startAfter); }
};
