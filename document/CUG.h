#pragma once
// CUG: one placed module of a design: an instance of a catalogue module type with its plugs, title,
// structure-view rectangle, a flag that leaves it out of the DSP graph, and, while a graph exists, the
// DSP module built from it (not owned; it points back). Every other module class derives from it.
//
// The module owns its plugs, kept in plug order (PlugOrderLess); a plug deletes its wires. GUI side
// only.
//
// The title is a value ("Short Name", feature 0) that controls may bind to; a change made through it
// reaches the module (OnVariableChanged). The title pin always carries the same text: it is the value
// end of a single-valued text output GUI pin (a `variable`), to which panels bind their text inputs.

#include "document/CDocOb.h"
#include "document/IPlug.h"

#include <atomic>
#include <vector>

class CPlugIO4;
class InterfaceObject;
class UPlug;
class ug_container;
class ug_base;

/// What a module names as the value holder of one of its pins (CUG::GetPinFeature).
struct PinFeatureRecord
{
    generic_feature* variable = nullptr;
    generic_control* control = nullptr;
};

class CUG : public CDocOb
{
    DECLARE_SERIAL(CUG)

public:
    static constexpr int32_t kCodeEnumChanged = 27;
    static constexpr int32_t kCodeGuiLineRemoved = 54;

    /// The archive's form: no description, no plugs; the "Title" parameter.
    CUG();
    /// A new module of the type: titled with the module name, one plug per DSP pin then per GUI pin;
    /// the "Title" parameter.
    explicit CUG(Module_Info* info);
    /// Code 8 until the listeners detach, the parameters deleted, then the plugs.
    ~CUG() override;

    /// Loads the record: the document object (from 37), the plugs (from 110001 a count and "cast to"
    /// plug references; before, a list of legacy plugs), the title, the excluded flag and (from 37) the
    /// structure rectangle. Every plug's owner is set to this module.
    void Serialize(CArchive& ar) override;
    void ForgetLoadedLinks() override;

    // Document-object operations.
    void OnCreate(bool loaded) override;
    void Delete() override;
    CRect GetRect(int32_t kind) override;
    void SetRect(int32_t kind, const RECT& rect) override;
    CString GetTitle() override { return title_.Get(); }
    /// Sets the title value (its owner hook runs, every bound control hears of it) and the title pin.
    void SetTitle(const CString& title) override;

    /// Feature 0: "Short Name", text, the title value (flag word 256); no other feature.
    bool GetFeatureInfo(int index, feature_descriptor& out) override;
    /// A change of the title value made through a control: OnTitleChanged.
    void OnVariableChanged(generic_feature* feature) override;
    /// The title value changed: the title pin follows, code 10 with the text, code 7 to the parent.
    virtual void OnTitleChanged();
    variable_base<CString, MetaData_filename>& GetTitleVariable() { return title_; }
    /// The title pin's value, bound by panels as a text output GUI pin.
    variable_base<CString, MetaData_none>& GetTitlePin() { return titlePin_; }

    /// The parameters of its plugs (inputs and auto-renaming outputs), then its own parameter list.
    GenericIterator<generic_parameter>* CreateParameterIterator() override;

    /// "refr" refreshes, then clears the pending refresh (so a module that waits on it writes only
    /// what the refresh has taken); "pat2" (a program the DSP side switched to) selects that program
    /// in the patch manager; other ids are ignored.
    void OnDspMessage(int32_t msg_id, my_input_stream* stream) override;

