// PNG files of screen pictures: what is written reads back with its alpha and
// scale, and files that are not an anchor are refused with a reason.
#include "image/PngFile.h"
#include "Util/Error.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace reprisa;
using ::testing::HasSubstr;

namespace {

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

std::string big_endian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// A PNG signature and a valid IHDR chunk declaring width x height, and no pixels.
std::string header_only(std::uint32_t width, std::uint32_t height) {
    const std::string body = "IHDR" + big_endian(width) + big_endian(height) + std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + big_endian(13) + body + big_endian(crc32(body));
}

std::string error_of(const std::string& path) {
    try {
        read_png(path);
    } catch (const Error& error) {
        return error.what();
    }
    return "no error";
}

TEST(PngFile, WritesAndReadsBackPixelsAlphaAndScale) {
    QTemporaryDir folder;
    ScreenImage image;
    image.width = 3;
    image.height = 2;
    image.scale = 1.5;
    image.bgra = {0, 0, 255, 255, 0, 255, 0, 128, 255, 0,  0,  0, //
                  1, 2, 3,   255, 9, 8,   7, 255, 40,  50, 60, 10};
    const std::string path = folder.filePath("anchor ü.png").toStdString();
    write_png(path, image);
    const ScreenImage back = read_png(path);
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_DOUBLE_EQ(back.scale, 1.5);
    EXPECT_EQ(back.bgra, image.bgra);
}

TEST(PngFile, RefusesWhatIsNoAnchorNamingTheValue) {
    QTemporaryDir folder;
    const auto path = [&](const char* name) { return folder.filePath(name).toStdString(); };
    test::write_file(folder.filePath("huge.png"), header_only(20000, 20000));
    test::write_file(folder.filePath("text.png"), "not a picture at all");
    test::write_file(folder.filePath("cut.png"), header_only(64, 64));
    test::write_file(folder.filePath("empty.png"), "");
    QDir(folder.path()).mkdir("folder.png");
    EXPECT_THAT(error_of(path("huge.png")), HasSubstr("declares 20000 x 20000 pixels"));
    EXPECT_THAT(error_of(path("text.png")), HasSubstr("text.png' is not a PNG file"));
    EXPECT_THAT(error_of(path("empty.png")), HasSubstr("is not a PNG file"));
    EXPECT_THAT(error_of(path("cut.png")), HasSubstr("cut.png' is not a valid PNG: the file ends early"));
    EXPECT_THAT(error_of(path("missing.png")), HasSubstr("missing.png' does not exist"));
    EXPECT_THAT(error_of(path("folder.png")), HasSubstr("is not a regular file"));
    EXPECT_THAT(
        [&] {
            try {
                write_png(path("none/out.png"), ScreenImage{1, 1, {0, 0, 0, 255}, 1.0});
            } catch (const Error& error) {
                return std::string(error.what());
            }
            return std::string("no error");
        }(),
        HasSubstr("Cannot write '"));
}

} // namespace
