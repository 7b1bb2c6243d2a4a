// "System Command2": when a button attached to "Trigger" is let go, the file named by "Filename" is
// opened by the verb "Command" chooses ("" the file's default action, "edit", "open"; "explore" and
// "find" open its folder, "print" prints it with `lp`; "properties" has no form here). The name is
// found like every file a design names; it only ever becomes one argument of the program, started
// without a shell.
// Pins: 0 "Trigger" (bool out), 1 "Command" (list out), 2 "Filename" (text out).

#include "catalogue/ModuleRegistry.h"
#include "document/ApplicationServices.h"
#include "engine/DocumentFiles.h"
#include "engine/Helpers.h"
#include "engine/UPlug.h"
#include "panel/GuiSideModules.h"
#include "platform/sys/ShellExecute.h"

#include <iterator>

IMPLEMENT_SERIAL(ui_system_command, CUG, 1)

namespace
{
const PinDescriptorRecord kSystemCommandPins[] = {
    {u"Trigger", DR_OUT, DT_BOOL, nullptr, nullptr, 0x400, nullptr},
    {u"Command", DR_OUT, DT_ENUM, nullptr, ui_system_command::kVerbs, 0x400, nullptr},
    {u"Filename", DR_OUT, DT_TEXT, nullptr, nullptr, 0x400, nullptr},
};
ks::ModuleRegistration
    systemCommandRegistration({0, "System Command2", 134, 131, &ks::documentFactory<ui_system_command>,
                               nullptr, 0x100, kSystemCommandPins, int32_t(std::size(kSystemCommandPins))});
} // namespace

void ui_system_command::GetPinFeature(int32_t pinId, PinFeatureRecord& record)
{
    if (pinId == 0) record.variable = &trigger_;
    if (pinId == 1) record.variable = &command_;
    if (pinId == 2) record.variable = &filename_;
}

void ui_system_command::OnVariableChanged(generic_feature* feature)
{
    if (feature != &trigger_)
    {
        CUG::OnVariableChanged(feature);
        return;
    }
    if (trigger_.Get()) return; // the press; the release opens
    const CString name = filename_.Get();
    if (name.IsEmpty()) return;
    const CString path = ks::ResolveDocumentFilePath(name, CString(), ks::documentReadFolder());
    const CString verb = EnumValueToText(command_.GetEnumListText(), command_.Get());
    ks::ShellExecute(verb.ToUtf8(), path.ToUtf8());
}
