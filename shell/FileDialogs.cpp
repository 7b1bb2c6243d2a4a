#include "shell/FileDialogs.h"

#include "catalogue/ModuleRegistry.h"
#include "document/ApplicationServices.h"
#include "platform/afx/FileDialogService.h"
#include "platform/sys/Path.h"

#include <map>

namespace
{
// The folder last chosen per file type (by the type record's extension), GUI side only. The
// type's own folder stays as it is: chosen files are made relative to it.
std::map<CString, CString>& lastFolders()
{
    static std::map<CString, CString> folders;
    return folders;
}

CString typeKey(const FileTypeRecord& type)
{
    CString key = type.extension;
    return key.MakeLower();
}

std::vector<std::pair<CString, CString>> filtersFor(const FileTypeRecord& type, const CString& extension)
{
    std::vector<std::pair<CString, CString>> filters;
    if (extension == u"bmp")
        filters.emplace_back(type.description + u" (*.bmp,*.png)", CString(u"*.bmp;*.png"));
    else if (!extension.IsEmpty())
        filters.emplace_back(type.description + u" (*." + extension + u")", CString(u"*.") + extension);
    filters.emplace_back(CString(u"All Files (*.*)"), CString(u"*.*"));
    return filters;
}

const bool kFileDialogsInstalled = []
{
    ks::ApplicationServices services;
    services.openSaveFileDialog = &ShowOpenSaveFileDialog;
    ks::installApplicationServices(services);
    return true;
}();
} // namespace

int ShowOpenSaveFileDialog(bool open, const CString& extension, CString& path)
{
    (void)kFileDialogsInstalled;
    const FileTypeRecord type = ModuleRegistry::Instance().GetFileType(extension);
    const bool bitmap = extension == u"bmp";
    const std::string typeFolder = type.folder.ToUtf8();

    ks::FileDialogRequest request;
    request.open = open;
    request.defaultExtension = extension;
    request.filters = filtersFor(type, extension);
    std::string start;
    if (path.IsEmpty())
    {
        auto last = lastFolders().find(typeKey(type));
        start = last != lastFolders().end() ? last->second.ToUtf8() : typeFolder;
    }
    else
    {
        const std::string local = ks::localPathFromStored(path.ToUtf8());
        start = ks::parentFolder(local);
        request.fileName = CString::FromUtf8(ks::lastPathComponent(local));
        if (!ks::isAbsolutePath(start))
        {
            const std::string base = bitmap ? ks::joinPath(typeFolder, "skins/default") : typeFolder;
            start = start.empty() ? base : ks::joinPath(base, start);
        }
    }
    while (start.size() > 1 && start.back() == '/')
        start.pop_back();
    request.startFolder = CString::FromUtf8(start);

    CString chosen;
    if (!ks::runFileDialog(request, chosen)) return 0;
    std::string result = ks::toForwardSlashes(chosen.ToUtf8());
    lastFolders()[typeKey(type)] = CString::FromUtf8(ks::parentFolder(result));
    // Files inside the type's folder are kept relative to it (the folder ends with '/'); letter case
    // counts, since folders that differ in it are different folders here.
    if (!typeFolder.empty() && result.starts_with(typeFolder))
    {
        result.erase(0, typeFolder.size());
        if (bitmap) result = ks::lastPathComponent(result);
        while (!result.empty() && result.front() == '/')
            result.erase(0, 1);
    }
    path = CString::FromUtf8(result);
    return 1;
}
