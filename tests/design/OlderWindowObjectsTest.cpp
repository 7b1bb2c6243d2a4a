// Window objects that older designs store among a container's children: read and let go.
#include "DesignKit.h"

#include "gui/Groups.h"
#include "platform/afx/CArchive.h"

#include <gtest/gtest.h>

using namespace ks::test;

// A stored CGraphicObject is an integer, then an object reference, then the four integers of a
// rectangle. Here the record sits as an extra child of the root in a nested design, so it is read
// in the middle of a complete load rather than alone. The reference may be null or name a
// container of the same design, and both forms must load.
TEST(OlderWindowObjects, AGraphicObjectIsReadWithItsContainerReferenceAndRectangle)
{
    struct Row
    {
        const char* name;
        bool referToContainer;
        bool truncated;
        bool loads;
    };
    for (const Row& row :
         {Row{"with a container reference", true, false, true},
          Row{"with a null reference", false, false, true}, Row{"without its rectangle", true, true, false}})
    {
        SCOPED_TRACE(row.name);
        TestRegistry r;
        NestedDesign n;
        DesignBuilder::Node* inner = row.referToContainer ? n.inner : nullptr;
        // The lambda captures copies of these two locals, so what it writes does not depend on the
        // loop variable at the time the builder calls it.
        const bool truncated = row.truncated;
        n.root->children.push_back(n.b.custom("CGraphicObject",
                                              [inner, truncated](CArchive& ar)
                                              {
                                                  ar << int32_t(17);
                                                  DesignBuilder::writeReference(ar, inner);
                                                  // Stopping here leaves out the sixteen rectangle
                                                  // bytes, so whatever the design stores next sits
                                                  // where the reader expects the rectangle. The load
                                                  // as a whole must then fail.
                                                  if (truncated) return;
                                                  ar << int32_t(1) << int32_t(2) << int32_t(30)
                                                     << int32_t(40);
                                              }));
        ks::Design design;
        ks::DesignLoadOutcome outcome = loadBytes(n.bytes(), design, r.registry);
        EXPECT_EQ(outcome.ok(), row.loads) << outcome.message.ToUtf8();
    }
}

// Reads the same layout straight from an archive, without a design around it, so that the object
// itself can be inspected afterwards.
TEST(OlderWindowObjects, TheGraphicObjectKeepsWhatItRead)
{
    DesignBuilder b;
    auto* node = b.custom("CGraphicObject",
                          [](CArchive& ar)
                          {
                              ar << int32_t(17);
                              DesignBuilder::writeReference(ar, nullptr);
                              ar << int32_t(1) << int32_t(2) << int32_t(30) << int32_t(40);
                          });
    const std::vector<uint8_t> bytes = b.write({node});
    CMemFile file(bytes.data(), uint32_t(bytes.size()));
    CArchive ar(&file, CArchive::load);
    CGraphicObject* read = nullptr;
    ar >> read;
    // Taking ownership before the assertion matters, because a failing ASSERT_NE returns from the
    // test at once.
    std::unique_ptr<CGraphicObject> owned(read);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetValue(), 17);
    // The four integers are stored in the order left, top, right, bottom.
    EXPECT_EQ(read->GetStoredRect(), CRect(1, 2, 30, 40));
}
