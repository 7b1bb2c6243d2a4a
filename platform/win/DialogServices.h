#pragma once
// The message box and the file chooser of the window layer, and what tests read of them.
//
// While a DialogServices object lives (the editor holds one while its window layer exists), the
// message service (platform/afx/MessageService.h) shows its messages in message boxes and the
// file-dialog service (platform/afx/FileDialogService.h) answers with the file chooser; without an
// editor root to show them over, messages go to standard error and file requests are cancelled.
//
// A message box shows the text as it stands (no format, no '&' prefixes, line breaks kept, long
// lines broken between words), the icon and the buttons its flags ask for (MB_OK, MB_OKCANCEL,
// MB_YESNO, MB_YESNOCANCEL; MB_ICONSTOP, MB_ICONQUESTION, MB_ICONWARNING, MB_ICONINFORMATION), the
// first button the default. One that only informs (MB_OK) does not block: the service answers IDOK
// at once and the box stays until it is closed; raised during a paint, or off the GUI side, it
// appears once the paint is done (the next pump). A question runs modally and answers the button
// chosen; Escape answers IDCANCEL where there is a Cancel button (IDOK in an OK box); a question that
// ends without an answer (the editor closed, no more input) answers IDCANCEL, or IDNO when it has no
// Cancel button. Off the GUI side a question cannot wait: it is shown as a notice and answered IDOK.
//
// The file chooser opens or saves (request.open): it lists the folders and the files of the chosen
// filter in its folder (names starting with '.' left out; ".." goes up), moves into a folder on a
// double click, on Enter with it selected, or when its name (relative or absolute) is typed; takes a
// typed name relative to its folder, adding the default extension to a name without one; on saving
// over an existing file it asks first. It answers the absolute path, or cancel; it never changes the
// process's working folder. It has no read-only box. GUI side only.

#include "platform/afx/CRect.h"
#include "platform/afx/CString.h"
#include "platform/win/CWnd.h"

#include <optional>
#include <vector>

namespace ks::win
{
/// Installs the window layer's message box and file chooser for its lifetime (nested ones count:
/// the last one out restores the standard-error default and the cancelling chooser).
class DialogServices
{
public:
    /// `caption`: the message boxes' title.
    explicit DialogServices(const CString& caption = u"Message");
    ~DialogServices();
    DialogServices(const DialogServices&) = delete;
    DialogServices& operator=(const DialogServices&) = delete;
};

/// A message box over `owner` (null: the window of the focus, else the latest editor root), modal
/// whatever its flags; answers the button chosen (IDOK when no window can show it).
int MessageBox(CWnd* owner, const CString& text, const CString& caption, unsigned type);

/// A message box on show, as tests read it.
struct MessageBoxView
{
    HWND window = nullptr;
    CString caption;
    CString text;
    unsigned type = 0;
    struct Button
    {
        CString text;
        int id = 0;
        CRect screenRect;
    };
    std::vector<Button> buttons;
    CRect screenRect;
};
/// The boxes on show, the oldest first.
std::vector<MessageBoxView> shownMessageBoxes();

/// The file chooser on show, as tests read it.
struct FileChooserView
{
    HWND window = nullptr;
    bool open = true;
    CString caption;
    /// The folder listed (absolute).
    CString folder;
    /// The list as shown: "..", then the folders as "name/", then the files.
    std::vector<CString> entries;
    std::vector<CString> filters;
    int filter = 0;
    /// The file-name box's text.
    CString fileName;
    CRect screenRect;
};
std::optional<FileChooserView> shownFileChooser();
} // namespace ks::win
