#pragma once
// GUI pins: the typed value end points through which widgets, GUI-side modules, dialogs and the patch
// automator exchange values on the GUI side, never talking to each other directly.
//
// An output pin holds a value; an input pin follows the output it is connected to. Either kind is
// single-valued or per-voice (128 values kept inside the pin; setting one allocates nothing). A
// single-valued output is a `variable`, a single-valued input a `control_std` of the same type, and
// connecting is the control's `Attach`. Every pin keeps update delegates that its owner registers to
// hear of value changes (`OnUpdate` with the voice) and of a lost connection (`OnDisconnect`).
//
// Raw values: int and float 4 bytes, double 8, bool 1, text as UTF-16 code units without terminator
// (n bytes give n / 2 characters), blob as its bytes. A raw value of the wrong size for its type is
// ignored, and so is a per-voice access outside voices 0..127 (reads give the type's zero value).
// Text is read without a locale; integers saturate to int32. A change is passed on only when the new
// value differs from the stored one. GUI thread only; nothing is locked.

#include "engine/MpBlob.h"
#include "patch/Variable.h"
#include "platform/afx/CString.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class HasGuiPins;

// ---- Update delegates -------------------------------------------------------------------------------

/// A callback object a pin owns and calls on value changes and on disconnection.
class IGuiPinUpdateDelegate
{
public:
    /// Deletes the delegate (a pin releases each of its delegates when it dies).
    virtual void Release() { delete this; }
    virtual void OnUpdate(int voice) = 0;
    /// True when the disconnection was handled (the pin then tells no further delegate).
    virtual bool OnDisconnect() { return false; }
    /// Runs once the walk this delegate ended (by answering true to OnDisconnect) is over; it may
    /// free the pin and this delegate.
    virtual void OnWalkEnded() {}
    virtual ~IGuiPinUpdateDelegate() = default;
};

/// Calls a member function without arguments; the voice is ignored.
class GuiPinUpdateDelegate_A : public IGuiPinUpdateDelegate
{
public:
    template <class C>
    GuiPinUpdateDelegate_A(C* object, void (C::*method)()) : call_([object, method] { (object->*method)(); })
    {
    }
    void OnUpdate(int) override { call_(); }

private:
    std::function<void()> call_;
};

/// Calls a member function with two integers fixed when the delegate is made (a parameter handle and
/// a field id); the voice is ignored.
class GuiPinUpdateDelegate_B : public IGuiPinUpdateDelegate
{
public:
    template <class C>
    GuiPinUpdateDelegate_B(C* object, void (C::*method)(int, int), int a, int b)
        : call_([object, method, a, b] { (object->*method)(a, b); })
    {
    }
    void OnUpdate(int) override { call_(); }

private:
    std::function<void()> call_;
};

/// Passes the change to the owner's `OnPinUpdated` (pin index, voice).
class GuiPinUpdateDelegate_C : public IGuiPinUpdateDelegate
{
public:
    GuiPinUpdateDelegate_C(HasGuiPins* owner, int pinIndex) : owner_(owner), pinIndex_(pinIndex) {}
    void OnUpdate(int voice) override;

private:
    HasGuiPins* owner_; // not owned
    int pinIndex_;
};

/// As `_B`, with the voice passed as a third argument.
class GuiPinUpdateDelegate_D : public IGuiPinUpdateDelegate
{
public:
    template <class C>
    GuiPinUpdateDelegate_D(C* object, void (C::*method)(int, int, int), int a, int b)
        : call_([object, method, a, b](int voice) { (object->*method)(a, b, voice); })
    {
    }
    void OnUpdate(int voice) override { call_(voice); }

private:
    std::function<void(int)> call_;
};

