// The open and save file chooser: a dialog over the file system, the file-dialog service's sink
// while dialog services are installed.

#include "platform/afx/FileDialogService.h"
#include "platform/sys/GuiContext.h"
#include "platform/win/Dialog.h"
#include "platform/win/DialogServices.h"
#include "platform/win/WindowInternal.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

using namespace ks::win;
namespace fs = std::filesystem;

namespace
{
constexpr UINT kFolderId = 1101, kListId = 1102, kNameId = 1103, kFilterId = 1104;
// Each list row carries one of these tags as item data, and the handlers decide by the tag,
// because the shown text is ambiguous ("/" is appended to folders).
constexpr DWORD_PTR kFile = 0, kFolder = 1, kParent = 2;

// Goes through char8_t so that the path library reads the bytes as UTF-8 whatever the locale;
// fromPath is the inverse.
fs::path toPath(const CString& text)
{
    const std::string utf8 = text.ToUtf8();
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

CString fromPath(const fs::path& path)
{
    const std::u8string utf8 = path.u8string();
    return CString::FromUtf8(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

// Folds ASCII letters only; other letters must match exactly.
char16_t folded(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

/// A file name against one pattern: '*' any run, '?' one character, letters in either case.
bool matches(std::u16string_view name, std::u16string_view pattern)
{
    if (pattern == u"*.*") pattern = u"*"; // as on Windows: also names without a dot
    // Greedy scan with one point of return: starP is the last '*' seen and starN the name position
    // its run ends at. On a mismatch the run grows by one and matching resumes after the star. For
    // "a.tar.gz" against "*.gz", the first '.' matches but 't' is not 'g', so the run grows until
    // it covers "a.tar".
    size_t n = 0, p = 0, starP = std::u16string_view::npos, starN = 0;
    while (n < name.size())
    {
        if (p < pattern.size() && (pattern[p] == u'?' || folded(pattern[p]) == folded(name[n])))
            ++n, ++p;
        else if (p < pattern.size() && pattern[p] == u'*')
            starP = p++, starN = n;
        else if (starP != std::u16string_view::npos)
            p = starP + 1, n = ++starN;
        else
            return false;
    }
    // Stars left over match an empty run, so "a" passes "a*".
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

// Patterns are separated by ';' and trimmed: "*.bmp; *.png" gives "*.bmp" (0 to 5), then "*.png"
// from position 6. Empty pieces are skipped, so an empty list matches nothing.
bool matchesAny(const CString& name, const CString& patterns)
{
    const std::u16string& all = patterns.str();
    size_t start = 0;
    while (start <= all.size())
    {
        const size_t end = std::min(all.find(u';', start), all.size());
        CString one(all.substr(start, end - start));
        one.Trim();
        if (!one.IsEmpty() && matches(name.view(), one.view())) return true;
        start = end + 1;
    }
    return false;
}

DialogTemplate chooserTemplate(bool open)
{
    DialogTemplate t;
    t.caption = open ? u"Open" : u"Save As";
    t.cx = 280, t.cy = 186;
    auto item = [&](const char16_t* windowClass, const char16_t* text, UINT id, int x, int y, int cx, int cy,
                    DWORD style) {
        t.items.push_back({windowClass, text, id, x, y, cx, cy, style, 0, false});
    };
    item(WC_STATIC, u"Look in:", 0xFFFF, 7, 8, 48, 10, SS_LEFT);
    item(WC_STATIC, u"", kFolderId, 58, 8, 215, 10, SS_LEFTNOWORDWRAP | SS_NOPREFIX);
    // LBS_NOTIFY makes the list send the selection and double-click codes that OnCommand handles.
    // There is no sort style, so rows stay in the order enter adds them.
    item(WC_LISTBOX, u"", kListId, 7, 22, 266, 118, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP);
    item(WC_STATIC, u"File name:", 0xFFFF, 7, 149, 50, 10, SS_LEFT);
    item(WC_EDIT, u"", kNameId, 60, 147, 150, 13, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP);
    item(WC_STATIC, u"Files of type:", 0xFFFF, 7, 168, 50, 10, SS_LEFT);
    // A drop-down list without sorting: its selection index is also the index into
    // request_.filters.
    item(WC_COMBOBOX, u"", kFilterId, 60, 166, 150, 80, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP);
    item(WC_BUTTON, open ? u"Open" : u"Save", IDOK, 218, 146, 55, 15, BS_DEFPUSHBUTTON | WS_TABSTOP);
    item(WC_BUTTON, u"Cancel", IDCANCEL, 218, 165, 55, 15, WS_TABSTOP);
    return t;
}

class FileChooserDialog : public CDialog
{
public:
    explicit FileChooserDialog(const ks::FileDialogRequest& request)
        : CDialog(chooserTemplate(request.open)), request_(request)
    {
        // Registered before any window exists, so readers of live() must check the window too.
        live() = this;
    }
    ~FileChooserDialog() override
    {
        // Clears the pointer only if it is still this dialog's, since a later chooser may have
        // replaced it.
        if (live() == this) live() = nullptr;
        DestroyWindow();
    }

    // Unlocked shared state; chooseFile and shownFileChooser check the thread before touching it.
    static FileChooserDialog*& live()
    {
        static FileChooserDialog* shown = nullptr;
        return shown;
    }

    const CString& chosen() const { return chosen_; }

    // Reads the state back from the controls, so the window must exist. Entries are the row texts
    // as shown, including ".." and the "/" after folders.
    FileChooserView view() const
    {
        FileChooserView v;
        v.window = const_cast<FileChooserDialog*>(this);
        v.open = request_.open;
        v.caption = GetTemplate().caption;
        v.folder = fromPath(folder_);
        for (int i = 0; i < list().GetCount(); ++i)
        {
            CString text;
            list().GetText(i, text);
            v.entries.push_back(text);
        }
        for (const auto& filter : request_.filters)
            v.filters.push_back(filter.first);
        v.filter = filters().GetCurSel();
        GetDlgItem(kNameId)->GetWindowText(v.fileName);
        GetWindowRect(&v.screenRect);
        return v;
    }

protected:
    BOOL OnInitDialog() override
    {
        for (const auto& filter : request_.filters)
            filters().AddString(filter.first);
        // The filter is selected before enter runs, because enter reads the selection to choose
        // its patterns.
        filters().SetCurSel(0);
        std::error_code error;
        const char* home = std::getenv("HOME");
        // The first usable folder wins: the requested one, then HOME, then the root. The
        // error_code overload turns a missing folder into false instead of an exception.
        if (!request_.startFolder.IsEmpty() && fs::is_directory(toPath(request_.startFolder), error))
            folder_ = toPath(request_.startFolder);
        else if (home && fs::is_directory(home, error))
            folder_ = home;
        else
            folder_ = "/";
        enter(folder_);
        CWnd* name = GetDlgItem(kNameId);
        name->SetWindowText(request_.fileName);
        GotoDlgCtrl(name);
        // FALSE tells the dialog that the focus is already set; TRUE would let it move the focus
        // to its default control.
        return FALSE;
    }

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        const UINT id = LOWORD(wParam), code = HIWORD(wParam);
        if (id == kListId && code == LBN_SELCHANGE)
        {
            const int i = list().GetCurSel();
            // Only a file replaces the typed name; selecting a folder leaves it alone.
            if (i >= 0 && list().GetItemData(i) == kFile)
            {
                CString name;
                list().GetText(i, name);
                GetDlgItem(kNameId)->SetWindowText(name);
            }
            return TRUE;
        }
        if (id == kListId && code == LBN_DBLCLK)
        {
            // A double-click on a file relies on the selection change before it having copied the
            // name into the edit field.
            if (!openSelectedFolder())
            {
                CString name;
                GetDlgItem(kNameId)->GetWindowText(name);
                accept(name);
            }
            return TRUE;
        }
        if (id == kFilterId && code == CBN_SELCHANGE)
        {
            enter(folder_);
            return TRUE;
        }
        return CDialog::OnCommand(wParam, lParam);
    }

    void OnOK() override
    {
        // With the focus in the list, a selected folder is entered instead of the dialog being
        // accepted. A selected file falls through to the name field.
        if (GetFocus() == &list() && openSelectedFolder()) return;
        CString name;
        GetDlgItem(kNameId)->GetWindowText(name);
        accept(name);
    }

private:
    // Dereferences the control unchecked, so this and filters() may be called only while the
    // dialog's controls exist.
    CListBox& list() const { return *static_cast<CListBox*>(GetDlgItem(kListId)); }
    CComboBox& filters() const { return *static_cast<CComboBox*>(GetDlgItem(kFilterId)); }

    /// Lists `folder`: "..", its folders, then its files that the chosen filter lets through.
    void enter(const fs::path& folder)
    {
        // Callers pass folder_ itself, so the argument is read once, into a temporary, and not
        // used again after the assignment.
        folder_ = folder.lexically_normal();
        // Drops the trailing separator that normalising can leave: "/home/u/.." becomes "/home/",
        // then "/home". The root has no relative part and stays "/".
        if (folder_.has_relative_path() && !folder_.has_filename()) folder_ = folder_.parent_path();
        GetDlgItem(kFolderId)->SetWindowText(fromPath(folder_));
        std::vector<CString> folders, files;
        const int filter = filters().GetCurSel();
        // Without a valid selection, as when the request has no filters, every file is let
        // through.
        const CString patterns = filter >= 0 && filter < int(request_.filters.size())
                                     ? request_.filters[size_t(filter)].second
                                     : CString(u"*");
        // An error ends the listing and keeps what was gathered; increment(error) is used because
        // ++ would throw.
        std::error_code error;
        for (fs::directory_iterator it(folder_, fs::directory_options::skip_permission_denied, error), end;
             !error && it != end; it.increment(error))
        {
            const CString name = fromPath(it->path().filename());
            if (name.IsEmpty() || name[0] == u'.') continue;
            // A separate error code, so one unreadable entry counts as a non-folder and does not
            // stop the loop.
            std::error_code kind;
            if (it->is_directory(kind))
                folders.push_back(name);
            else if (matchesAny(name, patterns))
                files.push_back(name);
        }
        auto byName = [](const CString& a, const CString& b)
        {
            const int c = a.CompareNoCase(b);
            // Names equal but for case fall back to the exact order, which keeps their sequence
            // fixed.
            return c != 0 ? c < 0 : a < b;
        };
        std::sort(folders.begin(), folders.end(), byName);
        std::sort(files.begin(), files.end(), byName);
        list().ResetContent();
        if (folder_.has_relative_path()) list().SetItemData(list().AddString(u".."), kParent);
        for (const CString& name : folders)
            list().SetItemData(list().AddString(name + u"/"), kFolder);
        for (const CString& name : files)
            list().SetItemData(list().AddString(name), kFile);
    }

    /// Moves into the selected folder (or up); false when a file or nothing is selected.
    bool openSelectedFolder()
    {
        const int i = list().GetCurSel();
        if (i < 0 || list().GetItemData(i) == kFile) return false;
        if (list().GetItemData(i) == kParent)
            enter(folder_.parent_path());
        else
        {
            CString name;
            list().GetText(i, name);
            // Removes the "/" that enter appended: "src/" becomes "src".
            enter(folder_ / toPath(name.Left(name.GetLength() - 1)));
        }
        return true;
    }

    /// A typed name: a folder is entered, a file chosen (asking before a save replaces one).
    void accept(CString name)
    {
        name.Trim();
        if (name.IsEmpty()) return;
        fs::path path = toPath(name);
        // A relative name is taken from the shown folder: "../x.txt" in "/home/u" gives
        // "/home/x.txt".
        if (path.is_relative()) path = folder_ / path;
        path = path.lexically_normal();
        std::error_code error;
        if (fs::is_directory(path, error))
        {
            enter(path);
            GetDlgItem(kNameId)->SetWindowText(u"");
            return;
        }
        const CString file = fromPath(path.filename());
        // The search starts at 1, so a leading dot is no extension. With default "txt", "report"
        // becomes "report.txt" and "a.b" stays. Folders were handled above, so none gets an
        // extension.
        if (!request_.defaultExtension.IsEmpty() && file.Find(u'.', 1) < 0)
            path += toPath(u"." + request_.defaultExtension).native();
        // Tested after the extension is added, so the question is about the file that would be
        // replaced. Any answer but Yes leaves the dialog open.
        if (!request_.open && fs::exists(path, error))
        {
            const CString question =
                fromPath(path.filename()) + u" already exists.\nDo you want to replace it?";
            if (MessageBox(this, question, GetTemplate().caption, MB_YESNO | MB_ICONWARNING) != IDYES) return;
        }
        chosen_ = fromPath(path);
        EndDialog(IDOK);
    }

    ks::FileDialogRequest request_;
    fs::path folder_;
    CString chosen_;
};
} // namespace

namespace ks::win
{
// Blocks until the dialog closes. chosenPath is written only on success; cancelling and calling
// from another thread both give false.
bool chooseFile(const ks::FileDialogRequest& request, CString& chosenPath)
{
    if (!ks::isGuiThread()) return false;
    FileChooserDialog chooser(request);
    if (chooser.DoModal() != IDOK) return false;
    chosenPath = chooser.chosen();
    return true;
}

std::optional<FileChooserView> shownFileChooser()
{
    if (!onGuiSide("shownFileChooser")) return std::nullopt;
    FileChooserDialog* chooser = FileChooserDialog::live();
    // live() may be set while no window exists, and view() would then reach for absent controls.
    if (!chooser || !IsWindow(chooser) || !chooser->IsWindowVisible()) return std::nullopt;
    return chooser->view();
}
} // namespace ks::win
