// PNG files for the picture tests, written with libpng (the independent judge of what the files
// hold): 8-bit RGB, or RGBA when `alpha` is set, each pixel from `paint`.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

namespace qn::test {

using PixelPainter = std::function<std::array<uint8_t, 4>(uint32_t x, uint32_t y)>;

inline void WritePngFile(const std::filesystem::path& path, uint32_t width, uint32_t height,
                         bool alpha, const PixelPainter& paint) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const uint32_t channels = alpha ? 4 : 3;
    std::vector<uint8_t> row(size_t(width) * channels);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const std::array<uint8_t, 4> c = paint(x, y);
            for (uint32_t k = 0; k < channels; ++k)
                row[size_t(x) * channels + k] = c[k];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

}  // namespace qn::test
