#pragma once
// Two adapters that turn plain properties of document modules into generic_parameter objects, so
// that property lists and parameter-bound widgets edit them like any other parameter:
//
// - parameter_cug_xtra: the three extra properties of every container, "Skin" (a position in the
//   process's skin list), "Program" and "Program Name";
// - parameter_cug_xtra2: one property read and written through a getter and a setter of a module
//   (a float, an integer with a list of choices, or a text): "Title" of every module, "Hint" of
//   every panel control, the envelope editor's segment values.
//
// Both answer (module_property_parameter) as properties that are editable, keep no per-patch values,
// are no panel controls, have a fixed name and a normalised value of 0. Each lives in its module's
// parameter list, which owns it. GUI side only.

#include "patch/GenericParameter.h"

#include <functional>
#include <memory>

class CContainer;
class CUG;

/// What both adapters answer alike: an editable property with a fixed name, no per-patch values,
/// no panel control, a normalised value of 0 and no hint.
class module_property_parameter : public generic_parameter
{
public:
    float GetNormalized() override { return 0.0f; }
    CString GetReservedText() override { return CString(); }
    bool HasPerPatchValues() override { return false; }
    bool IsPanelControl() override { return false; }
    bool IsEditable() override { return true; }
    void SetName(const CString&) override {}
    CString GetHint() override { return CString(); }
};

class parameter_cug_xtra : public module_property_parameter
{
public:
    enum Property : int32_t
    {
        kSkin = 0,
        kProgram = 1,
        kProgramName = 2,
    };

    /// An adapter of one property of `container` (not owned); another number gives "error".
    parameter_cug_xtra(CContainer* container, int32_t property) : container_(container), property_(property)
    {
    }

    /// "Skin": the position of the container's skin; "Program": the current program; "Program
    /// Name": its name; "error" for any other property.
    CString GetValueText() override;
    /// Parses a position (a skin outside the list selects "default") or a program number, or takes
    /// the text as the current program's name. The container tells its own watchers; the adapter's
    /// watchers are not told.
    void SetValueText(const CString& text) override;
    CString GetName() override;
    /// 0 (a list) for "Skin", 1 for the others.
    int32_t GetKind() override { return property_ == kSkin ? kEnum : kText; }
    /// "Skin": the skin names joined by ","; "Program Name": the names of programs 0 to 127 joined
    /// by ",", the first followed by "=0"; others empty.
    CString GetEnumList() override;
    /// "Skin": the number of skins less one; "Program" and "Program Name": 127; others 0.
    int32_t GetMaximum() override;
    CString GetExtraText() override { return CString(); }
    bool GetExtraFlag() override { return false; }

private:
    CContainer* container_; // not owned
    int32_t property_;
};

class parameter_cug_xtra2 : public module_property_parameter
{
public:
    /// A float property: its value text is the shortest "%f" form ("0.5").
    static std::unique_ptr<parameter_cug_xtra2> MakeFloat(CUG* module, const CString& name,
                                                          std::function<void(float)> setter,
                                                          std::function<float()> getter);
    /// An integer property with a fixed list of choices (kind 0, even when the list is empty).
    static std::unique_ptr<parameter_cug_xtra2> MakeInteger(CUG* module, const CString& name,
                                                            std::function<void(int32_t)> setter,
                                                            std::function<int32_t()> getter,
                                                            const CString& listText);
    /// An integer property whose list of choices the module gives when asked (kind 0).
    static std::unique_ptr<parameter_cug_xtra2> MakeInteger(CUG* module, const CString& name,
                                                            std::function<void(int32_t)> setter,
                                                            std::function<int32_t()> getter,
                                                            std::function<CString()> listGetter);
    /// A text property with its extra flag and extra text ("Title", "Hint": false and empty).
    static std::unique_ptr<parameter_cug_xtra2>
    MakeText(CUG* module, const CString& name, std::function<void(const CString&)> setter,
             std::function<CString()> getter, bool extraFlag = false, const CString& extraText = CString());

    /// The getter's value as text.
    CString GetValueText() override;
    /// The text parsed for the setter (as a floating-point number, a decimal integer, or as it is),
    /// then code 31 to the watchers.
    void SetValueText(const CString& text) override;
    CString GetName() override { return name_; }
    int32_t GetKind() override { return hasList_ ? kEnum : kText; }
    CString GetEnumList() override { return listGetter_ ? listGetter_() : listText_; }
    int32_t GetMaximum() override { return 0; }
    CString GetExtraText() override { return extraText_; }
    bool GetExtraFlag() override { return extraFlag_; }

    CUG* GetModule() const { return module_; }

private:
    parameter_cug_xtra2(CUG* module, const CString& name) : module_(module), name_(name) {}

    CUG* module_; // not owned: the module whose list owns this
    CString name_;
    std::function<void(float)> setFloat_;
    std::function<float()> getFloat_;
    std::function<void(int32_t)> setInt_;
    std::function<int32_t()> getInt_;
    std::function<void(const CString&)> setText_;
    std::function<CString()> getText_;
    CString listText_;
    std::function<CString()> listGetter_;
    bool hasList_ = false;
    bool extraFlag_ = false;
    CString extraText_;
};
