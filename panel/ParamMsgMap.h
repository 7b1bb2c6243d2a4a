#pragma once
// ParamMsgMap: an invisible visual object that shows one aspect of a watched parameter as a
// parameter of its own, so that a property list can show and edit it:
//
//   30 its name ("Parameter Name"), 31 its display text (read-only), 32 its MIDI controller
//   ("Controller", a list of the 129 controller choices, edited with a list entry), 33 its
//   non-registered parameter number ("Non Registered Parameter Number").
//
// It watches the parameter and tells its own watchers (code 31) when the parameter notifies the
// code equal to its kind; when the parameter goes it lets go of it and answers as if unbound. It is
// never seen: its rectangle is (-1, -1, -1, -1) and it paints nothing. GUI side only.

#include "gui/CVisualOb.h"
#include "patch/GenericParameter.h"
#include "patch/MetaData.h"
#include "patch/Variable.h"

class ParamMsgMap : public CVisualOb, public generic_parameter, public has_features
{
public:
    enum Kind : int32_t
    {
        kName = 30,
        kDisplayText = 31,
        kController = 32,
        kNrpn = 33,
    };
    /// Watches `watched` (may be null); marked owned by its parent.
    ParamMsgMap(generic_parameter* watched, int32_t kind);
    ~ParamMsgMap() override;

    generic_parameter* GetWatched() const { return watched_; }

    // ---- the visual object: invisible ------------------------------------------------------------------
    void Invalidate(bool) override {}
    void Paint(CDC&) override {}
    CRect GetClientRect() override { return GetRect(); }

    // ---- the parameter it offers ------------------------------------------------------------------------
    CVisualOb* CreateListEntry() override;
    float GetNormalized() override { return 0.0f; }
    void SetNormalized(float) override {}
    CString GetReservedText() override { return CString(); }
    bool HasPerPatchValues() override { return false; }
    bool IsPanelControl() override { return false; }
    bool IsEditable() override;
    CString GetValueText() override;
    void SetValueText(const CString& text) override;
    CString GetName() override { return u"err"; }
    void SetName(const CString&) override {}
    int32_t GetKind() override;
    CString GetEnumList() override;
    CString GetHint() override;
    CString GetExtraText() override { return u"err"; }
    bool GetExtraFlag() override { return false; }

    // ---- its one feature ------------------------------------------------------------------------------
    /// 0: "AUTO_ID", the controller variable.
    bool GetFeatureInfo(int index, feature_descriptor& out) override;

    /// The controller chosen (kind 32) and the list entry's style.
    variable<short, MetaData_enum> controller;
    variable<short, MetaData_enum> style;

private:
    /// Notifications of the watched parameter come through here: the visual object's own
    /// notifications stay apart.
    class Watch : public Notifiable
    {
    public:
        explicit Watch(ParamMsgMap& owner) : owner_(owner) {}
        void OnNotify(Notifier* notifier, int32_t code, intptr_t data) override;

    private:
        ParamMsgMap& owner_;
    };

    Watch watch_{*this};
    generic_parameter* watched_; // not owned
    int32_t kind_;
};
