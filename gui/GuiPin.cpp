/*
 * Connects GUI pins with the objects that react to them and converts pin values to and from text
 * and raw bytes. A pin registers with its owner under an index and keeps a list of delegates; an
 * update walks that list, and a delegate may pass it on to the owner with the pin's index. The
 * GuiPinValue specialisations carry out the conversions for each value type, and GetGuiPinFactory
 * picks the factory that belongs to a datatype number.
 */
#include "gui/GuiPin.h"

#include "platform/afx/Number.h"

#include <cstdlib>
#include <cstring>

void GuiPinUpdateDelegate_C::OnUpdate(int voice)
{
    if (owner_) owner_->OnPinUpdated(pinIndex_, voice);
}

// Each list entry is released once, so a delegate handed to Init or AddUpdateDelegate passes to
// the pin; callers must not release it again.
GuiPin::~GuiPin()
{
    for (IGuiPinUpdateDelegate* d : delegates_)
        d->Release();
}

void GuiPin::Init(HasGuiPins* owner, int pinIndex, IGuiPinUpdateDelegate* delegate)
{
    // Registered as not owned: HasGuiPins will not delete it, which lets a pin be a plain member
    // of its owner.
    if (owner) owner->AddPin(pinIndex, this, false);
    if (delegate) AddUpdateDelegate(delegate);
}

void GuiPin::AddUpdateDelegate(IGuiPinUpdateDelegate* delegate)
{
    // Duplicates are not filtered: a delegate added twice is called twice and released twice.
    if (delegate) delegates_.push_back(delegate);
}

// Delegates may register further delegates while they are called: the walks go by index over the
// delegates present when they began.
void GuiPin::NotifyUpdate()
{
    NotifyVoiceUpdate(0);
}

// Asks the delegates in the order they were added. The first whose OnDisconnect returns true ends
// the walk and is the only one to get OnWalkEnded.
void GuiPin::NotifyUntilHandled()
{
    const size_t count = delegates_.size();
    IGuiPinUpdateDelegate* handler = nullptr;
    for (size_t i = 0; i < count && !handler; ++i)
        if (delegates_[i]->OnDisconnect()) handler = delegates_[i];
    // Last: the handler may free this pin, its delegates among them.
    if (handler) handler->OnWalkEnded();
}

void GuiPin::NotifyVoiceUpdate(int voice)
{
    // The count is fixed first, so a delegate added during the walk hears only the next update.
    // Indexing stays valid even if the vector reallocates, where an iterator would not.
    const size_t count = delegates_.size();
    for (size_t i = 0; i < count; ++i)
        delegates_[i]->OnUpdate(voice);
}

HasGuiPins::~HasGuiPins()
{
    // Pins that are members of a derived class are already destroyed at this point, so the pointer
    // of an entry that is not owned must not be used.
    for (auto& [index, entry] : pins_)
        if (entry.owned) delete entry.pin;
    pins_.clear();
}

void HasGuiPins::AddPin(int pinIndex, IGuiPin* pin, bool owned)
{
    // emplace leaves an existing entry alone: the first pin registered under an index stays.
    pins_.emplace(pinIndex, Entry{pin, owned});
}

IGuiPin* HasGuiPins::GetPin(int pinIndex) const
{
    auto it = pins_.find(pinIndex);
    return it == pins_.end() ? nullptr : it->second.pin;
}

namespace ks
{
namespace
{
template <class T> bool scalarFromRaw(const void* data, int size, T& out)
{
    // The size must match exactly; on failure `out` keeps its value. The bytes are copied because
    // `data` need not be aligned for T.
    if (!data || size != int(sizeof(T))) return false;
    std::memcpy(&out, data, sizeof(T));
    return true;
}
template <class T> std::vector<uint8_t> scalarToRaw(const T& v)
{
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &v, sizeof(T));
    return bytes;
}
} // namespace

int GuiPinValue<int>::FromText(const std::u16string& text)
{
    return parseInt32(std::u16string_view(text), 10);
}
bool GuiPinValue<int>::FromRaw(const void* data, int size, int& out)
{
    return scalarFromRaw(data, size, out);
}
std::vector<uint8_t> GuiPinValue<int>::ToRaw(const int& v)
{
    return scalarToRaw(v);
}