    // Module operations.
    virtual void Refresh() {}
    void SetPendingRefresh() { pendingRefresh_.store(true, std::memory_order_release); }
    /// Audio thread: marks a refresh pending; true when none was (the caller then sends "refr").
    bool MarkRefreshPending() { return !pendingRefresh_.exchange(true, std::memory_order_acq_rel); }
    /// The module's visuals on a panel (through the installed panel builder).
    void CreateVisual(void* parent, void* pinMap) override;
    virtual void CreatePanelControls(void*, void*) {}
    /// For an automatic-enumeration plug: the names of the connected auto-duplicating plugs joined by
    /// "," ("<none>" without any); otherwise `text` unchanged.
    virtual CString GetPlugListText(IPlug* plug, const CString& text);
    virtual ug_base* CreateDspObject();
    virtual void RemovePlug(IPlug* plug);
    /// Code 7 to the parent; the automatic enumerations are refreshed.
    virtual void OnStructureChanged();
    virtual void SendPlugValueToDsp(IPlug* plug);
    virtual void OnPlugEvent(IPlug* plug, IPlug* other, int32_t code);
    virtual void OnLineAdded(CLine2*) {}
    virtual void OnLineRemoved(IPlug*) {}
    virtual void OnProgramChange(int32_t) {}
    virtual void ClearDspObject() { dspObject_ = nullptr; }
    /// GUI side: posts the notification (ug_base::PostNotify) to the DSP module and to each of its
    /// voice clones; nothing without a DSP module.
    void ForEachDspClone(int32_t code, int32_t value);
    /// Makes this module's DSP module into `target` with `owner` as its patch owner (nothing when
    /// excluded or without a DSP factory); IO twins linked, polyphony applied, pin values applied.
    virtual void BuildDspObject(ug_container* target, ug_container* owner);
    /// True when this module or any enclosing container is excluded.
    virtual bool IsExcludedFromDsp();
    /// True when this record is of the kind of module its description makes (that class, a base or a
    /// derived one), or takes any description, or has none: the description's code and this class's
    /// code then find the plugs and members they expect. A record of another branch of module classes
    /// (one panel control stored under another's description) would run code written for plugs and
    /// members it does not have.
    bool IsOfItsDescriptionsKind();
    /// True for the records of old designs whose code reads nothing of their description's pins (they
    /// keep data only): they take part under any description.
    virtual bool TakesAnyDescription() const { return false; }
    /// Shows the module's place in the running graph on its frames (code 10 with the label, the title
    /// itself unchanged): "+" when polyphonic, the execution order ("?" when unsorted), "v<id> " when
    /// a voice source reached it, then the title. Nothing without a DSP module.
    virtual void ShowDspOrderInTitle();
    virtual bool ControlModuleQuery() { return false; }
    /// True for a container that shows its controls on its parent's panel.
    virtual bool ShowsControlsOnParent() { return false; }
    /// Asked when an SDK2 plug is created: a module with its own variable (outputs) or control
    /// (inputs) for the pin writes it into the record; the base writes nothing.
    virtual void GetPinFeature(int32_t pinId, PinFeatureRecord& record) {}

    /// Appends a parameter to the module's own list, which owns it.
    void AddParameter(generic_parameter* parameter) { parameters_.AddTail(parameter); }

    IPlug* GetPlug(int index) const;
    int GetPlugCount() const { return int(plugs_.size()); }
    const std::vector<IPlug*>& GetPlugs() const { return plugs_; }
    IPlug* FindPlug(int32_t direction, int32_t datatype, int n);
    IPlug* GetPlugById(int32_t id);
    IPlug* GetPlugByName(const CString& name);
    /// A new plug for the description (an IO plug for a container IO pin); not yet added.
    IPlug* CreatePlug(InterfaceObject* description);
    /// Sets the owner and inserts the plug in plug order.
    void InsertPlug(IPlug* plug);
    void AddPlugAndNotify(IPlug* plug);
    /// The plug's index among the DSP module's pins, skipping spares and GUI-only plugs; -1 for those
    /// and for a plug that is not here.
    int GetDspPlugIndex(IPlug* plug);
    UPlug* GetDspPlug(IPlug* plug);
    int IndexOfPlug(IPlug* plug) const;
    /// The last spare plug that is a container IO plug, or null.
    CPlugIO4* FindLastSpareIoPlug();
    /// Every automatic-enumeration plug: a DSP plug passes code 27 to its sources; an older-interface
    /// GUI plug gives its list to its enumeration value (the controls bound to it follow).
    void RefreshAutoEnumPlugs();
    void DeleteAllWires();
    bool HighlightLinesTo(CUG* module);
    CString GetPath();
    /// Inverts the excluded flag (code 19); a running engine is rebuilt with (or without) the module.
    void ToggleExcluded();
    int CountAudioPlugs(int32_t direction);
    IPlug* FindMidiInputPlug();
    IPlug* FindMidiOutputPlug();

    ug_base* GetDspObject() const { return dspObject_; }
    void SetDspObject(ug_base* object) { dspObject_ = object; }
    bool IsExcluded() const { return excluded_; }
    void SetExcluded(bool excluded) { excluded_ = excluded; }
    /// Any thread. False once the GUI side has handled the last "refr": what it read is then
    /// visible to the reader (acquire).
    bool HasPendingRefresh() const { return pendingRefresh_.load(std::memory_order_acquire); }

protected:
    /// For modules placed on the panel: the panel view's rectangle is `panelRect`, the other views'
    /// are the module's own; a changed panel rectangle is told to the listeners.
    CRect RectWithPanel(const CRect& panelRect, int32_t kind);
    void SetRectWithPanel(CRect& panelRect, int32_t kind, const RECT& rect);

protected:
    std::atomic<bool> pendingRefresh_{false}; // set by the audio thread, cleared by the GUI side
    CParameterList parameters_;               // owned; "Title" first
    ug_base* dspObject_ = nullptr;            // not owned
    std::vector<IPlug*> plugs_;               // owned (once the load commits)
    variable_addin<CString, MetaData_filename> title_{this};
    variable<CString, MetaData_none> titlePin_; // destroyed before the title value
    bool excluded_ = false;
    bool destroying_ = false; // the plugs' value holders of a derived module are gone already
    CRect rect_;
};

namespace ks
{
/// The plain document-module factory the catalogue's records use; installed at load.
CDocOb* makeCUG(Module_Info* info);
} // namespace ks
