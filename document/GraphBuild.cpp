// Turning a loaded design into the engine's module graph: every module that takes part makes its
// DSP module, containers place them (a container that may be flattened hands its modules to the
// enclosing engine container), and every wire becomes a connection, made once from its source side.
// Runs on the thread that starts the engine, before the engine runs the graph.

#include "catalogue/Module_Info.h"
#include "document/CContainer.h"
#include "document/CLine2.h"
#include "document/CPlug4.h"
#include "document/CUG.h"
#include "document/IPlug.h"
#include "engine/UPlug.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"

#include <charconv>

namespace
{
// A value text read as a base-10 integer (leading spaces and a sign allowed; 0 when none).
int32_t parseInteger(const CString& text)
{
    const std::string utf8 = text.ToUtf8();
    const char* p = utf8.c_str();
    const char* end = p + utf8.size();
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p < end && *p == '+')
        ++p;
    int32_t value = 0;
    std::from_chars(p, end, value);
    return value;
}
} // namespace

void CUG::BuildDspObject(ug_container* target, ug_container* owner)
{
    ug_base* dsp = CreateDspObject();
    if (!dsp)
        return;
    target->AddUg(dsp);
    const int32_t moduleFlags = moduleInfo_ ? moduleInfo_->GetFlags() : 0;
    if (moduleFlags & ModuleFlags::IoModule)
    {
        for (IPlug* p : plugs_)
        {
            auto* io = dynamic_cast<CPlugIO4*>(p);
            if (!io || io->IsGuiPin() || !io->GetTwin())
                continue;
            UPlug* mine = GetDspPlug(io);
            UPlug* other = io->GetTwin()->GetDspPlug();
            if (!mine || !other)
                continue;
            other->twin = mine;
            mine->twin = other;
        }
    }
    if (moduleFlags & ModuleFlags::PolyphonicSource)
    {
        if (IPlug* reserve = GetPlugByName(CString(u"Polyphony Reserve")))
            target->SetPolyphonyReserve(parseInteger(reserve->GetValueText()));
        if (IPlug* polyphony = GetPlugByName(CString(u"Polyphony")))
            target->SetPolyphony(int16_t(parseInteger(polyphony->GetValueText())));
    }
    dsp->patchOwner = owner;
    // Pin values are applied by the container once its wires are connected (BuildChildren).
}

ug_base* CContainer::CreateDspObject()
{
    ug_base* dsp = CUG::CreateDspObject();
    auto* own = dynamic_cast<ug_container*>(dsp);
    if (!own)
        return dsp;
    BuildChildren(own, own);
    return dsp;
}

void CContainer::BuildChildren(ug_container* target, ug_container* owner)
{
    auto* own = dynamic_cast<ug_container*>(dspObject_);
    if (HasPatchManager() && own)
    {
        owner = own;
        own->patchOwner = own;
    }

    for (POSITION pos = GetFirstModulePosition(); pos;)
    {
        CUG* m = GetNextModule(pos);
        if (auto* child = dynamic_cast<CContainer*>(m))
        {
            ug_base* dsp = child->CUG::CreateDspObject();
            auto* childOwn = dynamic_cast<ug_container*>(dsp);
            if (!dsp)
                continue; // excluded: nothing inside takes part
            target->AddUg(dsp);
            dsp->patchOwner = owner;
            ug_container* childTarget = (child->CanFlatten() || !childOwn) ? target : childOwn;
            child->BuildChildren(childTarget, owner);
        }
        else
        {
            m->BuildDspObject(target, owner);
        }
    }

    // Wires, each once from its source side; GUI wires make no DSP connection.
    for (POSITION pos = GetFirstModulePosition(); pos;)
    {
        CUG* m = GetNextModule(pos);
        if (!m->GetDspObject())
            continue;
        for (IPlug* p : m->GetPlugs())
        {
            if (p->GetDirection() != 1 || p->IsGuiPin())
                continue;
            CLineList& lines = p->GetLines();
            for (POSITION lp = lines.GetHeadPosition(); lp;)
            {
                CLine2* line = lines.GetNext(lp);
                IPlug* to = line ? line->GetOtherEnd(p) : nullptr;
                if (!to || to == p || !to->GetOwner() || !to->GetOwner()->GetDspObject() || to->IsUnroutedIoPlug())
                    continue;
                UPlug* source = m->GetDspPlug(p);
                UPlug* destination = to->GetOwner()->GetDspPlug(to);
                if (source && destination)
                    to->GetOwner()->GetDspObject()->ConnectPlugs(source, destination);
            }
        }
    }

    // Pin values last: an unconnected input takes its value through a hidden source on the IO
    // module, which would stand in the way of a wire connected after it.
    for (POSITION pos = GetFirstModulePosition(); pos;)
    {
        CUG* m = GetNextModule(pos);
        if (ug_base* dsp = m->GetDspObject())
            dsp->ApplyDocumentPinDefaults();
    }
}

void CContainer::ResetDspVoices()
{
    auto* root = dynamic_cast<ug_container*>(dspObject_);
    if (!root)
        return;
    root->BypassIoPlugs();
    root->SortModules();
    root->CreateVoices();
}
