/*
 * Lets property lists edit container and module properties as text. parameter_cug_xtra switches on
 * its property number and asks the container each time, so it holds no value of its own.
 * parameter_cug_xtra2 goes through function objects that one of its Make functions fills in, and
 * the pair that is set decides how text is converted. Both keep bare pointers to their module, so
 * neither may be used once that module is gone.
 */
#include "document/ParameterAdapters.h"

#include "document/CContainer.h"
#include "document/SkinList.h"
#include "engine/Helpers.h"

CString parameter_cug_xtra::GetValueText()
{
    switch (property_)
    {
    case kSkin:
        // The container knows its skin by name but the parameter shows a number, so reading maps
        // name to position and SetValueText maps it back.
        return IntToText(ks::skinIndexOf(container_->GetSkinName()));
    case kProgram:
        return IntToText(container_->GetCurrentProgram());
    case kProgramName:
        return container_->GetCurrentProgramName();
    default:
        return CString(u"error");
    }
}

void parameter_cug_xtra::SetValueText(const CString& text)
{
    switch (property_)
    {
    case kSkin:
        container_->SetSkinName(ks::skinNameAt(CStringToLong(text, 10)));
        break;
    case kProgram:
        container_->SetProgram(CStringToLong(text, 10));
        break;
    case kProgramName:
        container_->SetCurrentProgramName(text);
        break;
    default:
        break;
    }
}

CString parameter_cug_xtra::GetName()
{
    switch (property_)
    {
    case kSkin:
        return CString(u"Skin");
    case kProgram:
        return CString(u"Program");
    case kProgramName:
        return CString(u"Program Name");
    default:
        return CString(u"error");
    }
}

CString parameter_cug_xtra::GetEnumList()
{
    CString list;
    if (property_ == kSkin)
    {
        for (const CString& name : ks::skinNames())
        {
            if (!list.IsEmpty()) list += u",";
            list += name;
        }
    }
    else if (property_ == kProgramName)
    {
        // Testing n instead of an empty list keeps each program in its place: if program 0 has no
        // name and program 1 is "Bass", the text starts "=0,Bass".
        for (int32_t n = 0; n < 128; ++n)
        {
            if (n > 0) list += u",";
            list += container_->GetProgramName(n);
            // The list counts from 0, not from the enumeration's default of the first value.
            if (n == 0) list += u"=0";
        }
    }
    return list;
}

int32_t parameter_cug_xtra::GetMaximum()
{
    switch (property_)
    {
    case kSkin:
        // The cast to a signed type comes before the subtraction, so three skins give 2 and an
        // empty list gives -1 instead of wrapping round.
        return int32_t(ks::skinNames().size()) - 1;
    case kProgram:
    case kProgramName:
        return 127;
    default:
        return 0;
    }
}

// Setting just the float pair makes this a float property, since GetValueText and SetValueText
// test which function is present. hasList_ stays false, so the kind is kText.
std::unique_ptr<parameter_cug_xtra2> parameter_cug_xtra2::MakeFloat(CUG* module, const CString& name,
                                                                    std::function<void(float)> setter,
                                                                    std::function<float()> getter)
{
    std::unique_ptr<parameter_cug_xtra2> p(new parameter_cug_xtra2(module, name));
    p->setFloat_ = std::move(setter);
    p->getFloat_ = std::move(getter);
    return p;
}

std::unique_ptr<parameter_cug_xtra2> parameter_cug_xtra2::MakeInteger(CUG* module, const CString& name,
                                                                      std::function<void(int32_t)> setter,
                                                                      std::function<int32_t()> getter,
                                                                      const CString& listText)
{
    std::unique_ptr<parameter_cug_xtra2> p(new parameter_cug_xtra2(module, name));
    p->setInt_ = std::move(setter);
    p->getInt_ = std::move(getter);
    p->listText_ = listText;
    p->hasList_ = true;
    return p;
}

std::unique_ptr<parameter_cug_xtra2> parameter_cug_xtra2::MakeInteger(CUG* module, const CString& name,
                                                                      std::function<void(int32_t)> setter,
                                                                      std::function<int32_t()> getter,
                                                                      std::function<CString()> listGetter)
{
    std::unique_ptr<parameter_cug_xtra2> p(new parameter_cug_xtra2(module, name));
    p->setInt_ = std::move(setter);
    p->getInt_ = std::move(getter);
    p->listGetter_ = std::move(listGetter);
    // Tests the member, because the moved-from argument no longer tells whether a function was
    // given. An empty function leaves the kind at kText.
    p->hasList_ = p->listGetter_ != nullptr;
    return p;
}

std::unique_ptr<parameter_cug_xtra2> parameter_cug_xtra2::MakeText(CUG* module, const CString& name,
                                                                   std::function<void(const CString&)> setter,
                                                                   std::function<CString()> getter,
                                                                   bool extraFlag, const CString& extraText)
{
    std::unique_ptr<parameter_cug_xtra2> p(new parameter_cug_xtra2(module, name));
    p->setText_ = std::move(setter);
    p->getText_ = std::move(getter);
    p->extraFlag_ = extraFlag;
    p->extraText_ = extraText;
    return p;
}

CString parameter_cug_xtra2::GetValueText()
{
    if (getFloat_) return DoubleToText(getFloat_());
    if (getText_) return getText_();
    return getInt_ ? IntToText(getInt_()) : CString();
}

void parameter_cug_xtra2::SetValueText(const CString& text)
{
    if (setFloat_)
        setFloat_(float(CStringToDouble(text)));
    else if (setText_)
        setText_(text);
    else if (setInt_)
        setInt_(CStringToLong(text, 10));
    // Comes after the setter, so a watcher that reads the value back gets the new one. It is sent
    // even when no setter is present.
    NotifyValueChanged();
}
