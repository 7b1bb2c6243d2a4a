#pragma once
// The message service: every message box of the system goes through here.
//
// Without a display the text goes to standard error; tests install a capture; the editor's window
// layer installs a sink that shows a dialog. The text is shown as it stands, never used as a format.
// Once the plug-in library names itself (setMessageSource), every message shown or printed starts
// with that name once, so a host's log tells which plug-in spoke; a message that already starts
// with the plug-in's name ("Synth: Can't find plugin data file. (...)") is not named again.
// Thread-safe: a message raised off the GUI side is handed to the sink from the calling thread; a sink
// that must run on the GUI side posts it there itself.

#include "platform/afx/CString.h"

#include <functional>
#include <string>
#include <vector>

// Button and icon flags of a message box (the values the system stores and compares).
enum : unsigned
{
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONSTOP = 0x10,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONINFORMATION = 0x40,
};

// Answers of a message box.
enum : int
{
    IDOK = 1,
    IDCANCEL = 2,
    IDYES = 6,
    IDNO = 7,
};

/// Shows `text` with the given flags; returns the answer (IDOK when nobody can answer).
int AfxMessageBox(const CString& text, unsigned type = MB_OK);

namespace ks
{
struct ShownMessage
{
    CString text;
    unsigned type = 0;
};

/// A sink receives each message and returns the answer.
using MessageSink = std::function<int(const CString& text, unsigned type)>;

/// Installs a sink for the whole process; an empty sink restores the standard-error default.
void setMessageSink(MessageSink sink);

/// Names who speaks: from now on every message (shown, or printed by printMessage) starts with
/// "NAME: ". The plug-in library gives its own file's name; empty names no one.
void setMessageSource(const CString& name);
/// `text` as the user gets it: after the source's name, when one is set, unless `text` already
/// starts with that name or the name without its extension, followed by ": ".
CString sourcedMessage(const CString& text);
/// Writes `utf8` as one line on standard error, named as sourcedMessage names a message.
void printMessage(const std::string& utf8);

/// Captures every message while it lives (tests); nested captures stack. A quiet capture also keeps
/// the reports that go to standard error as well (reportToUser) to itself: its owner tells them.
class MessageCapture
{
public:
    explicit MessageCapture(int answer = IDOK, bool quiet = false);
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    std::vector<ShownMessage> messages() const;
    size_t count() const;
    void clear();

private:
    struct Impl;
    Impl* impl_;
};
} // namespace ks