/// Hears only disconnections: calls its member function and answers what it returns.
class GuiPinDisconnectDelegate : public IGuiPinUpdateDelegate
{
public:
    template <class C>
    GuiPinDisconnectDelegate(C* object, bool (C::*method)())
        : call_([object, method] { return (object->*method)(); })
    {
    }
    /// `after` runs once the walk the method ended is over.
    template <class C>
    GuiPinDisconnectDelegate(C* object, bool (C::*method)(), void (C::*after)())
        : call_([object, method] { return (object->*method)(); }),
          after_([object, after] { (object->*after)(); })
    {
    }
    void OnUpdate(int) override {}
    bool OnDisconnect() override { return call_(); }
    void OnWalkEnded() override
    {
        if (!after_) return;
        const std::function<void()> after = after_; // `after` may delete this delegate
        after();
    }

private:
    std::function<bool()> call_;
    std::function<void()> after_;
};

// ---- Pins -------------------------------------------------------------------------------------------

/// A GUI pin as code that knows only a data type sees it.
class IGuiPin
{
public:
    virtual ~IGuiPin() = default;
    /// Parses the text as the pin's type and sets the value.
    virtual void SetValueFromText(const std::u16string& text) = 0;
    /// Sets from the raw form; `voice` selects the element of a per-voice pin.
    virtual void SetRawValue(const void* data, int size, int voice) = 0;
    /// A copy of the raw form in a block from `malloc` (never null); the caller frees it.
    virtual void GetRawValue(void** data, int* size, int voice) = 0;
    /// Enters the pin in its owner's table (not owned there) and registers the delegate (may be null).
    virtual void Init(HasGuiPins* owner, int pinIndex, IGuiPinUpdateDelegate* delegate) = 0;
    virtual int GetDatatype() = 0;
    virtual int IsOutput() = 0;
};

/// The delegate list every pin keeps. The pin owns its delegates.
class GuiPin : public IGuiPin
{
public:
    GuiPin() = default;
    GuiPin(const GuiPin&) = delete;
    GuiPin& operator=(const GuiPin&) = delete;
    /// Releases every delegate.
    ~GuiPin() override;

    void Init(HasGuiPins* owner, int pinIndex, IGuiPinUpdateDelegate* delegate) override;
    virtual void AddUpdateDelegate(IGuiPinUpdateDelegate* delegate);
    /// `OnUpdate` (0) of every delegate, in registration order.
    virtual void NotifyUpdate();
    /// `OnDisconnect` of each delegate in order until one answers true; once the walk is over, that
    /// delegate's `OnWalkEnded` (which may free the pin).
    virtual void NotifyUntilHandled();
    /// `OnUpdate` (voice) of every delegate.
    void NotifyVoiceUpdate(int voice);

private:
    std::vector<IGuiPinUpdateDelegate*> delegates_;
};

/// The mix-in of objects that own pins: a table by pin index.
class HasGuiPins
{
public:
    HasGuiPins() = default;
    HasGuiPins(const HasGuiPins&) = delete;
    HasGuiPins& operator=(const HasGuiPins&) = delete;
    /// Deletes the pins whose entries are marked owned.
    virtual ~HasGuiPins();
    /// A pin of this object changed (through `GuiPinUpdateDelegate_C`); nothing here.
    virtual void OnPinUpdated(int pinIndex, int voice) {}
    virtual void ReservedHook(int pinIndex) {}

    /// Inserts an entry; an entry already under that index stays as it is.
    void AddPin(int pinIndex, IGuiPin* pin, bool owned);
    /// The pin under that index, or null.
    IGuiPin* GetPin(int pinIndex) const;
    int GetPinCount() const { return int(pins_.size()); }

private:
    struct Entry
    {
        IGuiPin* pin = nullptr;
        bool owned = false;
    };
    std::map<int, Entry> pins_;
};

// ---- Value types --------------------------------------------------------------------------------------

