/*
 * Keeps one process-wide set of callbacks and forwards document and panel requests to them. An
 * installer merges its callbacks into that set. Each request function then looks up its own slot
 * at call time, so a later install takes effect on the next call. When the slot is empty, or a
 * document or other pointer the call needs is null, the function falls back to a neutral result, a
 * default folder or doing nothing. A scoped installer puts the earlier set back when it ends.
 */
#include "document/ApplicationServices.h"

#include "catalogue/ModuleRegistry.h"
#include "engine/DocumentFiles.h"
#include "platform/afx/CFile.h"
#include "platform/sys/KsResources.h"
#include "platform/sys/WritePath.h"

namespace ks
{
namespace
{
ApplicationServices& current()
{
    // Built on the first call, so code that installs services during static initialisation finds
    // it ready whatever the order of the source files.
    static ApplicationServices services;
    return services;
}

template <class F> void keepOrReplace(F& slot, const F& given)
{
    // An empty function means "not given", so this path can't clear a slot.
    if (given) slot = given;
}
} // namespace

ApplicationServices installApplicationServices(const ApplicationServices& services)
{
    // Copied before the first slot changes, since the caller may need it to undo the install. A
    // member added to the struct needs its own line below, or installing it has no effect.
    ApplicationServices previous = current();
    ApplicationServices& now = current();
    keepOrReplace(now.openSaveFileDialog, services.openSaveFileDialog);
    keepOrReplace(now.patchCopyDialog, services.patchCopyDialog);
    keepOrReplace(now.readFolder, services.readFolder);
    keepOrReplace(now.writeFolder, services.writeFolder);
    keepOrReplace(now.idleCalls, services.idleCalls);
    keepOrReplace(now.hostCalls, services.hostCalls);
    keepOrReplace(now.stopEngine, services.stopEngine);
    keepOrReplace(now.stopEngineBetweenBlocks, services.stopEngineBetweenBlocks);
    keepOrReplace(now.engineRunning, services.engineRunning);
    keepOrReplace(now.restartEngine, services.restartEngine);
    keepOrReplace(now.toggleEngine, services.toggleEngine);
    keepOrReplace(now.aboutText, services.aboutText);
    keepOrReplace(now.snapToGrid, services.snapToGrid);
    keepOrReplace(now.aboutBox, services.aboutBox);
    keepOrReplace(now.assignControllerDialog, services.assignControllerDialog);
    keepOrReplace(now.openFileOrEmbedded, services.openFileOrEmbedded);
    keepOrReplace(now.whereDialogsCanShow, services.whereDialogsCanShow);
    return previous;
}

// Scopes must end in the reverse order of their creation: each one writes back the whole set it
// saw, overwriting whatever was installed since.
ScopedApplicationServices::~ScopedApplicationServices()
{
    // Put back exactly what was there, empty members included.
    current() = previous_;
}

int showOpenSaveFileDialog(bool open, const CString& extension, CString& path)
{
    // The slot is copied, here and in the functions below, so the callable stays alive even if the
    // call itself installs other services.
    const auto dialog = current().openSaveFileDialog;
    return dialog ? dialog(open, extension, path) : 0;
}

void showPatchCopyDialog(CUG_with_patches& module)
{
    if (const auto dialog = current().patchCopyDialog) dialog(module);
}

void requestIdleCalls(CKestruneDocBase* document, CDocOb& object, bool want)
{
    if (!document) return;
    if (const auto calls = current().idleCalls) calls(*document, object, want);
}

intptr_t callVstHost(CKestruneDocBase* document, int32_t opcode, int32_t index, intptr_t value, void* pointer,
                     float opt)
{
    if (!document) return 0;
    const auto calls = current().hostCalls;
    return calls ? calls(*document, opcode, index, value, pointer, opt) : 0;
}

void runWhereDialogsCanShow(CKestruneDocBase* document, std::function<void()> task)
{
    // Calling an empty std::function throws, so an empty task is dropped before either path can
    // run it.
    if (!task) return;
    const auto where = current().whereDialogsCanShow;
    if (document && where)
        where(*document, std::move(task));
    else
        task();
}

CString documentAboutText(CKestruneDocBase* document)
{
    const auto text = current().aboutText;
    return document && text ? text(*document) : CString();
}

bool documentSnapsToGrid(CKestruneDocBase* document)
{
    const auto snap = current().snapToGrid;
    return document && snap ? snap(*document) : false;
}

void showAboutBox(CKestruneDocBase* document, CWnd* owner)
{
    const auto show = current().aboutBox;
    // The about text is empty for a null document, so this test also guards the dereference.
    // Without an aboutText callback the box stays closed even if aboutBox is installed.
    if (show && !documentAboutText(document).IsEmpty()) show(*document, owner);
}

void showAssignControllerDialog(IGuiHost* host, IGuiHostParameter* parameter, CWnd* parent)
{
    const auto show = current().assignControllerDialog;
    if (show && host && parameter) show(*host, *parameter, parent);
}

EngineStop stopEngineOf(CDocOb& object)
{
    const auto stop = current().stopEngine;
    return stop ? stop(object) : EngineStop::none;
}

EngineStop stopEngineBetweenBlocksOf(CDocOb& object)
{
    const auto stop = current().stopEngineBetweenBlocks;
    return stop ? stop(object) : EngineStop::none;
}

bool engineRunningOf(CDocOb& object)
{
    const auto running = current().engineRunning;
    return running ? running(object) : false;
}

void restartEngineOf(CDocOb& object)
{
    if (const auto restart = current().restartEngine) restart(object);
}

void toggleEngineOf(CKestruneDocBase* document)
{
    if (!document) return;
    if (const auto toggle = current().toggleEngine) toggle(*document);
}

std::unique_ptr<CFile> openDocumentFile(CDocOb& object, const CString& name, const CString& defaultExtension)
{
    // An installed opener has the last word: its null goes to the caller, with no second try on
    // disk.
    if (const auto open = current().openFileOrEmbedded) return open(object, name, defaultExtension);
    return OpenFileOrEmbedded(name, defaultExtension, documentReadFolder(), {});
}

CString documentReadFolder()
{
    const auto folder = current().readFolder;
    return folder ? folder() : ModuleRegistry::GetModuleFolder();
}

std::string documentWriteFolder()
{
    const auto folder = current().writeFolder;
    // The default depends on whether a callback is installed, not on its answer: an empty folder
    // from the callback is returned as it is.
    return folder ? folder() : pluginWriteFolder(thisLibraryPath());
}
} // namespace ks
