/*
 * Gives pins their storage, connections and signal state. A pin is built from a description or
 * copied for a clone, CreateStorage then gives it a place for its value, and a connector enters
 * itself in the lists of both its ends. An audio output's storage is a sample block while an audio
 * input's is a cell pointing to one, so code reading samples has to look at the direction first.
 * Default texts are written into the source that feeds a pin, which is then flagged as changed.
 */
#include "engine/UPlug.h"

#include "engine/KsAudioMaster.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

USampBlock::USampBlock(int sampleCount) : size_(sampleCount > 0 ? sampleCount : 0)
{
    // The 8 extra floats are zeroed here and then left alone: SetAll and SetRange stop at size_.
    const size_t count = size_t(size_) + 8;
    samples_ = static_cast<float*>(::operator new(count * sizeof(float), std::align_val_t(16)));
    std::fill(samples_, samples_ + count, 0.0f);
}

USampBlock::~USampBlock()
{
    ::operator delete(samples_, std::align_val_t(16));
}

void USampBlock::SetAll(float value)
{
    std::fill(samples_, samples_ + size_, value);
}

void USampBlock::SetRange(int offset, int count, float value)
{
    if (offset < 0 || count <= 0 || offset >= size_)
        return;
    // Clips a range that runs past the end: offset 60 and count 10 in a block of 64 fill 4
    // samples.
    count = std::min(count, size_ - offset);
    std::fill(samples_ + offset, samples_ + offset + count, value);
}

void USampBlock::Add(const USampBlock& other)
{
    const int n = std::min(size_, other.size_);
    const float* in = other.samples_;
    for (int i = 0; i < n; ++i)
        samples_[i] += in[i];
}

connector::connector(UPlug* from, UPlug* to) : from(from), to(to)
{
    from->connectors.push_back(this);
    to->connectors.push_back(this);
}

connector::~connector()
{
    auto unlink = [this](UPlug* p) {
        auto it = std::find(p->connectors.begin(), p->connectors.end(), this);
        if (it != p->connectors.end())
            p->connectors.erase(it);
    };
    // A plug wired to itself (a loop through a container's IO plugs, refused later as feedback)
    // lists the connector twice: both entries go.
    unlink(from);
    unlink(to);
}

UPlug::UPlug(ug_base* owner, const InterfaceObject& d)
    : owner(owner), storage(d.GetVariable()), bufferMember(static_cast<float**>(d.GetDataPointer())),
      direction(d.GetDirection()), datatype(d.GetDatatype()), pinId(d.GetId())
{
    const uint32_t f = d.GetFlags();
    if (d.IsFlag200Clear())
        flags |= PF_SPREADS_POLYPHONY;
    if (f & PinFlags::SumsSources)
        flags |= PF_ADDER;
    if (f & (PinFlags::DualGuiDsp | PinFlags::ParameterPin))
        flags |= PF_PARAMETER;
    if (f & PinFlags::HostConnect)
        flags |= PF_HOST_CONTROL;
    if (f & PinFlags::DualGuiDsp)
        direction = direction == DR_IN ? DR_OUT : DR_IN;
}

UPlug::UPlug(ug_base* owner, int32_t direction, int32_t datatype)
    : owner(owner), direction(direction), datatype(datatype)
{
}

// The ownership bit is dropped because the value belongs to the other plug: with it, two plugs
// would delete one object. A pending change is not inherited either.
UPlug::UPlug(ug_base* owner, const UPlug& other)
    : owner(owner), direction(other.direction), datatype(other.datatype), flags(other.flags & ~uint32_t(PF_OWNS_STORAGE | PF_VALUE_CHANGED)),
      pinId(other.pinId)
{
}

UPlug::~UPlug()
{
    // Each connector's destructor takes it out of this list, so the loop works on what is left
    // instead of iterating over a vector that shrinks under it.
    while (!connectors.empty())
        delete connectors.back();
    FreeStorage();
}

