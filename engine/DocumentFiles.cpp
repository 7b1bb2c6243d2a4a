/*
 * Turns the file names a design stores into open files. For reading, a name is completed with its
 * extension, resolved to a path on disk and opened there, and the embedded files are asked only if
 * that gives no file. For writing, the name goes to the write rules and the open target comes back
 * wrapped in a sink. The rest words what a recorder reports: takes recovered from earlier runs,
 * and a take that could not be written whole.
 */
#include "engine/DocumentFiles.h"

#include "engine/Helpers.h"
#include "platform/sys/Path.h"
#include "platform/sys/WritePath.h"

namespace ks
{
// The base class takes its pointer and size before bytes_ takes over the shared pointer, as bases
// are initialised ahead of members. Moving the shared pointer does not move the vector, so the
// base's pointer stays valid. Null or empty bytes give a null pointer and size 0.
EmbeddedMemFile::EmbeddedMemFile(EmbeddedBytes bytes, const CString& name)
    : CMemFile(bytes && !bytes->empty() ? bytes->data() : nullptr, bytes ? uint32_t(bytes->size()) : 0),
      bytes_(std::move(bytes))
{
    path_ = name;
}

std::string CompleteDocumentFileName(const CString& name, const CString& defaultExtension)
{
    std::string path = localPathFromStored(name.ToUtf8());
    // With default extension "wav", "Kick" becomes "Kick.wav", while "Kick.aif" stays as it is.
    if (GetFileExtension(CString::FromUtf8(path)).IsEmpty() && !defaultExtension.IsEmpty())
    {
        path += '.';
        path += defaultExtension.ToUtf8();
    }
    return path;
}

CString ResolveDocumentFilePath(const CString& name, const CString& defaultExtension, const CString& folder)
{
    std::string path = CompleteDocumentFileName(name, defaultExtension);
    // A relative name always means the plug-in's folder, never the host's working folder (which
    // belongs to the host), whether or not it has an extension.
    if (!isAbsolutePath(path)) path = joinPath(folder.ToUtf8(), path);
    // Designs made on Windows spell names in any letter case.
    if (!pathExists(path))
    {
        std::string found = findPathIgnoringCase(path);
        // When no spelling matches, the path stays as it was asked for.
        if (!found.empty()) path = std::move(found);
    }
    return CString::FromUtf8(path);
}

std::unique_ptr<CFile> OpenFileOrEmbedded(const CString& name, const CString& defaultExtension,
                                          const CString& folder, const EmbeddedFileFinder& findEmbedded)
{
    const CString path = ResolveDocumentFilePath(name, defaultExtension, folder);
    // Only a regular file counts: a folder or a FIFO of that name could never be played, and
    // opening a FIFO would wait for a writer.
    if (isReadableFile(path.ToUtf8()))
    {
        auto file = std::make_unique<CFile>();
        // A file that is there but fails to open falls through to the embedded ones.
        if (file->Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary)) return file;
    }
    if (!findEmbedded) return nullptr;
    // Taken from the resolved path, so the embedded lookup sees the default extension too.
    const CString fileName = FileNameFromPath(path);
    if (fileName.IsEmpty()) return nullptr;
    EmbeddedBytes bytes = findEmbedded(fileName);
    if (!bytes) return nullptr;
    return std::make_unique<EmbeddedMemFile>(std::move(bytes), fileName);
}

WriteFile OpenFileForWriting(const CString& name, const CString& defaultExtension, const CString& writeFolder)
{
    WriteFileTarget target =
        openFileForWriting(name.ToUtf8(), defaultExtension.ToUtf8(), writeFolder.ToUtf8());
    WriteFile file;
    file.path = CString::FromUtf8(target.path);
    // Copied before the check for success, so recovered takes are reported even when the new file
    // is refused.
    for (const std::string& kept : target.recovered)
        file.recovered.push_back(CString::FromUtf8(kept));
    if (target.ok())
    {
        const std::string folder = parentFolder(target.path);
        file.incompletePath = CString::FromUtf8(joinPath(folder, target.incompleteLeaf));
        file.sink = std::make_unique<ReplacingFileSink>(target.fd, target.folderFd, target.tempLeaf,
                                                        target.leaf, target.incompleteLeaf, folder);
    }
    return file;
}

CString RecoveredTakeText(const CString& path, const CString& keptAs)
{
    return u"A take of " + path + u" that an earlier run left unfinished is kept as " + keptAs;
}

void KeepRecoveredTakes(const WriteFile& file, bool (*fit)(const std::string& path),
                        const std::function<void(const CString& text)>& tell)
{
    for (const CString& kept : file.recovered)
    {
        // The header is mended before the take is announced; either callback may be null and is
        // then skipped.
        if (fit) fit(kept.ToUtf8());
        if (tell) tell(RecoveredTakeText(file.path, kept));
    }
}

void TakeWriteError::Prepare(const WriteFile& file)
{
    path_ = file.path;
    incompletePath_ = file.incompletePath;
    Make();
}

bool TakeWriteError::KeptAs(const std::string& keptAs)
{
    const CString kept = CString::FromUtf8(keptAs);
    // Nothing to correct: no other place was given, or the texts already name this one.
    if (kept.IsEmpty() || kept == incompletePath_) return false;
    incompletePath_ = kept;
    Make();
    return true;
}

// Builds both texts from path_ and incompletePath_, so it has to run again whenever either
// changes.
void TakeWriteError::Make()
{
    const CString left = path_ + u" is left as it was";
    kept_ = u"Error writing file : the take stopped short and is kept as " + incompletePath_ + u"; " + left;
    nothing_ = u"Error writing file : nothing of the take could be written; " + left;
}
} // namespace ks