bool GuiPinValue<CString>::FromRaw(const void* data, int size, CString& out)
{
    // Null data is accepted for sizes 0 and 1, which both hold no whole character and give an
    // empty text.
    if (size < 0 || (size > 1 && !data)) return false;
    // Two bytes per UTF-16 unit; an odd last byte is dropped, so 5 bytes give 2 units.
    const int count = size / 2;
    std::u16string text(size_t(count), u'\0');
    if (count > 0) std::memcpy(text.data(), data, size_t(count) * 2);
    out = CString(std::move(text));
    return true;
}
std::vector<uint8_t> GuiPinValue<CString>::ToRaw(const CString& v)
{
    // No terminator is written: a text of three units gives 6 bytes, and FromRaw takes the length
    // from the size alone.
    std::vector<uint8_t> bytes(size_t(v.GetLength()) * 2);
    if (!bytes.empty()) std::memcpy(bytes.data(), v.c_str(), bytes.size());
    return bytes;
}

double GuiPinValue<double>::FromText(const std::u16string& text)
{
    return parseDouble(std::u16string_view(text));
}
bool GuiPinValue<double>::FromRaw(const void* data, int size, double& out)
{
    return scalarFromRaw(data, size, out);
}
std::vector<uint8_t> GuiPinValue<double>::ToRaw(const double& v)
{
    return scalarToRaw(v);
}

bool GuiPinValue<bool>::FromText(const std::u16string& text)
{
    return parseInt32(std::u16string_view(text), 10) != 0;
}
bool GuiPinValue<bool>::FromRaw(const void* data, int size, bool& out)
{
    if (!data || size != 1) return false;
    // Compared instead of copied, since a bool may only hold 0 or 1 while the byte may hold any
    // value.
    out = *static_cast<const uint8_t*>(data) != 0;
    return true;
}
std::vector<uint8_t> GuiPinValue<bool>::ToRaw(const bool& v)
{
    return {uint8_t(v ? 1 : 0)};
}

float GuiPinValue<float>::FromText(const std::u16string& text)
{
    return float(parseDouble(std::u16string_view(text)));
}
bool GuiPinValue<float>::FromRaw(const void* data, int size, float& out)
{
    return scalarFromRaw(data, size, out);
}
std::vector<uint8_t> GuiPinValue<float>::ToRaw(const float& v)
{
    return scalarToRaw(v);
}

bool GuiPinValue<MpBlob>::FromRaw(const void* data, int size, MpBlob& out)
{
    // An empty blob may come with null data; any other size needs a pointer.
    if (size < 0 || (size > 0 && !data)) return false;
    out.SetValue(size, data);
    return true;
}
std::vector<uint8_t> GuiPinValue<MpBlob>::ToRaw(const MpBlob& v)
{
    const uint8_t* b = v.GetData();
    return b ? std::vector<uint8_t>(b, b + v.GetSize()) : std::vector<uint8_t>();
}

void copyRawOut(const std::vector<uint8_t>& bytes, void** data, int* size)
{
    // At least one byte is requested, so an empty value still yields a block and null means that
    // the allocation failed. The caller frees the block with std::free.
    void* block = std::malloc(bytes.empty() ? 1 : bytes.size());
    if (block && !bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    if (data)
        *data = block;
    else
        std::free(block);
    // Reported even when `data` is null and the block was freed. Size 0 stands for an empty value
    // as well as for a failed allocation.
    if (size) *size = block ? int(bytes.size()) : 0;
}
} // namespace ks

// The factories are static and shared, so callers must not delete the result. Datatypes 0 and 8
// both use the int factory; an unlisted number gives null, which callers have to check.
ClassFactory* GetGuiPinFactory(int datatype)
{
    static ClassFactoryImp<int> ints;
    static ClassFactoryImp<CString> texts;
    static ClassFactoryImp<double> doubles;
    static ClassFactoryImp<bool> bools;
    static ClassFactoryImp<float> floats;
    static ClassFactoryImp<MpBlob> blobs;
    switch (datatype)
    {
    case 0:
    case 8:
        return &ints;
    case 1:
        return &texts;
    case 3:
        return &doubles;
    case 4:
        return &bools;
    case 6:
        return &floats;
    case 10:
        return &blobs;
    default:
        return nullptr;
    }
}

// The pins of every value type, compiled and checked here.
template class GuiPinOut<int>;
template class GuiPinOut<CString>;
template class GuiPinOut<double>;
template class GuiPinOut<bool>;
template class GuiPinOut<float>;
template class GuiPinOut<MpBlob>;
// A value type added to these lists still has no factory until GetGuiPinFactory gets a case for
// it.
template class GuiPinIn<int>;
template class GuiPinIn<CString>;
template class GuiPinIn<double>;
template class GuiPinIn<bool>;
template class GuiPinIn<float>;
template class GuiPinIn<MpBlob>;