void UPlug::FreeStorage()
{
    // Storage bound by the description or lying in cell_ is not deleted here. The types below must
    // match those CreateStorage allocates with new, since the void pointer no longer tells the
    // type.
    if ((flags & PF_OWNS_STORAGE) == 0)
        return;
    switch (datatype)
    {
    case DT_FSAMPLE:
        delete static_cast<USampBlock*>(storage);
        break;
    case DT_TEXT:
        delete static_cast<CString*>(storage);
        break;
    case DT_MIDI:
        delete static_cast<midi_output*>(storage);
        break;
    case DT_DOUBLE:
        delete static_cast<double*>(storage);
        break;
    case DT_BLOB:
        delete static_cast<PlugBlob*>(storage);
        break;
    default:
        break;
    }
    storage = nullptr;
    flags &= ~uint32_t(PF_OWNS_STORAGE);
}

void UPlug::CreateStorage()
{
    // Audio does not keep a location bound by the description: an output gets a block of its own
    // and an input its cell. Other types keep what is bound.
    if (datatype == DT_FSAMPLE)
    {
        if (direction == DR_OUT)
        {
            if (flags & PF_OWNS_STORAGE)
                return;
            // Without a master the block has 0 samples, and a later call returns early without
            // enlarging it, so the owner's master has to be set before this runs.
            const int size = owner && owner->GetMaster() ? owner->GetMaster()->SubBlockSize() : 0;
            storage = new USampBlock(size);
            flags |= PF_OWNS_STORAGE;
        }
        else
        {
            storage = &cell_.p;
        }
        return;
    }
    if (storage)
        return;
    switch (datatype)
    {
    case DT_ENUM:
        storage = &cell_.e;
        break;
    case DT_BOOL:
        storage = &cell_.b;
        break;
    case DT_FLOAT:
        storage = &cell_.f;
        break;
    case DT_INT:
        storage = &cell_.i;
        break;
    case DT_TEXT:
        storage = new CString;
        flags |= PF_OWNS_STORAGE;
        break;
    case DT_MIDI:
        storage = new midi_output;
        flags |= PF_OWNS_STORAGE;
        break;
    case DT_DOUBLE:
        storage = new double(0.0);
        flags |= PF_OWNS_STORAGE;
        break;
    case DT_BLOB:
        storage = new PlugBlob;
        flags |= PF_OWNS_STORAGE;
        break;
    default:
        break;
    }
}

bool UPlug::HasRealSource() const
{
    if (connectors.empty())
        return false;
    if (direction == DR_OUT)
        return true;
    const ug_base* source = connectors.front()->from->owner;
    return source && (source->flags & UGF_IO_MOD) == 0;
}

USampBlock* UPlug::GetSampleBlock() const
{
    if (datatype != DT_FSAMPLE || !storage)
        return nullptr;
    if (direction == DR_OUT)
        return static_cast<USampBlock*>(storage);
    // An input stores a pointer to its source's block, so it takes one more dereference than an
    // output.
    return *static_cast<USampBlock* const*>(storage);
}

float* UPlug::GetSamplePtr() const
{
    USampBlock* b = GetSampleBlock();
    return b ? b->GetBlock() : nullptr;
}

float UPlug::GetValueAtPosition() const
{
    const float* s = GetSamplePtr();
    return s ? s[owner->GetBlockPosition()] : 0.0f;
}

void UPlug::tellConnected(ks::SampleTime time, state_type newState)
{
    // ST_STOP is announced by the same event as ST_STATIC; only ST_RUN is sent as a start.
    const int32_t type = newState == ST_RUN ? UET_EVENT_STREAMING_START : UET_EVENT_STREAMING_STOP;
    for (connector* c : connectors)
    {
        UPlug* dest = c->to;
        ug_base* m = dest->owner;
        if (m->flags & UGF_SUSPENDED)
            m->DropDuplicatePinEvents(dest->index);
        m->AddEvent(m->MakeSmallEvent(time, type, dest->index), true);
    }
}

