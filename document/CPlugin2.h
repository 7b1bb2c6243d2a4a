#pragma once
// CPlugin2: the document module of a module made by an older-interface library's "makeModule", whose
// library may give it a GUI part of its own (the GUI object). The module opens the GUI object when it
// is created and closes it when it goes; it forwards idle calls, connections and "sdk" data from its
// DSP module to it as numbered calls, and answers the GUI object's calls back into the system
// (HandleGuiCallback): redraws, the module's plugs and their values, plugs added and removed at run
// time, data for the DSP module. Without a GUI object nothing is forwarded.
//
// CPlugSdk2Dynamic: a plug the GUI object added at run time (its description belongs to it); a
// design restores it like any dynamic plug.
//
// GUI thread only. The GUI object belongs to the library: the module only calls it.

#include "catalogue/Module_Info_Plugin.h"
#include "document/CPlug4.h"
#include "document/SmallModules.h"
#include "platform/afx/CRect.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

/// What the panel layer keeps of an older-interface module's drawn GUI: the drawing behind its visuals
/// and the GUI object's calls about them. It goes with the module.
class Sdk2GuiDrawing
{
public:
    virtual ~Sdk2GuiDrawing() = default;
    /// A GUI callback about a visual (style font 10, window 12, capture 18-20, parent 27, point
    /// mapping 28 and 29, invalidation 30); 0 for a visual that is not one of the module's.
    virtual intptr_t VisualCall(int32_t opcode, intptr_t index, intptr_t value, void* pointer) = 0;
};

class CPlugin2 : public CPlugin, public Sdk2GuiHost
{
    DECLARE_SERIAL(CPlugin2)

public:
    /// GUI-flag bits (opcodes 4 and 13).
    static constexpr int32_t kGuiFlagControlVisual = 0x1;
    static constexpr int32_t kGuiFlagPanelOnly = 0x2;
    /// The interface level the module reports to the GUI object (GUI callback 25).
    static constexpr intptr_t kInterfaceLevel = 2;

    CPlugin2() = default;
    explicit CPlugin2(Module_Info* info);
    /// Tells the GUI object (host opcode 1) before the module goes.
    ~CPlugin2() override;

    /// The CPlugin record, then the panel rectangle (left, top, right, bottom as int32).
    void Serialize(CArchive& ar) override;
    /// The module's OnCreate, then the GUI object is made and told (host opcode 0, index 1 when
    /// loaded from a design).
    void OnCreate(bool loaded) override;
    /// The panel rectangle for the panel view; otherwise as CUG.
    CRect GetRect(int32_t kind) override;
    /// A changed panel rectangle is stored and observers get code 35 with 0x80.
    void SetRect(int32_t kind, const RECT& rect) override;
    /// True while the GUI object asks for more idle calls (host opcode 10).
    bool OnIdle() override;
    void OnLineAdded(CLine2* line) override;
    void OnLineRemoved(IPlug* plug) override;
    /// "sdk" data from the DSP module reaches the GUI object as host opcode 6 (index size, value id).
    void OnDspMessage(int32_t msgId, my_input_stream* stream) override;
    /// A GUI plug's holder changed: host opcode 7 with the plug's position.
    void OnControlValueChanged(generic_control* control) override;
    void OnVariableChanged(generic_feature* feature) override;
    /// Nothing on a panel view while the GUI asked for no width; otherwise as a module.
    void CreateVisual(void* parent, void* pinMap) override;
    /// The drawn GUI under `visual`: not with a GUI width of 0 or less, nor outside the panel view
    /// when the GUI is for the panel only.
    void CreatePanelControls(void* visual, void* pinMap) override;

    /// The panel layer's drawing of the GUI (null before the first panel showed it).
    Sdk2GuiDrawing* GetDrawing() const { return drawing_.get(); }
    void SetDrawing(std::unique_ptr<Sdk2GuiDrawing> drawing) { drawing_ = std::move(drawing); }

    // Sdk2GuiHost.
    void SetGuiDescriptor(gmpi::legacy::GuiDescriptor* descriptor) override { gui_ = descriptor; }
    intptr_t HandleGuiCallback(int32_t opcode, intptr_t index, intptr_t value, void* pointer,
                               float opt) override;

    /// One call into the GUI object; 0 without one.
    intptr_t CallGui(int32_t opcode, intptr_t index = 0, intptr_t value = 0, void* pointer = nullptr,
                     float opt = 0.0f);

    gmpi::legacy::GuiDescriptor* GetGuiDescriptor() const { return gui_; }
    int32_t GetGuiWidth() const { return guiWidth_; }
    int32_t GetGuiHeight() const { return guiHeight_; }
    int32_t GetGuiFlags() const { return guiFlags_; }
    bool WantsIdle() const { return wantsIdle_; }
    bool IsChildWindow() const { return childWindow_; }
    /// "sdk" data from the GUI object that did not reach the DSP module (none running, engine halted,
    /// a negative size).
    size_t DroppedGuiData() const { return droppedGuiData_; }

private:
    /// The plug at `index` of the plug vector, or null.
    IPlug* PlugAt(intptr_t index) const;
    intptr_t SendToDsp(int32_t id, intptr_t size, const void* bytes);
    /// Host opcode 7 with the position of the first plug `isThePlug` picks.
    void TellValueChanged(const std::function<bool(IPlug*)>& isThePlug);
    /// The value a GUI plug's calls read and write: an output's value holder, the value an input's
    /// control is attached to; null for other plugs and unattached controls.
    static generic_feature* GuiValueOf(IPlug* plug);
    /// A plug's value text for the GUI object: a GUI plug's from its holder, else the plug's own.
    static CString PlugText(IPlug* plug);
    static void SetPlugText(IPlug* plug, const CString& text);
    /// An enumeration list (or, for a text output, a file extension) into the plug's holder.
    static void SetPlugList(IPlug* plug, const CString& list);

    CRect panelRect_;
    int32_t guiFlags_ = 0;
    int32_t guiWidth_ = 0;
    int32_t guiHeight_ = 0;
    gmpi::legacy::GuiDescriptor* gui_ = nullptr;
    std::string textBuffer_; // the last text handed out by GUI callback 7
    bool loaded_ = false;
    bool wantsIdle_ = false;
    bool childWindow_ = false;
    size_t droppedGuiData_ = 0;
    std::unique_ptr<Sdk2GuiDrawing> drawing_;
};

/// A plug an SDK2 module's GUI object added at run time.
class CPlugSdk2Dynamic : public CPlug4
{
    DECLARE_SERIAL(CPlugSdk2Dynamic)

public:
    CPlugSdk2Dynamic() = default;
    CPlugSdk2Dynamic(CUG* owner, IPlugDescriptionDecorator* description) : CPlug4(owner, description) {}
};
