#pragma once
// CLine2: a wire of the design, from an output plug (or the inner side of a container input) to an
// input plug. A child of the container that holds both modules, listed by both of its plugs; the
// plugs' wire lists do not own it, but a plug that deletes all its wires deletes them. GUI side only.

#include "document/CDocOb.h"

class IPlug;

class CLine2 : public CDocOb
{
    DECLARE_SERIAL(CLine2)

public:
    CLine2() = default;
    /// Orders the ends (an output or an unrouted container IO plug is the source when the other is
    /// not an output) and enters the wire into both plugs' lists, source first. The wire has the
    /// catalogue's "Line" description, which no registration provides (null).
    CLine2(IPlug* a, IPlug* b);
    /// Leaves the parent, then both plugs' lists, then tells both plugs (a spare may go).
    ~CLine2() override;

    /// Loads: the document object (from 37), then the source and destination ("cast to" plug).
    void Serialize(CArchive& ar) override;
    void ForgetLoadedLinks() override;

    CRect GetRect(int32_t kind) override { return kind == ks::kViewStructure ? rect_ : CRect(); }
    void SetRect(int32_t, const RECT& rect) override { rect_ = rect; }
    CString GetTitle() override { return CString(u"Line"); }
    void SetTitle(const CString&) override {}

    /// The end that is not `plug` (the destination when the plug is neither end).
    IPlug* GetOtherEnd(IPlug* plug) const { return from_ == plug ? to_ : from_; }
    /// The plug drops the wire without destroying it.
    void DetachPlug(IPlug* plug);
    /// Marks the wire as part of a feedback path: codes 35 then 36.
    void HighlightRed();

    IPlug* GetFrom() const { return from_; }
    IPlug* GetTo() const { return to_; }
    bool IsHighlighted() const { return highlighted_ != 0; }

private:
    IPlug* from_ = nullptr; // not owned
    IPlug* to_ = nullptr;   // not owned
    int highlighted_ = 0;
    CRect rect_;
};
