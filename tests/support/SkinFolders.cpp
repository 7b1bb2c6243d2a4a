// The skin folders tests write on disk (SkinBuilder.h): a file that cannot be written fails the test.
#include "support/BmpWriter.h"
#include "support/SkinBuilder.h"
#include "support/ToolRun.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ks::test
{
// The error_code overload reports a failure rather than throwing, so the test is marked failed and
// the path is still returned. A folder that already exists is no error, which lets several files
// be written into one skin.
std::string SkinFolders::folder(const std::string& skin) const
{
    const std::string path = skin == "global" ? root_ : root_ + "/" + skin;
    std::error_code error;
    std::filesystem::create_directories(path, error);
    EXPECT_FALSE(error) << "cannot make " << path;
    return path;
}

std::string SkinFolders::text(const std::string& skin, const std::string& file,
                              const std::string& bytes) const
{
    const std::string path = folder(skin) + "/" + file;
    EXPECT_TRUE(writeText(path, bytes)) << path;
    return path;
}

std::string SkinFolders::png(const std::string& skin, const std::string& file,
                             const ks::gui::SkinPixels& image) const
{
    const std::string path = folder(skin) + "/" + file;
    // The last argument is true just when the image holds coverage values, which picks grey over
    // colour with alpha.
    EXPECT_TRUE(WritePngFile(path, image, !image.coverage.empty())) << path;
    return path;
}

std::string SkinFolders::bmp(const std::string& skin, const std::string& file, int width, int height,
                             const std::vector<uint32_t>& rgb, int bits) const
{
    BmpSpec shape;
    shape.width = width;
    shape.height = height;
    shape.pixels = rgb;
    shape.bits = bits;
    const std::string path = folder(skin) + "/" + file;
    // EXPECT is used because ASSERT macros return without a value and so cannot stand in a
    // function that answers a path.
    EXPECT_TRUE(writeBytes(path, writeBmp(shape))) << path;
    return path;
}
} // namespace ks::test