namespace ks
{
/// How a value type of the pins reads text and travels in raw form.
template <class T> struct GuiPinValue;

template <> struct GuiPinValue<int>
{
    static constexpr int kDatatype = 8;
    static int FromText(const std::u16string& text);
    static bool FromRaw(const void* data, int size, int& out);
    static std::vector<uint8_t> ToRaw(const int& v);
};
template <> struct GuiPinValue<CString>
{
    static constexpr int kDatatype = 1;
    static CString FromText(const std::u16string& text) { return CString(text); }
    static bool FromRaw(const void* data, int size, CString& out);
    static std::vector<uint8_t> ToRaw(const CString& v);
};
template <> struct GuiPinValue<double>
{
    static constexpr int kDatatype = 3;
    static double FromText(const std::u16string& text);
    static bool FromRaw(const void* data, int size, double& out);
    static std::vector<uint8_t> ToRaw(const double& v);
};
template <> struct GuiPinValue<bool>
{
    static constexpr int kDatatype = 4;
    static bool FromText(const std::u16string& text);
    static bool FromRaw(const void* data, int size, bool& out);
    static std::vector<uint8_t> ToRaw(const bool& v);
};
template <> struct GuiPinValue<float>
{
    static constexpr int kDatatype = 6;
    static float FromText(const std::u16string& text);
    static bool FromRaw(const void* data, int size, float& out);
    static std::vector<uint8_t> ToRaw(const float& v);
};
template <> struct GuiPinValue<MpBlob>
{
    static constexpr int kDatatype = 10;
    /// No conversion from text: an empty blob.
    static MpBlob FromText(const std::u16string&) { return MpBlob(); }
    static bool FromRaw(const void* data, int size, MpBlob& out);
    static std::vector<uint8_t> ToRaw(const MpBlob& v);
};

/// A `malloc` copy of the bytes for `GetRawValue` (one byte is allocated for an empty value).
void copyRawOut(const std::vector<uint8_t>& bytes, void** data, int* size);
} // namespace ks

// ---- Single-valued pins -------------------------------------------------------------------------------

/// A single-valued output pin. Its `busy` byte breaks loops: a change that comes back to the pin while
/// it is being set is ignored.
template <class T> class GuiPinOut : public variable<T, MetaData_none>, public GuiPin
{
public:
    GuiPinOut() = default;

    /// Removes the control, then tells the delegates of the lost connection.
    void DetachControl(generic_control* control) override
    {
        variable<T, MetaData_none>::DetachControl(control);
        NotifyUntilHandled();
    }
    /// A change made through `SetFrom` reaches the pin's delegates.
    void OnChanged() override { NotifyUpdate(); }

    /// A different value is stored, the delegates hear it, then every control but the originator.
    void SetFrom(const T& value, generic_control* originator) override
    {
        if (busy_) return;
        busy_ = 1;
        if (!ks::featureValuesEqual(value, this->Get()))
        {
            this->Store(value);
            this->BeginWalk();
            OnChanged();
            this->NotifyControlsExcept(originator);
            this->EndWalk();
        }
        busy_ = 0;
    }
    /// A different value is stored and every control told; the pin's own delegates are not.
    void Set(const T& value) override
    {
        if (busy_) return;
        busy_ = 1;
        if (!ks::featureValuesEqual(value, this->Get()))
        {
            this->Store(value);
            this->NotifyControlsExcept(nullptr);
        }
        busy_ = 0;
    }

    void SetValueFromText(const std::u16string& text) override
    {
        SetFrom(ks::GuiPinValue<T>::FromText(text), nullptr);
    }
    void SetRawValue(const void* data, int size, int) override
    {
        T v{};
        if (ks::GuiPinValue<T>::FromRaw(data, size, v)) Set(v);
    }
    void GetRawValue(void** data, int* size, int) override
    {
        ks::copyRawOut(ks::GuiPinValue<T>::ToRaw(this->Get()), data, size);
    }
    int GetDatatype() override { return ks::GuiPinValue<T>::kDatatype; }
    int IsOutput() override { return 1; }

    bool IsBusy() const { return busy_ != 0; }

private:
    uint8_t busy_ = 0;
};

