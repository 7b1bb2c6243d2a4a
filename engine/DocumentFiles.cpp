#include "engine/DocumentFiles.h"

#include "engine/Helpers.h"
#include "platform/sys/Path.h"
#include "platform/sys/WritePath.h"

namespace ks
{
EmbeddedMemFile::EmbeddedMemFile(EmbeddedBytes bytes, const CString& name)
    : CMemFile(bytes && !bytes->empty() ? bytes->data() : nullptr, bytes ? uint32_t(bytes->size()) : 0),
      bytes_(std::move(bytes))
{
    path_ = name;
}

std::string CompleteDocumentFileName(const CString& name, const CString& defaultExtension)
{
    std::string path = localPathFromStored(name.ToUtf8());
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
        if (file->Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary)) return file;
    }
    if (!findEmbedded) return nullptr;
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
    if (target.ok())
        file.sink =
            std::make_unique<ReplacingFileSink>(target.fd, target.folderFd, target.tempLeaf, target.leaf);
    return file;
}
} // namespace ks
