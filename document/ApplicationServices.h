#pragma once
// What document and panel code ask of the application without depending on it: its open and save
// file dialog, the "Patch Copy" dialog, the folders that files a design names are read from and
// written to, idle calls for document objects and calls of the VST host.
//
// The application installs its dialogs when the library loads. Without them the file dialog answers
// "cancelled" and the patch-copy dialog does nothing; without folders of their own, names are read
// from the plug-in library's folder and written to its write folder (ks::pluginWriteFolder). Tests
// install what they need for as long as a ScopedApplicationServices lives. GUI side only.

#include "platform/afx/CString.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CDocOb;
class CFile;
class CKestruneDocBase;
class CWnd;
class CUG_with_patches;
class IGuiHost;
class IGuiHostParameter;

namespace ks
{
/// What stopping an engine came to.
enum class EngineStop
{
    none,    ///< there was no engine (or no application)
    stopped, ///< it was stopped and torn down
    busy,    ///< a block in progress did not end: the engine stays as it was
};

struct ApplicationServices
{
    /// The application's ShowOpenSaveFileDialog: 1 when the user confirmed (`path` then holds the
    /// chosen file, relative to the folder of its file type when inside it), else not 1 (`path`
    /// unchanged).
    std::function<int(bool open, const CString& extension, CString& path)> openSaveFileDialog;
    /// Shows the "Patch Copy" dialog for the module, modally.
    std::function<void(CUG_with_patches& module)> patchCopyDialog;
    /// The folder relative names are read from.
    std::function<CString()> readFolder;
    /// The folder relative names are written to; empty when there is none.
    std::function<std::string()> writeFolder;
    /// Puts `object` on (want) or takes it off the idle list of the application of `document`.
    std::function<void(CKestruneDocBase& document, CDocOb& object, bool want)> idleCalls;
    /// The VST host's callback of the plug-in that holds `document`, with the five values given.
    std::function<intptr_t(CKestruneDocBase& document, int32_t opcode, int32_t index, intptr_t value,
                           void* pointer, float opt)>
        hostCalls;
    /// Stops the engine of the object's application, waiting a bounded time for a block in progress
    /// (busy when it does not end: the user is told, the engine stays).
    std::function<EngineStop(CDocOb& object)> stopEngine;
    /// Stops the engine of the object's application when no block is in progress now; busy (nothing
    /// said, nothing changed) while one is. No waiting.
    std::function<EngineStop(CDocOb& object)> stopEngineBetweenBlocks;
    /// True while the engine of the object's application runs.
    std::function<bool(CDocOb& object)> engineRunning;
    /// Starts the engine of the object's application again.
    std::function<void(CDocOb& object)> restartEngine;
    /// Starts the engine of the document's application when it is stopped, else stops it (space bar).
    std::function<void(CKestruneDocBase& document)> toggleEngine;
    /// The document's about text.
    std::function<CString(CKestruneDocBase& document)> aboutText;
    /// The document's snap option (panels then lay their objects on a grid of 8).
    std::function<bool(CKestruneDocBase& document)> snapToGrid;
    /// Shows the document's about box over `owner` (may be null) without waiting for it.
    std::function<void(CKestruneDocBase& document, CWnd* owner)> aboutBox;
    /// Shows "Assign Controller" for a parameter of `host`, modally, over `parent` (may be null).
    std::function<void(IGuiHost& host, IGuiHostParameter& parameter, CWnd* parent)> assignControllerDialog;
    /// Opens a file that `object`'s design names, for reading: from disk, else embedded in the design;
    /// null when neither exists.
    std::function<std::unique_ptr<CFile>(CDocOb& object, const CString& name,
                                         const CString& defaultExtension)>
        openFileOrEmbedded;
    /// Runs `task` for the document where a dialog it opens may show: now, or when the calling thread is
    /// in a call its plug-in's host made (which never waits on the user), on the GUI side's next tick.
    std::function<void(CKestruneDocBase& document, std::function<void()> task)> whereDialogsCanShow;
};

/// Installs services: the members given replace those in force, the empty ones keep them. Returns
/// what was in force before.
ApplicationServices installApplicationServices(const ApplicationServices& services);

/// The application's file dialog (0 when none is installed).
int showOpenSaveFileDialog(bool open, const CString& extension, CString& path);
/// The application's "Patch Copy" dialog (nothing when none is installed).
void showPatchCopyDialog(CUG_with_patches& module);
/// Idle calls for `object` from the application of `document` (nothing without an application).
void requestIdleCalls(CKestruneDocBase* document, CDocOb& object, bool want);
/// A call of the VST host on behalf of an object of `document`; 0 without a plug-in to ask.
intptr_t callVstHost(CKestruneDocBase* document, int32_t opcode, int32_t index, intptr_t value, void* pointer,
                     float opt);
/// The application's whereDialogsCanShow for `document`; `task` runs now without one or without a
/// document.
void runWhereDialogsCanShow(CKestruneDocBase* document, std::function<void()> task);
/// A file `object`'s design names, opened for reading by the application (disk, else embedded); without
/// an application, from disk in documentReadFolder. Null when it does not open.
std::unique_ptr<CFile> openDocumentFile(CDocOb& object, const CString& name, const CString& defaultExtension);
/// The folder relative names are read from (the plug-in library's folder by default).
CString documentReadFolder();
/// The folder relative names are written to (ks::pluginWriteFolder by default).
std::string documentWriteFolder();

/// The document's about text; empty without a document or an application to ask.
CString documentAboutText(CKestruneDocBase* document);
/// The document's snap option; off without a document or an application to ask.
bool documentSnapsToGrid(CKestruneDocBase* document);
/// The document's about box over `owner`; nothing when its about text is empty or nobody shows it.
void showAboutBox(CKestruneDocBase* document, CWnd* owner);
/// "Assign Controller" for the parameter; nothing without one of the two or nobody to show it.
void showAssignControllerDialog(IGuiHost* host, IGuiHostParameter* parameter, CWnd* parent);

/// Stops the object's engine (ApplicationServices::stopEngine); none without an application.
EngineStop stopEngineOf(CDocOb& object);
/// Stops the object's engine if no block is in progress (ApplicationServices::stopEngineBetweenBlocks).
EngineStop stopEngineBetweenBlocksOf(CDocOb& object);
void restartEngineOf(CDocOb& object);
/// True while the object's engine runs; false without an application.
bool engineRunningOf(CDocOb& object);
/// Starts or stops the engine of the document's application; nothing without a document or an application.
void toggleEngineOf(CKestruneDocBase* document);

/// Installs services while it lives, then puts back what was in force (tests).
class ScopedApplicationServices
{
public:
    explicit ScopedApplicationServices(const ApplicationServices& services)
        : previous_(installApplicationServices(services))
    {
    }
    ~ScopedApplicationServices();
    ScopedApplicationServices(const ScopedApplicationServices&) = delete;
    ScopedApplicationServices& operator=(const ScopedApplicationServices&) = delete;

private:
    ApplicationServices previous_;
};
} // namespace ks
