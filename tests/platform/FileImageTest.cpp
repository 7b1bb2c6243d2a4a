// Whole files as byte images: written and read back byte for byte, and each failure refused with
// its reason.
#include "platform/sys/FileImage.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(FileImage, RoundTripsAndRefusesWithReasons)
{
    ks::test::TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::string path = folder.file("image.bin");
    std::vector<uint8_t> bytes(1000);
    // The product wraps at 256: index 8 gives 255, index 9 gives 30. Over 1000 bytes every byte
    // value occurs, zero and line ends included, so a text-like treatment would show.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 31 + 7);
    std::string error;
    ASSERT_TRUE(ks::writeFileImage(path, bytes, error)) << error;
    // Holds other bytes beforehand to show that reading replaces the contents.
    std::vector<uint8_t> back{1, 2, 3};
    // The limit is inclusive: 1000 bytes pass a limit of 1000, and are refused at 999 below.
    ASSERT_TRUE(ks::readFileImage(path, 1000, "too large", back, error)) << error;
    EXPECT_EQ(back, bytes);
    ASSERT_TRUE(ks::writeFileImage(path, {}, error)) << error; // replaced, not appended to
    ASSERT_TRUE(ks::readFileImage(path, 1000, "too large", back, error)) << error;
    EXPECT_TRUE(back.empty());

    // The file was just emptied, so it needs its 1000 bytes back to exceed the limit.
    ASSERT_TRUE(ks::writeFileImage(path, bytes, error)) << error;
    EXPECT_FALSE(ks::readFileImage(path, 999, "the file is too large for a test file", back, error));
    EXPECT_EQ(error, "the file is too large for a test file");
    EXPECT_FALSE(ks::readFileImage(folder.file("none.bin"), 1000, "too large", back, error));
    EXPECT_EQ(error, "cannot open the file");
    EXPECT_FALSE(ks::writeFileImage(folder.file("none/x.bin"), bytes, error));
    EXPECT_EQ(error, "cannot create the file");
}
