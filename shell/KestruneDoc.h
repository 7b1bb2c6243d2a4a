#pragma once
// The document of a plug-in instance: the design carried inside the plug-in library (or in the
// ".dat" file beside it), its document-wide texts and flags, and the handle registry that maps
// message handles to its objects.
//
// GUI side only. The document owns the design (root container and everything inside it). A failed
// load leaves the document without a root container and never throws.
#include "document/DesignLoad.h"
#include "platform/afx/CString.h"

#include <cstdint>
#include <string>
#include <vector>

class CContainer;
class CDocOb;
class CKestruneAppBase;

/// The document's file-update walk: every hosted plug-in module it reaches reloads its plug-in
/// when the plug-in's library changed on disk.
class vi_OnFileUpdate
{
public:
    /// `object` and everything inside it, at any depth.
    void Visit(CDocOb* object);
    /// Modules that reloaded.
    int32_t Reloaded() const { return reloaded_; }

private:
    int32_t reloaded_ = 0;
};

class CKestruneDocBase
{
public:
    explicit CKestruneDocBase(CKestruneAppBase* app) : app_(app) {}
    virtual ~CKestruneDocBase() = default;
    CKestruneDocBase(const CKestruneDocBase&) = delete;
    CKestruneDocBase& operator=(const CKestruneDocBase&) = delete;

    /// Deletes the root container; the plug-in build's answer is always false.
    virtual bool DeleteRoot() { return false; }
    virtual void SetModified(bool) {}

    /// Reads a whole design from `ar` (the archive's header, root container and module
    /// descriptions). Shows the newer-version or damaged-design message; false on any failure, with the
    /// document left without a root. `embedded` drops the fields kept only for editing.
    bool Serialize(CArchive& ar, bool embedded);

    /// Reloads every hosted plug-in whose library changed on disk (vi_OnFileUpdate); the number
    /// that reloaded.
    int32_t OnFileUpdate();

    /// The first direct child of the root that is a container and not excluded from the DSP build.
    CContainer* GetMainContainer();
    /// The first four characters of the id text (blank padded), first one in the top byte.
    int32_t GetUniqueId() const;

    CContainer* GetRoot() const { return design_.root.get(); }
    HandleRegistry& GetHandleRegistry() { return design_.handles; }
    const ks::DocumentHeader& Header() const { return design_.header; }
    int32_t GetProgramCount() const { return design_.header.programCount; }
    bool IsMono() const { return design_.header.mono; }
    uint32_t GetFlags() const { return design_.header.flags; }
    const CString& GetProductText() const { return design_.header.productText; }
    const CString& GetVendorName() const { return design_.header.vendorName; }
    const CString& GetAboutText() const { return design_.header.aboutText; }
    int32_t GetPanelWidth() const { return design_.header.panelWidth; }
    int32_t GetPanelHeight() const { return design_.header.panelHeight; }
    int32_t GetVersion() const { return design_.header.version; }
    bool IsLoaded() const { return loaded_; }
    CKestruneAppBase* GetApp() const { return app_; }

protected:
    ks::Design design_;
    CKestruneAppBase* app_; // not owned
    bool loaded_ = false;
    /// The file the design is read from, named when it cannot be loaded (empty: the library's own).
    CString designFile_;
};

/// The plug-in build of the document: loads the embedded design.
class CKestruneDocVST : public CKestruneDocBase
{
public:
    using CKestruneDocBase::CKestruneDocBase;
    ~CKestruneDocVST() override;

    bool DeleteRoot() override;
    /// Reads the design of the library at `libraryPath`: its "KS1"/165 resource (unscrambled), else
    /// the ".dat" file beside it. Shows "%s: Can't find plugin data file. (%s)" when neither exists.
    /// True when a root container was read.
    bool LoadEmbedded(const std::string& libraryPath);
    /// As LoadEmbedded, from the plain archive bytes (tests and the data file).
    bool LoadFromBytes(const std::vector<uint8_t>& bytes);
};

namespace ks
{
/// "<name>: Can't find plugin data file. (<path>)", name without folder and extension.
CString missingDataFileMessage(const std::string& dataFilePath);
/// The library files of the hosted plug-ins in `object` and below it, as they were last loaded or
/// refused (UTF-8), each once.
std::vector<std::string> hostedPluginLibraries(CDocOb* object);
/// True when a hosted plug-in in `object` or below it awaits its library (it could not be read at
/// the last reload's look: Ctl_VST_Plugin::AwaitsLibrary).
bool hostedPluginAwaitsLibrary(CDocOb* object);
} // namespace ks
