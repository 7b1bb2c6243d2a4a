#pragma once
// The file-dialog service: every open or save dialog of the system goes through here.
//
// The application builds the request (filter, starting folder, proposed name) and completes the
// answer (relative paths, remembered folders); this service only hands the request to whoever can
// answer it. Without a chooser installed every request is cancelled; the editor's window layer
// installs its file chooser; tests install answers. GUI side only: a chooser may run a nested loop.

#include "platform/afx/CString.h"

#include <functional>
#include <vector>

namespace ks
{
/// One open or save request as the chooser receives it.
struct FileDialogRequest
{
    bool open = true;         // open (true) or save (false: ask before overwriting an existing file)
    CString defaultExtension; // added to a typed name without one; empty for any file
    /// Filter entries: a description and its patterns ("*.wav", "*.bmp;*.png", "*.*"), in order.
    std::vector<std::pair<CString, CString>> filters;
    CString startFolder; // absolute folder the chooser starts in (may be empty)
    CString fileName;    // proposed file name (no folder)
};

/// A chooser answers a request: it returns true and sets `chosenPath` (absolute) when the user
/// confirmed, false when cancelled.
using FileDialogSink = std::function<bool(const FileDialogRequest& request, CString& chosenPath)>;

/// Installs the process's chooser; an empty sink restores the default (every request cancelled).
void setFileDialogSink(FileDialogSink sink);

/// Asks the installed chooser; returns true with `chosenPath` set when confirmed. `chosenPath` is
/// left alone when cancelled.
bool runFileDialog(const FileDialogRequest& request, CString& chosenPath);

/// Answers every request while it lives (tests): each request is recorded and answered with the next
/// queued answer; with none queued the request is cancelled. Nested answerers stack.
class FileDialogAnswers
{
public:
    FileDialogAnswers();
    ~FileDialogAnswers();
    FileDialogAnswers(const FileDialogAnswers&) = delete;
    FileDialogAnswers& operator=(const FileDialogAnswers&) = delete;

    /// Queues a confirmed answer with this absolute path.
    void confirm(const CString& path);
    /// Queues a cancel.
    void cancel();
    /// The requests received so far, oldest first.
    std::vector<FileDialogRequest> requests() const;

private:
    struct Impl;
    Impl* impl_;
};
} // namespace ks
