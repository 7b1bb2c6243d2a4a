// The plug-in's document: design loading from bytes, the main container, the unique id and the
// embedded data files shared between instances.
#include "ShellDesigns.h"

#include "document/CContainer.h"
#include "document/EmbeddedFile.h"
#include "platform/afx/MessageService.h"
#include "platform/sys/GuiContext.h"
#include "shell/KestruneApp.h"
#include "shell/KestruneDoc.h"

#include <gtest/gtest.h>

using namespace shelltest;

namespace
{
struct LoadedApp
{
    explicit LoadedApp(const std::vector<uint8_t>& bytes)
    {
        document = std::make_unique<CKestruneDocVSTForTest>(&app);
        loaded = document->LoadFromBytes(bytes);
    }
    struct CKestruneDocVSTForTest : CKestruneDocVST
    {
        using CKestruneDocVST::CKestruneDocVST;
    };
    struct App : CKestruneAppBase
    {
        CKestruneDocBase* doc = nullptr;
        CKestruneDocBase* GetDocument() const override { return doc; }
    } app;
    std::unique_ptr<CKestruneDocVST> document;
    bool loaded = false;
};
} // namespace

TEST(ShellDocument, LoadsMainContainerAndHeader)
{
    ks::GuiContextLock gui;
    ShellDesignSpec spec;
    spec.header.idText = u"Ab";
    spec.header.productText = u"never shown";
    LoadedApp loaded(writeShellDesign(spec));
    ASSERT_TRUE(loaded.loaded);
    CContainer* main = loaded.document->GetMainContainer();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->GetTitle(), u"Synth One");
    EXPECT_EQ(loaded.document->GetUniqueId(), int32_t(0x41622020)); // "Ab  "
    EXPECT_TRUE(loaded.document->GetProductText().IsEmpty());
    EXPECT_EQ(loaded.document->GetVendorName(), u"vendor");
    EXPECT_EQ(loaded.document->GetVersion(), 112700);
}

