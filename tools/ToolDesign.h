#pragma once
// A design file read the way the plug-in reads the design it carries, so that a tool refuses
// exactly what the plug-in would refuse, with the reader's own message.

#include "document/ApplicationServices.h"
#include "document/DesignLoad.h"
#include "document/EmbeddedFile.h"
#include "engine/DocumentFiles.h"
#include "gui/SkinManager.h"
#include "platform/afx/CArchive.h"
#include "platform/afx/CFile.h"
#include "platform/afx/MessageService.h"
#include "tools/ToolUsage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kstool
{
/// The words the tools use for a refused design.
inline const char* designLoadResultText(ks::DesignLoadResult result)
{
    switch (result)
    {
    case ks::DesignLoadResult::Loaded:
        return "loaded";
    case ks::DesignLoadResult::NewerVersion:
        return "newer version";
    case ks::DesignLoadResult::NotADesign:
        return "not a design file";
    case ks::DesignLoadResult::Invalid:
        return "invalid design";
    case ks::DesignLoadResult::ArchiveError:
        break;
    }
    return "archive error";
}

/// Reads `bytes` as a design into `design` with the design reader the plug-in uses (`embedded`:
/// as the plug-in's own design, dropping editing-only fields). On failure answers false with
/// `error`, one line: what kind of refusal and the reader's message. The messages the reader shows
/// meanwhile are held: on failure the one line says it all, on success they go to standard error.
/// `bytesLeft`, when given, gets what the reader left unread; `tellShown` false keeps the messages of
/// a load that succeeds to itself. A file the design names is found as the
/// plug-in finds it, among the files the design carries too.
inline bool readDesign(const std::vector<uint8_t>& bytes, bool embedded, ks::Design& design,
                       std::string& error, uint64_t* bytesLeft = nullptr, bool tellShown = true)
{
    if (bytes.size() > 0xFFFFFFFFu)
    {
        error = "file too large";
        return false;
    }
    std::vector<ks::ShownMessage> shown;
    ks::DesignLoadOutcome outcome;
    {
        ks::MessageCapture capture(IDOK, true);
        static const uint8_t kNothing = 0;
        CMemFile file(bytes.empty() ? &kNothing : bytes.data(), uint32_t(bytes.size()));
        CArchive ar(&file, CArchive::load);
        ks::DesignLoadOptions options;
        options.embedded = embedded;
        options.skins = ks::gui::designSkinReader();
        std::vector<const imbedded_file*> carried;
        options.onHeaderRead = [&carried](const ks::DocumentHeader&, const std::vector<CObject*>& files)
        {
            for (CObject* object : files)
                if (const auto* file = dynamic_cast<const imbedded_file*>(object)) carried.push_back(file);
        };
        const auto findCarried = [&carried](const CString& fileName) -> ks::EmbeddedBytes
        {
            CString wanted = ks::safeEmbeddedFileName(fileName);
            wanted.MakeLower();
            for (const imbedded_file* file : carried)
            {
                CString name = ks::safeEmbeddedFileName(file->GetName());
                name.MakeLower();
                // The load owns the file while it reads the design: no one else holds the bytes.
                if (!name.IsEmpty() && name == wanted)
                    return ks::EmbeddedBytes(std::shared_ptr<const imbedded_file>(), &file->GetData());
            }
            return nullptr;
        };
        ks::ApplicationServices services;
        services.openFileOrEmbedded = [&findCarried](CDocOb&, const CString& name, const CString& extension)
        { return ks::OpenFileOrEmbedded(name, extension, ks::documentReadFolder(), findCarried); };
        ks::ScopedApplicationServices opener(services);
        outcome = ks::loadDesign(ar, design, options);
        if (bytesLeft) *bytesLeft = uint64_t(ar.GetBytesLeft());
        shown = capture.messages();
    }
    if (!outcome.ok())
    {
        std::string why = oneLine(outcome.message.ToUtf8());
        if (outcome.result == ks::DesignLoadResult::NotADesign) why.clear(); // the kind says it all
        error = std::string(designLoadResultText(outcome.result)) + (why.empty() ? "" : ": " + why);
        return false;
    }
    if (tellShown)
        for (const ks::ShownMessage& message : shown)
            std::cerr << oneLine(message.text.ToUtf8()) << "\n";
    return true;
}
} // namespace kstool