/// The private value of an input pin given a value while unconnected. It deletes itself when its last
/// control leaves (after any notification in progress has finished).
template <class T> class gui_default_variable : public variable<T, MetaData_none>
{
public:
    explicit gui_default_variable(const T& value) : variable<T, MetaData_none>(value) { ++liveCount(); }
    ~gui_default_variable() override { --liveCount(); }

    void DetachControl(generic_control* control) override
    {
        variable<T, MetaData_none>::DetachControl(control);
        if (this->HasControls()) return;
        if (this->IsWalking())
            releasePending_ = true;
        else
            delete this;
    }
    /// How many of these values of type T exist (for leak checks).
    static int LiveCount() { return liveCount(); }

protected:
    void OnWalksFinished() override
    {
        if (releasePending_ && !this->HasControls()) delete this;
    }

private:
    static int& liveCount()
    {
        static int count = 0;
        return count;
    }
    bool releasePending_ = false;
};

/// A single-valued input pin. Unconnected, it sits on the shared inert placeholder of its type.
template <class T> class GuiPinIn : public control_std<T, MetaData_none>, public GuiPin
{
public:
    GuiPinIn() = default;

    /// Back on the placeholder, then the delegates hear of the lost connection.
    void Detach() override
    {
        control_std<T, MetaData_none>::Detach();
        NotifyUntilHandled();
    }
    void OnValueChanged() override { NotifyUpdate(); }
    void OnMetadataChanged() override {}

    /// Connected: the value goes to the connected variable (every other control hears it), then this
    /// pin's delegates. Unconnected: the pin takes a private variable holding the value.
    void SetValueFromText(const std::u16string& text) override
    {
        const T v = ks::GuiPinValue<T>::FromText(text);
        if (this->IsAttached())
        {
            this->GetTypedVariable()->SetFrom(v, this);
            OnValueChanged();
        }
        else
        {
            this->Attach(new gui_default_variable<T>(v));
        }
    }
    /// The connected variable tells every control, this one included; unconnected, nothing happens.
    void SetRawValue(const void* data, int size, int) override
    {
        T v{};
        if (ks::GuiPinValue<T>::FromRaw(data, size, v)) this->GetTypedVariable()->SetFrom(v, nullptr);
    }
    void GetRawValue(void** data, int* size, int) override
    {
        ks::copyRawOut(ks::GuiPinValue<T>::ToRaw(this->GetValue()), data, size);
    }
    int GetDatatype() override { return ks::GuiPinValue<T>::kDatatype; }
    int IsOutput() override { return 0; }
};

// ---- Per-voice pins -------------------------------------------------------------------------------------

inline constexpr int kGuiPinVoices = 128;

/// The values of a per-voice output: one per voice, kept in place.
template <class T, int N> class StoragePolicyOutput : public generic_feature
{
public:
    /// Stores a different value of a voice (0..N-1; others are ignored) and tells every attached pin.
    void SetValue(int voice, const T& value)
    {
        if (voice < 0 || voice >= N || ks::featureValuesEqual(values_[voice], value)) return;
        values_[voice] = value;
        const size_t count = BeginWalk();
        for (size_t i = 0; i < count; ++i)
            if (auto* pin = dynamic_cast<GuiPin*>(WalkEntry(i))) pin->NotifyVoiceUpdate(voice);
        EndWalk();
    }
    /// The value of a voice; the type's zero value outside 0..N-1.
    T GetValue(int voice) const { return voice >= 0 && voice < N ? values_[voice] : T{}; }

    void NotifyControlsExcept(generic_control*) override {}
    void OnChanged() override {}
    virtual void OnVoiceChanged(int voice) {}

private:
    T values_[N]{};
};

