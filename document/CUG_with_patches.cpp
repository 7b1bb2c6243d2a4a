/*
 * Loads and saves a module's programs and banks, driven by menu commands or numbered patch
 * commands. Both routes end in LoadPatchFile or SavePatchFile, which use either the chunk form
 * handled here or the subclass's native functions. In the chunk form, OpenPatchFile settles the
 * path and opens the file, the bytes are checked or built in memory, and SetChunk or GetChunk
 * exchanges the state with the subclass. Loading checks everything before it changes the module,
 * and saving has the complete file image ready before it opens a target.
 */
#include "document/CUG_with_patches.h"

#include "document/ApplicationServices.h"
#include "document/PanelBuilding.h"
#include "engine/DocumentFiles.h"
#include "engine/Helpers.h"
#include "platform/afx/CFile.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/Path.h"
#include "platform/sys/WritePath.h"

#include <algorithm>
#include <climits>

IMPLEMENT_SERIAL(CUG_with_patches, CUG, 1)

namespace
{
const char16_t* extensionOf(bool program)
{
    return program ? u"fxp" : u"fxb";
}

void couldNotOpen(const CString& what)
{
    AfxMessageBox(CString(u"Couldn't open file: ") + what, MB_ICONEXCLAMATION);
}

void couldNotRead(const CString& path, const char16_t* why)
{
    AfxMessageBox(CString(u"Couldn't read file: ") + path + u" (" + why + u")", MB_ICONEXCLAMATION);
}

void notCompatible(uint32_t id)
{
    AfxMessageBox(CString(u"This file not compatible - ") + FourCharCodeToText(int32_t(id)));
}

// The whole file, up to the largest file a chunk size can describe.
std::vector<uint8_t> readWhole(CFile& file)
{
    // The cap keeps the buffer size within uint32_t for the Read call, even when the file is far
    // larger.
    const uint64_t limit = uint64_t(ks::fx::kBankChunkOffset) + uint64_t(INT32_MAX);
    std::vector<uint8_t> bytes(size_t(std::min(file.GetLength(), limit)));
    // Shrinks the buffer to what was really read, so the later length checks see a short read as a
    // short file.
    bytes.resize(file.Read(bytes.data(), uint32_t(bytes.size())));
    return bytes;
}
} // namespace

CUG_with_patches::~CUG_with_patches() = default;

void CUG_with_patches::CreatePanelControls(void* parent, void* pinMap)
{
    if (ks::IPanelBuilder* builder = ks::panelBuilder()) builder->CreatePatchSelector(*this, parent, pinMap);
}

void CUG_with_patches::OnMenuCommand(int32_t n, int32_t command)
{
    switch (command)
    {
    case kMenuLoadBank:
        LoadPatchFile(false, CString());
        break;
    case kMenuSaveBank:
        SavePatchFile(false, CString());
        break;
    case kMenuLoadProgram:
        LoadPatchFile(true, CString());
        break;
    case kMenuSaveProgram:
        SavePatchFile(true, CString());
        break;
    default:
        // The range holds 128 programs, numbered from 0: command 34930 selects program 2.
        if (command >= kMenuFirstProgram && command <= kMenuLastProgram)
            SetProgram(command - kMenuFirstProgram);
        else
            CUG::OnMenuCommand(n, command);
        break;
    }
}

void CUG_with_patches::DoPatchCommand(int32_t n)
{
    switch (n)
    {
    case 1:
        ks::showPatchCopyDialog(*this);
        break;
    case 2:
        LoadPatchFile(true, CString());
        break;
    case 3:
    case 5:
    {
        // Command 3 saves one program and command 5 the bank; they differ only in this flag, which
        // picks the proposed name and the extension.
        const bool program = n == 3;
        // Design texts only propose a file name: they never pick the folder.
        CString path = ks::SafeFileName(program ? GetTitle() + u" - " + GetCurrentProgramName() : GetTitle());
        // The dialog is shown here, not in OpenPatchFile, so that it can start from the proposed
        // name. The chosen path is then passed on, and a path that isn't empty is not asked for
        // again.
        if (ks::showOpenSaveFileDialog(false, extensionOf(program), path) == 1) SavePatchFile(program, path);
        break;
    }
    case 4:
        LoadPatchFile(false, CString());
        break;
    default:
        break;
    }
}

