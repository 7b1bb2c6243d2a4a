#pragma once
// Ctl_Env_Edit: the editor of a drawn envelope ("Multistage Env"). It shows the envelope's points as
// a polyline on a time axis (seconds) and a level axis (-10..10 V), lets the user drag, insert and
// delete points, mark one as the sustain point, zoom (the magnifier icons, held) and scroll in time,
// and hands the DSP module and its voice clones a new segment table after each change
// (document/EnvelopeSegments.h; the module takes it on notification 7).
//
// The envelope is kept as text, one per program (in the module's patch parameter 0 when it has one):
// "(time,level)" per point in time order, six decimals, "S" before the sustain point, e.g.
// "(0.100000,1.000000)S(0.400000,0.800000)(1.000000, 0.000000)". An empty text takes the default shape. Every
// finished edit (a drag released, a key move, a menu command, a segment parameter) rewrites the text and
// sends the table, so an edit survives the next parse and program change. GUI side only, except the segment
// arrays (see their rules).

#include "document/EnvelopeSegments.h"
#include "panel/SelfDrawing.h"

#include <vector>

class MetaData_filename;
template <class T, class M> class PatchParameter;
using PatchParameterText = PatchParameter<CString, MetaData_filename>;

class Ctl_Env_Edit : public Ctl_SelfDrawing, public ks::EnvelopeSegmentSource
{
    DECLARE_SERIAL(Ctl_Env_Edit)

public:
    static constexpr int32_t kCommandDelete = 35057;
    static constexpr int32_t kCommandInsert = 35058;
    static constexpr int32_t kCommandSustain = 35059;
    static constexpr int32_t kNotifyNewSegments = 7;
    static constexpr float kMinSpan = 0.001f;
    static constexpr float kMaxSpan = 1000.0f;
    static constexpr float kLastTime = 999.0f;
    /// The furthest scroll: the last possible point a whole widest span left of the window.
    static constexpr float kMinOffset = -(kLastTime + kMaxSpan);
    static constexpr UINT kRepeatFlag = 0x4000;

    enum RepeatAction
    {
        kNone = 0,
        kWiden = 1,
        kNarrow = 2,
        kNudgeEarlier = 3,
        kNudgeLater = 4,
    };

    Ctl_Env_Edit();
    explicit Ctl_Env_Edit(Module_Info* info);
    ~Ctl_Env_Edit() override;

    // ---- Module --------------------------------------------------------------------------------------
    /// The self-drawing record, then the text parsed.
    void Serialize(CArchive& ar) override;
    /// Placed in its container: the text parsed again (it may come from the patch parameter).
    void OnCreate(bool loaded) override;
    /// The text parsed (an empty one takes the default shape), code 31 to the watchers, redraw.
    void NotifyParameterChanged(bool finished) override;
    /// The module's DSP object, which gets the current table.
    ug_base* CreateDspObject() override;
    /// The program's text parsed and sent.
    void OnProgramChange(int32_t program) override;
    using Ctl_SelfDrawing::OnMenuCommand;
    /// 35057 "Del Segment", 35058 "Ins Segment", 35059 "Sustain Seg"; others go to the module.
    void OnMenuCommand(int32_t viewMode, int32_t id) override;
    /// The repeated action of a held zoom icon or of a drag at an edge; true while it goes on.
    bool OnIdle() override;
    /// The text of program `patch` (-1: the current program).
    using CControl::GetValueText;
    CString GetValueText(int patch) override;
    /// Stores the text of program `patch` (-1: the current program).
    void SetValueFromText(int patch, const CString& text) override;
    ks::EnvelopeSegmentArrays& SegmentArrays() override { return arrays_; }

    // ---- Owner-drawn window --------------------------------------------------------------------------
    void OnLButtonDown(CVisualOb* host, UINT flags, int x, int y) override;
    void OnLButtonUp(CVisualOb* host, UINT flags, int x, int y) override;
    void OnMouseMove(CVisualOb* host, UINT flags, int x, int y) override;
    void OnKeyDown(CVisualOb* host, UINT key, UINT repeat, UINT flags) override;
    void OnPaint(CVisualOb* host, CDC& dc) override;
    void AddContextMenuItems(CVisualOb* host, IContextMenuBuilder& builder, int x, int y) override;
    CSize GetPreferredSize() override { return CSize(100, 50); }

    // ---- What the window's events do, for a window of `size` (a window of no area: nothing) --------
    void Press(CSize size, int x, int y);
    /// A move while the window holds the mouse.
    void Drag(CSize size, int x, int y);
    void Release();
    /// `shift`: Shift or Ctrl held.
    void Key(CSize size, UINT key, bool shift);
    void Paint(CDC& dc, CSize size, SkinInfo* skin = nullptr);
    /// The index of the point whose 7 x 7 square holds (x, y), or -1.
    int HitTest(CSize size, int x, int y) const;

    // ---- Text and segments ---------------------------------------------------------------------------
    /// The current text to points (selection kept by index, "S" marks the sustain point).
    void ParseText();
    /// The points as text.
    CString FormatText() const;
    /// A new table to the DSP module and its clones (nothing without a DSP module).
    void SendSegments();
    /// Moves the selected point by `dt` seconds (between its neighbours) and `dlevel` down (within
    /// -1..1; the last point stays at 0).
    void MovePoint(float dt, float dlevel);

    const std::vector<ks::env_seg>& Points() const { return points_; }
    int Selected() const { return selected_; }
    int Sustain() const { return sustain_; }
    float Span() const { return span_; }
    float Offset() const { return offset_; }
    int Repeat() const { return repeatAction_; }
    bool IsDragging() const { return dragging_; }

private:
    void init();
    /// The text rewritten for the current program, then the table sent.
    void commitEdit();
    void redraw() { Ctl_SelfDrawing::Refresh(); }
    float previousTime(int index) const;
    float nextTime(int index) const;
    int storeIndex(int patch);
    PatchParameterText* textParameter();

    ks::EnvelopeSegmentArrays arrays_;
    std::vector<ks::env_seg> points_; // in time order
    int selected_ = -1;
    int sustain_ = -1;
    bool dragging_ = false;
    float span_ = 3.0f;
    float offset_ = 0.0f;
    int repeatAction_ = kNone;
    int lastX_ = 0;
    int lastY_ = 0;
    float nudge_ = 0.0f;
    std::vector<CString> texts_; // by program
};
