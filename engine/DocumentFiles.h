#pragma once
// The one opener of the files a design names (samples, MIDI files, SoundFonts, module libraries,
// skins): every module, panel and module-library host reads such a file through it, by way of the
// engine host (EngineHost::openFile) or the application (CKestruneAppBase::OpenFileOrEmbedded), so
// that one set of rules holds everywhere and tests run the same rules over a scratch folder.
//
// The rules, in order:
//   - '\' and '/' both separate; a stored Windows path with a drive letter ("C:\Samples\Kick.wav")
//     is reduced to its last component;
//   - a name without extension gets "." and the default extension (none when that is empty);
//   - an absolute path ('/' first) is taken as it is; any other name is taken in the given folder
//     (the plug-in's folder);
//   - a path that does not exist as given is looked up again ignoring letter case, component by
//     component;
//   - a regular file found there is opened for reading; else the design's embedded file whose name
//     has the same last component (ignoring letter case) is opened from memory; else nothing.
// So a file beside the plug-in wins over an embedded file of the same name. Nothing here changes
// the process's working folder or lower-cases a path.
//
// Resolving and opening read folder listings and open files: they run where modules open (engine
// start) and, for a file name changed while the engine runs, on the audio thread, as the modules'
// own descriptions put it. Thread-safe (no shared state).
//
// Files the system writes follow the write-folder rules of platform/sys/WritePath.h instead:
// OpenFileForWriting below, reached by modules through the engine host
// (EngineHost::openFileForWriting) and by the GUI side through the application.

#include "platform/afx/CFile.h"
#include "platform/afx/CString.h"
#include "platform/sys/FileSink.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ks
{
/// The bytes of an embedded file, kept alive by whoever holds the pointer.
using EmbeddedBytes = std::shared_ptr<const std::vector<uint8_t>>;

/// Finds an embedded data file by the last component of a name, ignoring letter case; null when
/// the design carries none of that name.
using EmbeddedFileFinder = std::function<EmbeddedBytes(const CString& fileName)>;

/// A read-only memory file over an embedded file's bytes; holds the bytes alive as long as it lives
/// (a module may keep it open while the application's list changes). Its path is the embedded name.
class EmbeddedMemFile : public CMemFile
{
public:
    EmbeddedMemFile(EmbeddedBytes bytes, const CString& name);

private:
    EmbeddedBytes bytes_;
};

/// A design's file name as it reads here, without a folder: separators, drive path and default
/// extension by the rules above (UTF-8).
std::string CompleteDocumentFileName(const CString& name, const CString& defaultExtension);

/// The path under which a design's file name is looked for on disk: separators, drive path,
/// default extension, folder and letter case by the rules above. The path is returned even when
/// nothing exists there.
CString ResolveDocumentFilePath(const CString& name, const CString& defaultExtension, const CString& folder);

/// Opens a design's file name for reading by the rules above: a new CFile (disk) or EmbeddedMemFile
/// (embedded) that the caller owns, or null when neither exists. `findEmbedded` may be empty (no
/// embedded files).
std::unique_ptr<CFile> OpenFileOrEmbedded(const CString& name, const CString& defaultExtension,
                                          const CString& folder, const EmbeddedFileFinder& findEmbedded);

/// A file opened for writing: where its bytes go, and its full path. Without a sink it was refused,
/// and `path` is what a message names (the full path, or the name itself when the name was refused).
struct WriteFile
{
    std::unique_ptr<FileSink> sink;
    CString path;
    /// Where the file's data is kept, beside `path`, when it cannot be written whole.
    CString incompletePath;
    /// Recordings of `path` that ended processes left unfinished, now kept under names of their own.
    std::vector<CString> recovered;

    bool ok() const { return sink != nullptr; }
};

/// A file that creates or replaces the file a design's `name` means inside `writeFolder`, by the
/// write rules (ks::openFileForWriting): written under a temporary name, it replaces the file when
/// its sink is closed, is kept apart (at `incompletePath`) when closed as incomplete, and leaves the
/// file as it was when discarded. Not on the audio thread.
WriteFile OpenFileForWriting(const CString& name, const CString& defaultExtension,
                             const CString& writeFolder);

/// What a recorder says of a take of `path` that an ended process left unfinished, kept at `keptAs`.
CString RecoveredTakeText(const CString& path, const CString& keptAs);

/// The takes an ended process left of `file` (its `recovered`): each one's header made to tell what
/// is on the file (`fit`, by the recorder's format: its writer may have died before it wrote the
/// header for its last data), then told through `tell` (RecoveredTakeText).
void KeepRecoveredTakes(const WriteFile& file, bool (*fit)(const std::string& path),
                        const std::function<void(const CString& text)>& tell);

/// What a recorder says when its take cannot be written whole: "Error writing file", then where the
/// take went (kept apart, or nothing of it written) and that the file named is left as it was. The
/// texts are made when the file opens, so that the audio thread only picks one.
class TakeWriteError
{
public:
    /// For the file just opened.
    void Prepare(const WriteFile& file);
    /// The text for a take of which some data (`anyData`) or none reached the disk.
    const CString& Text(bool anyData) const { return anyData ? kept_ : nothing_; }
    /// After the file is closed, where an incomplete take was kept (empty: nowhere else). True when
    /// that is not where Text said (the name was taken meanwhile): the texts now say where it is.
    bool KeptAs(const std::string& keptAs);

private:
    void Make();
    CString path_;
    CString incompletePath_;
    CString kept_;
    CString nothing_;
};
} // namespace ks