void CUG_with_patches::RunPatchCommand(int32_t n)
{
    // The call may run after the module is destroyed, so the lambda holds a weak reference to the
    // life token and tests it before touching `this`. A strong reference would keep the token
    // alive and make the test useless.
    ks::runWhereDialogsCanShow(GetDocument(),
                               [this, n, alive = std::weak_ptr<const bool>(life_.alive)]
                               {
                                   if (!alive.expired()) DoPatchCommand(n);
                               });
}

void CUG_with_patches::LoadPatchFile(bool program, const CString& path)
{
    if (UsesOwnPatchFiles())
        loadChunkFile(program, path);
    else
        LoadFileNative(program, path);
    OnPatchesChanged();
}

void CUG_with_patches::loadChunkFile(bool program, const CString& path)
{
    // An empty path makes OpenPatchFile show the dialog, so the name used in messages is taken
    // from the opened file and not from `path`.
    std::unique_ptr<CFile> file = OpenPatchFile(extensionOf(program), true, path);
    if (!file) return;
    const CString name = file->GetFilePath();
    const std::vector<uint8_t> bytes = readWhole(*file);
    file->Close();
    LoadPatchBytes(program, bytes.data(), bytes.size(), name);
}

bool CUG_with_patches::LoadPatchBytes(bool program, const uint8_t* data, size_t size, const CString& fileName)
{
    // Every check comes before the first change: a refused file leaves the module as it was.
    ks::FxChunkFile fx;
    // The head is used even when the result is a failure: the messages below show its id.
    const ks::FxReadResult result = ks::readFxChunkFile(data, size, program, fx);
    const uint32_t own = uint32_t(GetUniqueId());
    const uint32_t anyPlugin = uint32_t(MakeFourCharCode("KSrn"));
    // The order picks the most useful message. The id is compared before a short chunk is
    // reported, so a truncated file of another plug-in is called incompatible, not short. The id
    // test passes when the file carries this module's id or one of the two general ids, or when
    // the module's own id is the general "KSrn".
    if (result == ks::FxReadResult::shortHead)
        couldNotRead(fileName, u"the file is shorter than its header");
    else if (result == ks::FxReadResult::wrongMagic)
        notCompatible(fx.head.fxId);
    else if (fx.head.fxId != own && fx.head.fxId != 0x20202020 && fx.head.fxId != anyPlugin &&
             own != anyPlugin)
        notCompatible(fx.head.fxId);
    else if (result == ks::FxReadResult::shortChunk)
        couldNotRead(fileName, u"the file is shorter than the chunk it announces");
    else
    {
        // Only a program file sets a name; for a bank, the chunk alone is handed over.
        if (program) SetCurrentProgramName(CString::FromUtf8OrCp1252(fx.name));
        SetChunk(fx.chunk, int32_t(fx.chunkSize), program);
        return true;
    }
    return false;
}

void CUG_with_patches::SavePatchFile(bool program, const CString& path)
{
    if (!UsesOwnPatchFiles())
    {
        SaveFileNative(program, path);
        return;
    }
    // The chunk comes first, and is copied: the file dialog may run a loop in which the host asks
    // for a chunk again, and a module that gives none must not cost the user an old file.
    const uint8_t* data = nullptr;
    // `data` points into a buffer that the next GetChunk may replace, so it is used up by
    // writeFxChunkFile before any dialog opens.
    const int32_t size = GetChunk(&data, program);
    if (size <= 0 || !data)
    {
        AfxMessageBox(CString(u"Save Disabled by plugin"));
        return;
    }
    ks::FxHead head = InitFxHeader(program ? ks::fx::kProgramChunk : ks::fx::kBankChunk);
    // InitFxHeader sets a count of 1, which suits a single program; a bank records how many
    // programs the module has.
    if (!program) head.count = uint32_t(GetProgramCount());
    const std::vector<uint8_t> bytes =
        ks::writeFxChunkFile(head, program ? ks::ProgramNameForFile(GetCurrentProgramName()) : std::string(),
                             data, uint32_t(size), program);

    std::unique_ptr<CFile> file = OpenPatchFile(extensionOf(program), false, path);
    if (!file) return;
    // The cast holds because OpenPatchFile returns only a CReplacingFile when `forReading` is
    // false.
    auto& out = static_cast<CReplacingFile&>(*file);
    const CString target = out.GetFilePath();
    // Commit runs only after a successful Write, so an incomplete image is never put in place of
    // the old file.
    if (!out.Write(bytes.data(), uint32_t(bytes.size())) || !out.Commit())
    {
        const CFileException error(CFileException::genericException, out.GetLastOsError(), target);
        AfxMessageBox(CString(u"Couldn't write file: ") + error.Describe(), MB_ICONEXCLAMATION);
    }
}

