// Draws the pictures and icons of the default skin and writes them under a resources folder:
// pictures/*.png for the style sheet, icons/*.png with the icon group directories that name them.
// Everything is drawn from shapes (and, for the scale texts, DejaVu Sans from the folder's fonts),
// so the same program always writes the same files.
//
//     qx_make_skin_pictures <resources folder>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace
{
struct tColour
{
    double r = 0, g = 0, b = 0, a = 0;
};

tColour rgb(unsigned value, double alpha = 1.0)
{
    return {((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0,
            alpha};
}

// A picture in straight RGBA, painted with coverage-weighted "over" blending.
class Image
{
public:
    Image(int width, int height) : m_width(width), m_height(height), m_pixels(width * height) {}

    int width() const { return m_width; }
    int height() const { return m_height; }

    void blend(int x, int y, const tColour& colour, double coverage)
    {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height || coverage <= 0)
            return;
        tColour& dst = m_pixels[y * m_width + x];
        const double a = colour.a * std::min(coverage, 1.0);
        const double outA = a + dst.a * (1 - a);
        if (outA <= 0)
            return;
        dst.r = (colour.r * a + dst.r * dst.a * (1 - a)) / outA;
        dst.g = (colour.g * a + dst.g * dst.a * (1 - a)) / outA;
        dst.b = (colour.b * a + dst.b * dst.a * (1 - a)) / outA;
        dst.a = outA;
    }

    // Fills the shape inside(x, y) with 4 x 4 samples per pixel.
    void fill(const std::function<bool(double, double)>& inside, const tColour& colour)
    {
        constexpr int kSamples = 4;
        for (int y = 0; y < m_height; ++y)
        {
            for (int x = 0; x < m_width; ++x)
            {
                int hits = 0;
                for (int sy = 0; sy < kSamples; ++sy)
                    for (int sx = 0; sx < kSamples; ++sx)
                        hits += inside(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples);
                blend(x, y, colour, double(hits) / (kSamples * kSamples));
            }
        }
    }

    bool writePng(const std::string& path) const
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file)
            return false;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png)))
        {
            png_destroy_write_struct(&png, &info);
            std::fclose(file);
            return false;
        }
        png_init_io(png, file);
        png_set_IHDR(png, info, m_width, m_height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png, 9);
        png_write_info(png, info);
        std::vector<png_byte> row(std::size_t(m_width) * 4);
        for (int y = 0; y < m_height; ++y)
        {
            for (int x = 0; x < m_width; ++x)
            {
                const tColour& p = m_pixels[y * m_width + x];
                auto byte = [](double v)
                { return png_byte(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
                const bool clear = byte(p.a) == 0;
                row[x * 4 + 0] = clear ? 0 : byte(p.r);
                row[x * 4 + 1] = clear ? 0 : byte(p.g);
                row[x * 4 + 2] = clear ? 0 : byte(p.b);
                row[x * 4 + 3] = byte(p.a);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        return std::fclose(file) == 0;
    }

private:
    int m_width;
    int m_height;
    std::vector<tColour> m_pixels;
};

// Shapes as inside tests.
std::function<bool(double, double)> roundRect(double left, double top, double right, double bottom,
                                              double radius)
{
    return [=](double x, double y)
    {
        if (x < left || x > right || y < top || y > bottom)
            return false;
        const double cx = std::clamp(x, left + radius, right - radius);
        const double cy = std::clamp(y, top + radius, bottom - radius);
        const double dx = x - cx, dy = y - cy;
        return dx * dx + dy * dy <= radius * radius;
    };
}

std::function<bool(double, double)> circle(double cx, double cy, double radius)
{
    return [=](double x, double y)
    { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius; };
}

double distanceToSegment(double x, double y, double x0, double y0, double x1, double y1)
{
    const double dx = x1 - x0, dy = y1 - y0;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((x - x0) * dx + (y - y0) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double px = x0 + t * dx - x, py = y0 + t * dy - y;
    return std::sqrt(px * px + py * py);
}

// A polyline of the given width with round joints.
std::function<bool(double, double)> polyline(std::vector<std::pair<double, double>> points,
                                             double width)
{
    return [=](double x, double y)
    {
        for (std::size_t i = 1; i < points.size(); ++i)
        {
            if (distanceToSegment(x, y, points[i - 1].first, points[i - 1].second, points[i].first,
                                  points[i].second) <= width / 2)
                return true;
        }
        return false;
    };
}

// A framed rounded field: the border colour outside, the fill inset by one pixel.
void framedField(Image& image, double radius, const tColour& fill, const tColour& border)
{
    const double w = image.width(), h = image.height();
    image.fill(roundRect(0, 0, w, h, radius), border);
    image.fill(roundRect(1, 1, w - 1, h - 1, radius - 1), fill);
}

// A chevron pointing down, centred at (cx, cy).
void chevron(Image& image, double cx, double cy, const tColour& colour)
{
    image.fill(polyline({{cx - 4, cy - 2}, {cx, cy + 2}, {cx + 4, cy - 2}}, 1.6), colour);
}

// Text in DejaVu Sans at a pixel size, its baseline at (x, baseline).
class TextWriter
{
public:
    explicit TextWriter(const std::string& fontFile)
    {
        m_ok = FT_Init_FreeType(&m_library) == 0 &&
               FT_New_Face(m_library, fontFile.c_str(), 0, &m_face) == 0;
    }
    ~TextWriter()
    {
        if (m_face)
            FT_Done_Face(m_face);
        if (m_library)
            FT_Done_FreeType(m_library);
    }
    bool ok() const { return m_ok; }

    int width(const std::string& text, int pixelSize)
    {
        FT_Set_Pixel_Sizes(m_face, 0, pixelSize);
        int advance = 0;
        for (unsigned char c : text)
        {
            if (FT_Load_Char(m_face, c, FT_LOAD_DEFAULT) == 0)
                advance += int(m_face->glyph->advance.x >> 6);
        }
        return advance;
    }

    void draw(Image& image, const std::string& text, int x, int baseline, int pixelSize,
              const tColour& colour)
    {
        FT_Set_Pixel_Sizes(m_face, 0, pixelSize);
        for (unsigned char c : text)
        {
            if (FT_Load_Char(m_face, c, FT_LOAD_RENDER) != 0)
                continue;
            const FT_GlyphSlot glyph = m_face->glyph;
            for (unsigned row = 0; row < glyph->bitmap.rows; ++row)
            {
                for (unsigned column = 0; column < glyph->bitmap.width; ++column)
                {
                    const unsigned char value =
                        glyph->bitmap.buffer[row * glyph->bitmap.pitch + column];
                    image.blend(x + glyph->bitmap_left + int(column),
                                baseline - glyph->bitmap_top + int(row), colour, value / 255.0);
                }
            }
            x += int(glyph->advance.x >> 6);
        }
    }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    bool m_ok = false;
};

// The skin's colours.
const tColour kAccent = rgb(0x3D8EF0);
const tColour kFieldFill = rgb(0x2A3039);
const tColour kFieldBorder = rgb(0x48525F);
const tColour kFieldFillOver = rgb(0x323A45);
const tColour kFieldBorderOver = rgb(0x66768A);
const tColour kFieldFillDisabled = rgb(0x22262C);
const tColour kFieldBorderDisabled = rgb(0x343A42);
const tColour kArrow = rgb(0xC9D1DB);
const tColour kArrowDisabled = rgb(0x59616B);
const tColour kButtonFill = rgb(0x38414D);
const tColour kButtonBorder = rgb(0x505C6B);
const tColour kButtonFillOver = rgb(0x424D5B);
const tColour kButtonBorderOver = rgb(0x72849A);
const tColour kButtonFillDown = rgb(0x2B323B);

// A drop-down field of 40 x 24: nine parts with the divider and the arrow inside the fixed right
// border (20), so that only plain field is stretched.
Image dropdown(const tColour& fill, const tColour& border, const tColour& arrow)
{
    Image image(40, 24);
    framedField(image, 3, fill, border);
    image.fill(roundRect(21, 5, 22, 19, 0), rgb(0x000000, 0.3));
    chevron(image, 31, 12, arrow);
    return image;
}

// A push button of 24 x 24, nine parts with fixed borders of 4.
Image button(const tColour& fill, const tColour& border)
{
    Image image(24, 24);
    framedField(image, 3.5, fill, border);
    return image;
}

// The selected tab: a lighter field with an accent strip on its left edge (fixed left 6).
Image selectedTab()
{
    Image image(24, 24);
    image.fill(roundRect(0, 0, 24, 24, 0), rgb(0x2C333D));
    image.fill(roundRect(0, 0, 3, 24, 0), kAccent);
    return image;
}

Image okIcon()
{
    Image image(16, 16);
    image.fill(circle(8, 8, 7.5), rgb(0x2FA84F));
    image.fill(polyline({{4.6, 8.3}, {7, 10.7}, {11.4, 5.6}}, 1.9), rgb(0xFFFFFF));
    return image;
}

Image errorIcon()
{
    Image image(16, 16);
    image.fill(circle(8, 8, 7.5), rgb(0xE0483E));
    image.fill(roundRect(7, 3.3, 9, 9.6, 1), rgb(0xFFFFFF));
    image.fill(circle(8, 12, 1.15), rgb(0xFFFFFF));
    return image;
}

// The scale of the latency graph: its top value in the upper left corner of a 44 x 14 picture
// whose last column and row stay clear, so that the sheet can stretch only those (fixed left 43,
// fixed top 13) and the text keeps its size whatever the graph's size.
Image latencyScale(TextWriter& text, const std::string& label)
{
    Image image(44, 14);
    text.draw(image, label, 2, 10, 10, rgb(0x8A96A5));
    return image;
}

// The product's title for the header: "Kelvane Audio 2" in bold, 28 pixels high, centred on its
// height so that a label of the picture's size lines up with the About button.
Image productTitle(TextWriter& bold)
{
    const std::string title = "Kelvane Audio 2";
    const int size = 18;
    Image image(bold.width(title, size) + 2, 28);
    bold.draw(image, title, 1, 20, size, rgb(0xF2F5F8));
    return image;
}

// The maker's mark on the left of the header: four level bars in the accent and "MIROLAN" in
// spaced capitals. The last column and row stay clear: the sheet stretches only those.
Image makerMark(TextWriter& bold)
{
    Image image(150, 29);
    const double heights[] = {9, 15, 11, 18};
    for (int i = 0; i < 4; ++i)
    {
        const double left = 1 + i * 5;
        image.fill(roundRect(left, 23 - heights[i], left + 3, 23, 1), kAccent);
    }
    int x = 30;
    for (char c : std::string("MIROLAN"))
    {
        const std::string letter(1, c);
        bold.draw(image, letter, x, 20, 13, rgb(0xA0AAB6));
        x += bold.width(letter, 13) + 3;
    }
    return image;
}

// The program's icon: four level bars (the four outputs) on an accent tile.
Image programIcon(int size)
{
    Image image(size, size);
    const double s = size / 32.0;
    image.fill(roundRect(0.5 * s, 0.5 * s, 31.5 * s, 31.5 * s, 6 * s), kAccent);
    const double heights[] = {12, 20, 15, 23};
    for (int i = 0; i < 4; ++i)
    {
        const double left = (6 + i * 5.5) * s;
        image.fill(roundRect(left, (27 - heights[i]) * s, left + 3.5 * s, 27 * s, 1 * s),
                   rgb(0xFFFFFF));
    }
    return image;
}

// The tray icon: the same bars without the tile, light on any task bar.
Image trayIcon(int size)
{
    Image image(size, size);
    const double s = size / 16.0;
    image.fill(roundRect(0.5 * s, 0.5 * s, 15.5 * s, 15.5 * s, 3 * s), rgb(0x1F4F8A));
    const double heights[] = {6, 10, 7.5, 11.5};
    for (int i = 0; i < 4; ++i)
    {
        const double left = (3 + i * 2.75) * s;
        image.fill(roundRect(left, (13.5 - heights[i]) * s, left + 1.75 * s, 13.5 * s, 0.5 * s),
                   rgb(0xFFFFFF));
    }
    return image;
}

bool readFile(const std::string& path, std::vector<unsigned char>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bool(in) || in.eof();
}

void put16(std::vector<unsigned char>& out, unsigned value)
{
    out.push_back(value & 0xFF);
    out.push_back((value >> 8) & 0xFF);
}

void put32(std::vector<unsigned char>& out, unsigned value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

struct tIconImage
{
    std::string file; // under icons/, linked as RT_ICON with the id below
    int size;
    unsigned id;
};

// An icon group directory: the header (reserved, type 1, count) and one 14-byte entry per image
// (width, height, colours, reserved, planes, bits per pixel, byte count, RT_ICON id).
bool writeGroup(const std::string& folder, const std::string& name,
                const std::vector<tIconImage>& images)
{
    std::vector<unsigned char> out;
    put16(out, 0);
    put16(out, 1);
    put16(out, unsigned(images.size()));
    for (const tIconImage& image : images)
    {
        std::vector<unsigned char> bytes;
        if (!readFile(folder + "/" + image.file, bytes) || bytes.empty())
            return false;
        out.push_back(image.size >= 256 ? 0 : image.size);
        out.push_back(image.size >= 256 ? 0 : image.size);
        out.push_back(0);
        out.push_back(0);
        put16(out, 1);
        put16(out, 32);
        put32(out, unsigned(bytes.size()));
        put16(out, image.id);
    }
    std::ofstream file(folder + "/" + name, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    return bool(file);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: qx_make_skin_pictures <resources folder>\n";
        return 2;
    }
    const std::string root = argv[1];
    const std::string pictures = root + "/pictures";
    const std::string icons = root + "/icons";
    TextWriter text(root + "/fonts/DejaVuSans.ttf");
    TextWriter bold(root + "/fonts/DejaVuSans-Bold.ttf");
    if (!text.ok() || !bold.ok())
    {
        std::cerr << "cannot read the fonts under " << root << "/fonts\n";
        return 1;
    }
    bool ok = true;
    auto write = [&](const Image& image, const std::string& path)
    {
        if (!image.writePng(path))
        {
            std::cerr << "cannot write " << path << "\n";
            ok = false;
        }
    };
    write(dropdown(kFieldFill, kFieldBorder, kArrow), pictures + "/dropdown.png");
    write(dropdown(kFieldFillOver, kFieldBorderOver, kArrow), pictures + "/dropdown-over.png");
    write(dropdown(kFieldFillOver, kAccent, rgb(0xFFFFFF)), pictures + "/dropdown-open.png");
    write(dropdown(kFieldFillDisabled, kFieldBorderDisabled, kArrowDisabled),
          pictures + "/dropdown-disabled.png");
    write(button(kButtonFill, kButtonBorder), pictures + "/button.png");
    write(button(kButtonFillOver, kButtonBorderOver), pictures + "/button-over.png");
    write(button(kButtonFillDown, kAccent), pictures + "/button-down.png");
    write(button(kFieldFillDisabled, kFieldBorderDisabled), pictures + "/button-disabled.png");
    write(selectedTab(), pictures + "/tab-selected.png");
    write(okIcon(), pictures + "/info-ok.png");
    write(errorIcon(), pictures + "/info-error.png");
    write(productTitle(bold), pictures + "/title-ka2.png");
    write(makerMark(bold), pictures + "/maker-mark.png");
    const char* scales[] = {"1.5 ms", "3 ms", "4.5 ms", "6 ms"};
    for (int i = 0; i < 4; ++i)
        write(latencyScale(text, scales[i]), pictures + "/latency-scale-" + char('a' + i) + ".png");

    const std::vector<tIconImage> program = {
        {"program-16.png", 16, 1}, {"program-32.png", 32, 2}, {"program-48.png", 48, 3}};
    const std::vector<tIconImage> tray = {{"tray-16.png", 16, 4}, {"tray-32.png", 32, 5}};
    for (const tIconImage& image : program)
        write(programIcon(image.size), icons + "/" + image.file);
    for (const tIconImage& image : tray)
        write(trayIcon(image.size), icons + "/" + image.file);
    ok = ok && writeGroup(icons, "program.icongroup", program) &&
         writeGroup(icons, "tray.icongroup", tray);
    return ok ? 0 : 1;
}