/// The connection of a per-voice input: the output it follows, null while unconnected.
template <class T, int N> class StoragePolicyInput : public generic_control
{
public:
    ~StoragePolicyInput() override { DetachFromVariable(); }

    /// Connects to a per-voice output of the same type and announces every voice, 0 to N-1 in order.
    /// A feature of another kind is refused and leaves the input unconnected.
    bool Attach(generic_feature* feature) override
    {
        auto* output = dynamic_cast<StoragePolicyOutput<T, N>*>(feature);
        if (output != source_)
        {
            DetachFromVariable();
            source_ = nullptr;
        }
        if (!output) return false;
        if (source_ != output)
        {
            source_ = output;
            output->AttachControl(this);
        }
        for (int v = 0; v < N; ++v)
            NotifyVoiceUpdate(v);
        return true;
    }
    /// Lets go without notification.
    void Detach() override { source_ = nullptr; }
    generic_feature* GetVariable() override { return source_; }
    bool IsAttached() override { return source_ != nullptr; }
    virtual void NotifyVoiceUpdate(int voice) = 0;

protected:
    StoragePolicyOutput<T, N>* source_ = nullptr; // not owned
};

template <class T, template <class, int> class Policy, int N = kGuiPinVoices> class GuiArrayPin;

/// A per-voice output pin. Connected inputs hear a changed voice; the pin's own delegates hear it only
/// when a connected input writes it.
template <class T, int N>
class GuiArrayPin<T, StoragePolicyOutput, N> : public GuiPin, public StoragePolicyOutput<T, N>
{
public:
    void SetValueFromText(const std::u16string&) override {}
    void SetRawValue(const void* data, int size, int voice) override
    {
        T v{};
        if (ks::GuiPinValue<T>::FromRaw(data, size, v)) this->SetValue(voice, v);
    }
    void GetRawValue(void** data, int* size, int voice) override
    {
        ks::copyRawOut(ks::GuiPinValue<T>::ToRaw(this->GetValue(voice)), data, size);
    }
    void OnVoiceChanged(int voice) override { GuiPin::NotifyVoiceUpdate(voice); }
    int GetDatatype() override { return ks::GuiPinValue<T>::kDatatype; }
    int IsOutput() override { return 1; }
};

/// A per-voice input pin: writes go to the connected output, whose other inputs and own delegates hear
/// the voice. Unconnected, reads give the zero value and writes are ignored.
template <class T, int N>
class GuiArrayPin<T, StoragePolicyInput, N> : public GuiPin, public StoragePolicyInput<T, N>
{
public:
    void SetValueFromText(const std::u16string&) override {}
    void SetRawValue(const void* data, int size, int voice) override
    {
        T v{};
        if (!this->source_ || voice < 0 || voice >= N || !ks::GuiPinValue<T>::FromRaw(data, size, v)) return;
        this->source_->SetValue(voice, v);
        this->source_->OnVoiceChanged(voice);
    }
    void GetRawValue(void** data, int* size, int voice) override
    {
        ks::copyRawOut(ks::GuiPinValue<T>::ToRaw(this->source_ ? this->source_->GetValue(voice) : T{}), data,
                       size);
    }
    void NotifyVoiceUpdate(int voice) override { GuiPin::NotifyVoiceUpdate(voice); }
    int GetDatatype() override { return ks::GuiPinValue<T>::kDatatype; }
    int IsOutput() override { return 0; }
};

// ---- Factories ------------------------------------------------------------------------------------------

/// Makes pins of one value type.
class ClassFactory
{
public:
    /// A new pin owned by the caller: an output for direction 1, else an input; per-voice or not.
    virtual IGuiPin* Create(int direction, bool perVoice) = 0;

protected:
    ~ClassFactory() = default;
};

template <class T> class ClassFactoryImp : public ClassFactory
{
public:
    IGuiPin* Create(int direction, bool perVoice) override
    {
        if (perVoice)
        {
            if (direction == 1) return new GuiArrayPin<T, StoragePolicyOutput>();
            return new GuiArrayPin<T, StoragePolicyInput>();
        }
        if (direction == 1) return new GuiPinOut<T>();
        return new GuiPinIn<T>();
    }
};

/// The factory of a data type code: int for 0 and 8, text 1, double 3, bool 4, float 6, blob 10; null
/// for the other codes and for any code outside 0..10.
ClassFactory* GetGuiPinFactory(int datatype);