namespace
{
// Locale-independent number parsing; what does not parse gives 0.
double parseDouble(const CString& text)
{
    std::string s = text.ToUtf8();
    size_t start = s.find_first_not_of(" \t");
    if (start == std::string::npos)
        return 0.0;
    // from_chars accepts neither leading blanks nor a plus sign, so both are stepped over by hand.
    // What follows the number is ignored: " +2.5x" gives 2.5.
    const char* first = s.data() + start;
    if (*first == '+')
        ++first;
    double v = 0.0;
    std::from_chars(first, s.data() + s.size(), v);
    return v;
}

int32_t parseInt(const CString& text)
{
    std::string s = text.ToUtf8();
    size_t start = s.find_first_not_of(" \t");
    if (start == std::string::npos)
        return 0;
    const char* first = s.data() + start;
    if (*first == '+')
        ++first;
    long long v = 0;
    auto r = std::from_chars(first, s.data() + s.size(), v);
    // On this error from_chars leaves v at 0, so the limit is picked by the sign. A number that
    // fits 64 bits but not 32 is caught by the clamp instead: 3000000000 becomes 2147483647.
    if (r.ec == std::errc::result_out_of_range)
        v = (*first == '-') ? INT32_MIN : INT32_MAX;
    v = std::clamp<long long>(v, INT32_MIN, INT32_MAX);
    return int32_t(v);
}
} // namespace

void UPlug::SetValueFromText(const CString& text)
{
    if (datatype == DT_FSAMPLE)
    {
        // Text for audio is in units ten times the sample value: "5" fills the block with 0.5.
        if (USampBlock* b = GetSampleBlock())
            b->SetAll(float(parseDouble(text) / 10.0));
        return;
    }
    if (!storage)
        return;
    switch (datatype)
    {
    case DT_ENUM:
        *static_cast<int16_t*>(storage) = int16_t(parseInt(text));
        break;
    case DT_INT:
        *static_cast<int32_t*>(storage) = parseInt(text);
        break;
    case DT_BOOL:
        *static_cast<bool*>(storage) = parseInt(text) != 0;
        break;
    case DT_DOUBLE:
        *static_cast<double*>(storage) = parseDouble(text);
        break;
    case DT_FLOAT:
        *static_cast<float*>(storage) = float(parseDouble(text));
        break;
    case DT_TEXT:
        *static_cast<CString*>(storage) = text;
        break;
    default:
        break;
    }
}

// An audio output fills its own block, and an input whose twin has a proxy hands the text on to
// it. Other inputs write into the source that feeds them, which is made on the spot when nothing
// is connected.
void UPlug::SetDefaultFromText(const CString& text)
{
    if (datatype == DT_MIDI || (flags & PF_HOST_CONTROL))
        return;
    UPlug* taker = nullptr;
    if (direction == DR_OUT)
    {
        if (datatype != DT_FSAMPLE)
            return;
        if (USampBlock* b = GetSampleBlock())
            b->SetAll(float(parseDouble(text) * 0.1));
        taker = this;
    }
    else
    {
        if (twin && twin->proxy)
        {
            twin->proxy->SetDefaultFromText(text);
            return;
        }
        if (connectors.empty())
        {
            // A hidden source on the container's IO module carries the default. Parameter pins take
            // theirs from the patch-parameter setter, which comes with the patch memory.
            ug_container* c = owner->GetContainer();
            if (!c || (flags & PF_PARAMETER))
                return;
            ug_base* io = c->GetIoModule();
            auto* hidden = new UPlug(io, DR_OUT, datatype);
            io->AddPlug(hidden);
            // Storage comes first, since SetValueFromText writes nothing into a plug that has
            // none.
            hidden->CreateStorage();
            hidden->SetValueFromText(text);
            owner->ConnectPlugs(hidden, this);
            hidden->flags |= PF_VALUE_CHANGED; // sent when the IO module opens
            if (twin)
                twin->proxy = hidden;
            return;
        }
        taker = connectors.front()->from;
        // The value goes into the source itself, so other inputs fed by the same output share it.
        taker->SetValueFromText(text);
    }
    taker->flags |= PF_VALUE_CHANGED;
    taker->owner->PostNotify(1, 0);
}

void UPlug::MarkDestination()
{
    flags |= PF_POLY_DESTINATION;
    owner->MarkDownstream();
}

void UPlug::MarkSourceOwner()
{
    owner->MarkUpstream();
}
