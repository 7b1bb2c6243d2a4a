// Look-ups and edits of a tree.

#include "XmlTestTree.h"

#include <gtest/gtest.h>

namespace
{
// Checks looking up, editing and copying nodes of an XML tree. Look-up and self-copy tests start
// from loadTree, which reads a text into a free node and hands it to the caller; the edit test
// builds its tree by hand, and the deep-copy test loads a document. Raw node pointers are borrowed
// from the tree that holds them, so they are good only until that node is removed or overwritten.
// The checks inside loadTree are EXPECTs because an ASSERT cannot be used in a function that
// returns a value.
std::unique_ptr<XmlNode> loadTree(std::u16string_view text)
{
    auto node = std::make_unique<XmlNode>();
    XmlParseContext context;
    EXPECT_NE(node->Load(text, context), nullptr);
    EXPECT_FALSE(context.errorOccurred);
    return node;
}

// Plugin A has two Pins of its own and a third one level deeper under Audio, which separates
// direct-child look-ups from searches of the whole subtree; only plugin B has text.
constexpr std::u16string_view kPlugins =
    u"<PluginList><Plugin id='A' name='One'><Pin id='0' name='In'/><Pin id='1'/>"
    u"<Audio><Pin id='2'/></Audio></Plugin><Plugin id='B'>text</Plugin></PluginList>";

TEST(XmlTree, LookUpsByNameAndIndex)
{
    auto list = loadTree(kPlugins);
    std::vector<XmlNode*> plugins = list->GetChilds(u"Plugin");
    ASSERT_EQ(plugins.size(), 2u);
    EXPECT_EQ(list->GetChild(u"Plugin"), plugins[0]);
    EXPECT_EQ(list->GetChild(u"plugin"), nullptr); // names compare exactly
    EXPECT_EQ(*list->GetChildAttrValue(u"Plugin", u"id"), CString("A"));
    EXPECT_EQ(list->GetChildAttrValue(u"Plugin", u"missing"), nullptr);
    EXPECT_EQ(list->GetChildAttr(u"Missing", u"id"), nullptr);
    EXPECT_EQ(*plugins[1]->GetAttrValue(u"id"), CString("B"));
    // The first Plugin is A, which has no text, so the result points to an empty string; null is
    // kept for a child that does not exist.
    EXPECT_EQ(*list->GetChildValue(u"Plugin"), CString(""));
    EXPECT_EQ(list->GetChildValue(u"Missing"), nullptr);

    XmlNode* one = plugins[0];
    // Pin, Pin and Audio; the Pin inside Audio is not a direct child.
    EXPECT_EQ(one->GetChildCount(), 3);
    EXPECT_EQ(one->GetChildAt(-1), nullptr);
    EXPECT_EQ(one->GetChildAt(3), nullptr);
    EXPECT_EQ(*one->GetChildAt(1)->GetAttrValue(u"id"), CString("1"));
    EXPECT_EQ(one->GetAttrAt(1)->name, CString("name"));
    EXPECT_EQ(one->GetAttrAt(2), nullptr);
    EXPECT_EQ(one->GetAttrAt(-1), nullptr);
    EXPECT_EQ(one->GetChilds().size(), 3u);
}

TEST(XmlTree, FindIsDepthFirstAndExcludesTheNodeItself)
{
    auto list = loadTree(kPlugins);
    XmlNode* pin = list->Find(u"Pin");
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(*pin->GetAttrValue(u"id"), CString("0"));
    XmlNode* audio = list->Find(u"Audio");
    ASSERT_NE(audio, nullptr);
    // The search stays within the subtree of the node it starts from, so it finds id 2 and not the
    // earlier Pins.
    EXPECT_EQ(*audio->Find(u"Pin")->GetAttrValue(u"id"), CString("2"));
    EXPECT_EQ(list->Find(u"PluginList"), nullptr);
    // On a free node, too, GetRoot gives the first element below it, not the top of the tree.
    EXPECT_EQ(list->GetRoot(), list->GetChildAt(0));
}

TEST(XmlTree, AppendRemoveAndDetach)
{
    XmlDocument doc;
    XmlNode* root = doc.AppendChild(u"root");
    EXPECT_EQ(root->parent, &doc);
    EXPECT_EQ(root->document, &doc);
    XmlNode* a = root->AppendChild(u"a", u"1");
    // This overload takes over the node handed in and returns a plain pointer to it for further
    // use.
    XmlNode* b = root->AppendChild(XmlNode::CreateNode(u"b"));
    EXPECT_EQ(a->document, &doc);
    XmlAttribute* x = root->AppendAttr(u"x", u"1");
    XmlAttribute* y = root->AppendAttr(XmlNode::CreateAttr(u"y"));
    EXPECT_EQ(x->parent, root);
    EXPECT_EQ(y->parent, root);

    // Belongs to no tree, so removing or detaching it must report failure and leave the children
    // alone.
    XmlNode stranger;
    EXPECT_FALSE(root->RemoveChild(&stranger));
    EXPECT_EQ(root->DetachChild(&stranger), nullptr);
    // Ownership passes to the caller: the node keeps its address but no longer has a parent.
    std::unique_ptr<XmlNode> detached = root->DetachChild(a);
    ASSERT_EQ(detached.get(), a);
    EXPECT_EQ(detached->parent, nullptr);
    EXPECT_EQ(root->GetChildCount(), 1);
    EXPECT_TRUE(root->RemoveChild(b));
    EXPECT_EQ(root->GetChildCount(), 0);

    XmlAttribute strangerAttr;
    EXPECT_FALSE(root->RemoveAttr(&strangerAttr));
    EXPECT_EQ(root->DetachAttr(x)->name, CString("x"));
    EXPECT_TRUE(root->RemoveAttr(y));
    EXPECT_EQ(root->GetAttrCount(), 0);
}

TEST(XmlTree, CopiesAreDeepAndOwnTheirNodes)
{
    XmlDocument doc;
    XmlParseContext context;
    ASSERT_NE(doc.LoadDocument(kPlugins, &context), nullptr);
    XmlNode* source = doc.GetRoot()->GetChild(u"Plugin");

    XmlNode single;
    // Copies name and attributes but no children. The parent pointer is copied as well, although
    // that parent does not list the copy among its children.
    single.CopyNode(*source);
    EXPECT_EQ(dumpXmlTree(single), "(Plugin @id=A @name=One)");
    EXPECT_EQ(single.parent, source->parent);
    EXPECT_EQ(single.GetAttrAt(0)->parent, &single);

    XmlNode branch;
    branch.CopyBranch(*source);
    EXPECT_EQ(dumpXmlTree(branch), dumpXmlTree(*source));
    // A branch copied into a free node takes over the document of its source; one appended to a
    // tree, as below, gets the document of that tree on every level.
    EXPECT_EQ(branch.document, &doc);
    EXPECT_EQ(branch.GetChildAt(2)->parent, &branch);
    EXPECT_EQ(branch.GetChildAt(2)->GetChildAt(0)->parent, branch.GetChildAt(2));
    EXPECT_NE(branch.GetChildAt(0), source->GetChildAt(0));

    XmlDocument other;
    XmlNode* root = other.AppendChild(u"root");
    XmlNode* appended = root->AppendChildBranch(*source);
    EXPECT_EQ(appended->parent, root);
    EXPECT_EQ(appended->document, &other);
    EXPECT_EQ(appended->GetChildAt(2)->GetChildAt(0)->document, &other);
    EXPECT_EQ(dumpXmlTree(*appended), dumpXmlTree(*source));
}

TEST(XmlTree, CopyFromOwnDescendantOrItself)
{
    // The source lives inside the node being overwritten; Close must not pull it away mid-copy.
    auto list = loadTree(kPlugins);
    XmlNode* audio = list->Find(u"Audio");
    // The old children of list go away here, and audio is among their descendants, so the pointer
    // must not be used afterwards.
    list->CopyBranch(*audio);
    EXPECT_EQ(dumpXmlTree(*list), "(Audio (Pin @id=2))");

    auto again = loadTree(kPlugins);
    XmlNode* plugin = again->GetChild(u"Plugin");
    plugin->CopyBranch(*plugin);
    EXPECT_EQ(dumpXmlTree(*plugin),
              "(Plugin @id=A @name=One (Pin @id=0 @name=In) (Pin @id=1) (Audio (Pin @id=2)))");
    // The source is a child of the target; the result has its name and attributes, and all former
    // children are gone.
    plugin->CopyNode(*plugin->GetChildAt(0));
    EXPECT_EQ(dumpXmlTree(*plugin), "(Pin @id=0 @name=In)");
}
} // namespace
