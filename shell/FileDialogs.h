#pragma once
// The application's open and save file dialog for one kind of file, over the file-dialog service
// (platform/afx/FileDialogService.h, which answers "cancelled" until a chooser is installed).
//
// The request offers the files of the extension under the description the catalogue's file-type
// table gives it ("bmp" offers png files with it), then all files; it starts in the folder of the
// given path, a relative one taken under the file type's folder ("skins/default" first for "bmp"),
// or, for an empty path, in the folder last chosen for that file type. A confirmed answer inside the
// file type's folder comes back relative to it (a bitmap as its file name alone). Document and panel
// code reach it through ks::showOpenSaveFileDialog (document/ApplicationServices.h), which this file
// installs when the library loads. GUI side only.

#include "platform/afx/CString.h"

/// Shows the open (`open` true) or save dialog for files of `extension`. Returns 1 when the user
/// confirmed, and `path` then holds the chosen file; 0 otherwise (`path` unchanged).
int ShowOpenSaveFileDialog(bool open, const CString& extension, CString& path);
