#pragma once
// Small document module classes: modules that need a little more than the plain CUG.
//
// - CControlPlugs: offers no feature, ignores its DSP module's messages and the command 34922.
// - CFeedbackDelay: the feedback delay, whose outputs are served by a second DSP module so that a
//   delay inside a feedback loop does not form a loop in the execution order.
// - CMidiAutomator, CSwitch: the CUG record and behaviour under their own class names.
// - CPlugin: a module of an external module library; a missing library leaves the module in the
//   design with the registry's "Plugin" description, excluded from the DSP graph and the panel.
// - control_ob_base, control_ob: panel records of very old designs.
// All GUI side only; the objects own nothing beyond their CUG part.

#include "document/CUG.h"

#include <cstdint>

class CControlPlugs : public CUG
{
    DECLARE_SERIAL(CControlPlugs)

public:
    static constexpr int32_t kIgnoredCommand = 34922;

    CControlPlugs() = default;
    explicit CControlPlugs(Module_Info* info) : CUG(info) {}

    bool GetFeatureInfo(int, feature_descriptor&) override { return false; }
    void OnDspMessage(int32_t, my_input_stream*) override {}
    void Refresh() override {}
    void OnMenuCommand(int32_t command, int32_t value) override;

private:
    int32_t unused_ = 0;
};

class CFeedbackDelay : public CUG
{
    DECLARE_SERIAL(CFeedbackDelay)

public:
    /// Makes the module that serves the delay's outputs, as the partner of `first` (the DSP side
    /// installs it with its module).
    using SecondModuleFactory = ug_base* (*)(ug_base* first);
    /// Returns the factory it replaces.
    static SecondModuleFactory SetSecondModuleFactory(SecondModuleFactory factory);

    CFeedbackDelay() = default;
    explicit CFeedbackDelay(Module_Info* info) : CUG(info) {}

    /// The CUG steps; without a DSP module the second module is forgotten and null is returned.
    /// With one, the second module (when its factory is installed) is made as its partner with its
    /// plugs from this module's pins, and the first module's "Audio Out" and "Delay Time Out" get the
    /// second module's plugs of the same names as proxies, so wires from the outputs leave from it.
    ug_base* CreateDspObject() override;
    /// The CUG steps; the second module joins the same container under the same patch owner.
    void BuildDspObject(ug_container* target, ug_container* owner) override;
    void ClearDspObject() override;
    void ForgetLoadedLinks() override;

    /// The module that serves the outputs; not owned (the target container owns it once added).
    ug_base* GetSecondDspObject() const { return second_; }

private:
    ug_base* second_ = nullptr;
};

class CMidiAutomator : public CUG
{
    DECLARE_SERIAL(CMidiAutomator)

public:
    CMidiAutomator() = default;
    explicit CMidiAutomator(Module_Info* info) : CUG(info) {}
};

class CSwitch : public CUG
{
    DECLARE_SERIAL(CSwitch)

public:
    CSwitch() = default;
    explicit CSwitch(Module_Info* info) : CUG(info) {}
};

class CPlugin : public CUG
{
    DECLARE_SERIAL(CPlugin)

public:
    CPlugin() = default;
    /// Stores the description's id as the module id.
    explicit CPlugin(Module_Info* info);

    /// The CUG record; before version 111000 the module id follows (passed to SetModuleId).
    void Serialize(CArchive& ar) override;
    /// The description becomes the registry's record of `id`, or its "Plugin" record (a missing
    /// library) when there is none; without either the description is left as it was.
    void SetModuleId(const CString& id);
    const CString& GetModuleId() const { return moduleId_; }

    /// Always true for the "Plugin" description (a missing library); otherwise the CUG rule.
    bool IsExcludedFromDsp() override;
    void CreatePanelControls(void*, void*) override {}

private:
    CString moduleId_;
};

/// Panel record of very old designs: a controlled object and a panel rectangle.
class control_ob_base : public CUG
{
    DECLARE_SERIAL(control_ob_base)

public:
    control_ob_base() = default;

    /// The CUG record, a reference to the controlled object (class CDocOb) and the panel rectangle.
    /// The controlled object is not kept: nothing uses it, and the tree may not own it, so a link
    /// kept past the load could dangle; the load frees it with the other objects nothing owns.
    void Serialize(CArchive& ar) override;

    CRect GetRect(int32_t kind) override;
    /// Kind 128: a changed rectangle is stored and sends code 35 with 128; the call then goes on to
    /// CUG (which ignores the kind).
    void SetRect(int32_t kind, const RECT& rect) override;
    /// Otherwise a plain module: it takes part under any description.
    bool TakesAnyDescription() const override { return true; }

private:
    CRect panelRect_{0, 0, 20, 20};
};

class control_ob : public control_ob_base
{
    DECLARE_SERIAL(control_ob)

public:
    control_ob() = default;

    /// The base record, then {int32 key, int32, int32} entries ended by a key of -1, all dropped.
    void Serialize(CArchive& ar) override;
    bool GetFeatureInfo(int, feature_descriptor&) override { return false; }
    void CreatePanelControls(void*, void*) override {}
};
