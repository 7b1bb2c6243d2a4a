#pragma once
// The curve editors of the wave shapers. Both show the transfer curve on a square grid of -5..+5 V on
// either axis; the curve lives in the module's "shape" text, which the DSP side reads with the same
// operations (document/WaveShapeText.h, document/ExpressionEvaluator.h), so the curve shown is the curve
// played.
//
// Ctl_WaveShape ("WaveShaper"): a polyline through 11 points the user drags with the mouse. A drag
// moves the point at half the mouse's speed, keeps it one editor unit inside its neighbours (the end
// points move only vertically) and rewrites "shape" at one decimal per coordinate.
//
// Ctl_WaveShape2 ("WaveShaper2"): a formula of x, drawn one value per pixel column and edited as text
// in a label under the drawing. It takes no point drags (its points are never drawn).
//
// An empty "shape" becomes the editor's default text. A module without a "shape" text draws nothing
// and ignores the mouse, as does an editor of no area. GUI side only.

#include "document/WaveShapeText.h"
#include "panel/SelfDrawing.h"
#include "patch/MetaData.h"
#include "patch/Variable.h"

class SkinInfo;

class Ctl_WaveShape : public Ctl_SelfDrawing2
{
    DECLARE_SERIAL(Ctl_WaveShape)

public:
    /// The first document version that stores the panel rectangle of these editors.
    static constexpr int32_t kRectVersion = 95271;
    static constexpr int kPointHalf = 3; // a point's square reaches 3 pixels to each side

    using ShapeValue = variable_base<CString, MetaData_filename>;

    Ctl_WaveShape();
    explicit Ctl_WaveShape(Module_Info* info);

    /// The module record, then (from version 95271) the panel rectangle.
    void Serialize(CArchive& ar) override;
    /// The module's handling, then the shape loaded.
    void OnCreate(bool loaded) override;
    /// The "shape" text: loaded again; any other value: the title.
    void OnVariableChanged(generic_feature* feature) override;
    void OnControlValueChanged(generic_control*) override {}
    /// The parent keeps its larger size (flags 0x22), then the drawn window.
    void CreatePanelControls(void* parent, void* pinMap) override;

    void OnLButtonDown(CVisualOb* host, UINT flags, int x, int y) override;
    void OnLButtonUp(CVisualOb* host, UINT flags, int x, int y) override;
    void OnMouseMove(CVisualOb* host, UINT flags, int x, int y) override;
    void OnPaint(CVisualOb* host, CDC& dc) override;

    /// The text an empty "shape" becomes: the identity line.
    virtual CString GetDefaultShapeText() const;

    // ---- What the window's events do, for a window of `size` -------------------------------------
    /// True when a point was taken for a drag.
    bool Press(CSize size, int x, int y);
    /// A move during a drag: the point follows, "shape" is rewritten and loaded again.
    void Drag(CSize size, int x, int y);
    /// True when a drag ended.
    bool Release();
    virtual void Paint(CDC& dc, CSize size, SkinInfo* skin = nullptr);

    /// An empty "shape" set to the default text, the points read from it, the windows redrawn.
    void LoadShape();
    /// The module's "shape" text value, or null when it has none.
    ShapeValue* ShapeHolder();
    const ks::WaveShapePoints& Points() const { return points_; }
    int Dragged() const { return dragged_; }

protected:
    /// Draws the axes, ticks and labels with the -5..5 range over `scale` of the window.
    static void PaintScale(CDC& dc, CSize size, double scale, SkinInfo* skin);
    /// Whether a press may pick a point.
    virtual bool DragsPoints() const { return true; }

private:
    ks::WaveShapePoints points_{};
    int dragged_ = -1;
};

class Ctl_WaveShape2 : public Ctl_WaveShape
{
    DECLARE_SERIAL(Ctl_WaveShape2)

public:
    Ctl_WaveShape2() = default;
    explicit Ctl_WaveShape2(Module_Info* info) : Ctl_WaveShape(info) {}

    /// "5 * sin(x/PI)".
    CString GetDefaultShapeText() const override;
    /// The drawn window, then a text label under it showing and editing "shape".
    void CreatePanelControls(void* parent, void* pinMap) override;
    void Paint(CDC& dc, CSize size, SkinInfo* skin = nullptr) override;

    /// The y of each pixel column of a window of `size` for the formula `shape`.
    static std::vector<int> CurveColumns(const CString& shape, CSize size);

protected:
    bool DragsPoints() const override { return false; }
};
