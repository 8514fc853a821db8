#include "image/PngFile.h"

#include "Util/Error.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

namespace reprisa {
namespace {

constexpr const char* kScaleKey = "reprisa-scale";
// A compressed anchor of the largest size is far smaller; more is no anchor.
constexpr std::uintmax_t kLongestFile = 256u * 1024 * 1024;

std::filesystem::path native(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// libpng reports through these; the message is kept for our own error, and the
// functions that call libpng return through setjmp with nothing to unwind.
struct Channel {
    char message[256] = {};
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
    std::ofstream* out = nullptr;
};

Channel* channel_of(png_structp png) {
    return static_cast<Channel*>(png_get_error_ptr(png));
}

void on_error(png_structp png, png_const_charp message) {
    Channel* channel = channel_of(png);
    std::snprintf(channel->message, sizeof channel->message, "%s", message != nullptr ? message : "");
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep into, png_size_t length) {
    auto* channel = static_cast<Channel*>(png_get_io_ptr(png));
    if (length > channel->size - channel->offset) {
        png_error(png, "the file ends early");
    }
    std::memcpy(into, channel->data + channel->offset, length);
    channel->offset += length;
}

void write_bytes(png_structp png, png_bytep from, png_size_t length) {
    auto* channel = static_cast<Channel*>(png_get_io_ptr(png));
    channel->out->write(reinterpret_cast<const char*>(from), static_cast<std::streamsize>(length));
    if (!*channel->out) {
        png_error(png, "the system refused the bytes");
    }
}

void flush_bytes(png_structp) {}

struct Header {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    double scale = 1.0;
};

// The header and the chunks before the pixels; false with channel.message set.
bool read_header(png_structp png, png_infop info, Header* header) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_read_info(png, info);
    header->width = png_get_image_width(png, info);
    header->height = png_get_image_height(png, info);
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(texts[i].key, kScaleKey) == 0 && texts[i].text != nullptr) {
            double scale = 0;
            const char* end = texts[i].text + texts[i].text_length;
            const auto [rest, fault] = std::from_chars(texts[i].text, end, scale);
            if (fault == std::errc() && rest == end && std::isfinite(scale) && scale > 0 && scale <= 16) {
                header->scale = scale;
            }
        }
    }
    return true;
}

// Any colour type and depth to 8-bit BGRA, then the rows.
bool read_rows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != png_get_image_width(png, info) * 4) {
        png_error(png, "unexpected row layout");
    }
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

bool write_rows(png_structp png, png_infop info, const ScreenImage* image, png_bytepp rows, const char* scale) {
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(image->width), static_cast<png_uint_32>(image->height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char*>(kScaleKey);
    text.text = const_cast<char*>(scale);
    text.text_length = std::strlen(scale);
    png_set_text(png, info, &text, 1);
    // Screens compress well at a low level; a higher one costs time for little.
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    png_set_bgr(png);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

void check_size(const std::string& path, std::uint32_t width, std::uint32_t height) {
    const long long pixels = static_cast<long long>(width) * height;
    if (width < 1 || height < 1 || width > kPngLongestSide || height > kPngLongestSide || pixels > kPngMostPixels) {
        throw Error("The image " + quoted(path) + " declares " + std::to_string(width) + " x " +
                    std::to_string(height) + " pixels; at most " + std::to_string(kPngLongestSide) + " a side and " +
                    std::to_string(kPngMostPixels) + " in all are read");
    }
}

} // namespace

ScreenImage read_png(const std::string& path) {
    std::error_code code;
    const std::filesystem::path file = native(path);
    const auto status = std::filesystem::status(file, code);
    if (!std::filesystem::exists(status)) {
        throw Error("The image " + quoted(path) + " does not exist");
    }
    if (!std::filesystem::is_regular_file(status)) {
        throw Error("The image " + quoted(path) + " is not a regular file");
    }
    const std::uintmax_t size = std::filesystem::file_size(file, code);
    if (code || size > kLongestFile) {
        throw Error("The image " + quoted(path) + " is too large to be an anchor: " + std::to_string(size) + " bytes");
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        throw Error("Cannot read the image " + quoted(path) + ": " + std::strerror(errno));
    }
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
        throw Error("The image " + quoted(path) + " is not a PNG file");
    }

    // The size IHDR declares, checked before libpng reads further.
    if (bytes.size() >= 24 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
        const auto word = [&](std::size_t at) {
            return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
                   static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
        };
        check_size(path, word(16), word(20));
    }

    Channel channel;
    channel.data = bytes.data();
    channel.size = bytes.size();
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &channel, on_error, on_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    struct Guard {
        png_structp png;
        png_infop info;
        ~Guard() { png_destroy_read_struct(&png, &info, nullptr); }
    } guard{png, info};
    if (info == nullptr) {
        throw Error("Cannot read the image " + quoted(path) + ": out of memory");
    }
    png_set_read_fn(png, &channel, read_bytes);
    // Text chunks are kept small: only our scale is read from them.
    png_set_chunk_malloc_max(png, 1u << 20);

    Header header;
    if (!read_header(png, info, &header)) {
        throw Error("The image " + quoted(path) + " is not a valid PNG: " + channel.message);
    }
    check_size(path, header.width, header.height);
    const long long pixels = static_cast<long long>(header.width) * header.height;

    ScreenImage image;
    image.width = static_cast<int>(header.width);
    image.height = static_cast<int>(header.height);
    image.scale = header.scale;
    image.bgra.resize(static_cast<std::size_t>(pixels) * 4);
    std::vector<png_bytep> rows(header.height);
    for (png_uint_32 y = 0; y < header.height; ++y) {
        rows[y] = image.bgra.data() + static_cast<std::size_t>(y) * header.width * 4;
    }
    if (!read_rows(png, info, rows.data())) {
        throw Error("The image " + quoted(path) + " is damaged: " + channel.message);
    }
    return image;
}

void write_png(const std::string& path, const ScreenImage& image) {
    if (image.width < 1 || image.height < 1 ||
        image.bgra.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4) {
        throw Error("Cannot write " + quoted(path) + ": the picture is empty or incomplete");
    }
    std::ofstream out(native(path), std::ios::binary | std::ios::trunc);
    if (!out) {
        throw Error("Cannot write " + quoted(path) + ": " + std::strerror(errno));
    }
    Channel channel;
    channel.out = &out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &channel, on_error, on_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    struct Guard {
        png_structp png;
        png_infop info;
        ~Guard() { png_destroy_write_struct(&png, &info); }
    } guard{png, info};
    if (info == nullptr) {
        throw Error("Cannot write " + quoted(path) + ": out of memory");
    }
    png_set_write_fn(png, &channel, write_bytes, flush_bytes);
    char scale[32];
    std::snprintf(scale, sizeof scale, "%.4g", image.scale > 0 && std::isfinite(image.scale) ? image.scale : 1.0);
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        // libpng only reads the rows it writes.
        rows[static_cast<std::size_t>(y)] =
            const_cast<png_bytep>(image.bgra.data() + static_cast<std::size_t>(y) * image.width * 4);
    }
    if (!write_rows(png, info, &image, rows.data(), scale)) {
        throw Error("Cannot write " + quoted(path) + ": " + channel.message);
    }
    out.close();
    if (!out) {
        throw Error("Cannot write " + quoted(path) + ": " + std::strerror(errno));
    }
}

} // namespace reprisa