std::unique_ptr<CFile> CUG_with_patches::OpenPatchFile(const CString& extension, bool forReading,
                                                       const CString& path)
{
    CString chosen = path;
    // The dialog runs only for an empty path and writes its choice into `chosen`; any result but 1
    // returns null without a message, since the user cancelled.
    if (chosen.IsEmpty() && ks::showOpenSaveFileDialog(forReading, extension, chosen) != 1) return nullptr;

    CFileException error;
    if (forReading)
    {
        // A path that doesn't exist still goes on to Open, which fills `error` with the reason
        // shown at the end.
        const CString full = ks::ResolveDocumentFilePath(chosen, extension, ks::documentReadFolder());
        const std::string narrow = full.ToUtf8();
        auto file = std::make_unique<CFile>();
        // Only a regular file is opened: opening a FIFO would wait for a writer.
        if (ks::pathExists(narrow) && !ks::isReadableFile(narrow))
            error = CFileException(CFileException::invalidFile, 0, full);
        else if (file->Open(full, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary, &error))
            return file;
    }
    else
    {
        std::string target = ks::CompleteDocumentFileName(chosen, extension);
        // A relative name is placed in the write folder by its rules; a path the user picked
        // stands as picked.
        if (!ks::isAbsolutePath(target))
        {
            // A refused name has its own reason text, so it is reported here and does not reach
            // the general message below.
            const ks::WritePath place = ks::ResolveWritePath(target, ks::documentWriteFolder());
            if (!place.ok())
            {
                couldNotOpen(CString::FromUtf8(target + ": " + place.refusal));
                return nullptr;
            }
            target = place.path;
        }
        auto file = std::make_unique<CReplacingFile>();
        if (file->Open(CString::FromUtf8(target), CFile::modeCreate | CFile::modeWrite, &error)) return file;
    }
    couldNotOpen(error.Describe());
    return nullptr;
}

CString CUG_with_patches::GetPatchNamesList()
{
    CString list;
    // Each name is followed by a comma, the last one and empty ones included: programs "A", "" and
    // "B" give "A,,B,".
    const int32_t count = GetProgramCount();
    for (int32_t n = 0; n < count; ++n)
        list += GetProgramName(n) + u",";
    return list;
}

ks::FxHead CUG_with_patches::InitFxHeader(uint32_t fileMagic)
{
    ks::FxHead head;
    head.fxMagic = fileMagic;
    head.version = 1;
    head.fxId = uint32_t(GetUniqueId());
    head.fxVersion = uint32_t(GetVersion());
    head.count = 1;
    return head;
}

namespace ks
{
// Characters are replaced one for one, so the length stays the same: "Lead/Bass" becomes
// "Lead_Bass". Surrogate pairs lie outside the tested ranges and pass through whole.
CString SafeFileName(const CString& text)
{
    CString name = text;
    for (int i = 0; i < name.GetLength(); ++i)
    {
        const char16_t c = name[i];
        if (c == u'/' || c == u'\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F)) name.SetAt(i, u'_');
    }
    // These two names mean directories, and the loop above leaves them untouched because a dot is
    // a legal character.
    if (name == u"." || name == u"..") return CString(u"_");
    return name;
}

std::string ProgramNameForFile(const CString& name)
{
    // Room for 20 bytes and a terminator. A name of 19 ASCII letters followed by "é" needs 21
    // bytes in UTF-8, so it is cut to the 19 letters and not through the middle of the last
    // character.
    char field[21];
    const int n = copyUtf8ToBuffer(name.ToUtf8(), field, int(sizeof field));
    return std::string(field, size_t(n));
}
} // namespace ks
