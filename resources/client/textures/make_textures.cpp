// Writes the six table textures as 24-bit uncompressed bitmaps (rows bottom-up) into the
// folder given on the command line, named after their resource ids:
//   139 wood grain of the rails (256 x 256), 141 green baize of the bed and cushions,
//   147 cue ball, 148 black ball, 150 yellow ball, 151 red ball (128 x 128 each).
// Everything is computed here from a fixed seed, so every build makes the same images.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Rgb {
    int r, g, b;
};

class Image {
public:
    Image(int width, int height) : m_Width(width), m_Height(height), m_Pixels(width * height) {}
    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    // Row 0 is the top row of the picture.
    void Set(int x, int y, Rgb c) {
        if (x >= 0 && y >= 0 && x < m_Width && y < m_Height)
            m_Pixels[y * m_Width + x] = c;
    }
    const Rgb& At(int x, int y) const { return m_Pixels[y * m_Width + x]; }

private:
    int m_Width, m_Height;
    std::vector<Rgb> m_Pixels;
};

uint8_t Clamp(int v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

bool WriteBitmap(const std::string& path, const Image& img) {
    const uint32_t rowBytes = ((uint32_t(img.Width()) * 3 + 3) / 4) * 4;
    const uint32_t imageBytes = rowBytes * uint32_t(img.Height());
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    PutU32(out, 54 + imageBytes);
    PutU32(out, 0);
    PutU32(out, 54);
    PutU32(out, 40);
    PutU32(out, uint32_t(img.Width()));
    PutU32(out, uint32_t(img.Height()));
    PutU16(out, 1);
    PutU16(out, 24);
    PutU32(out, 0);
    PutU32(out, imageBytes);
    PutU32(out, 2835);
    PutU32(out, 2835);
    PutU32(out, 0);
    PutU32(out, 0);
    for (int y = img.Height() - 1; y >= 0; --y) {
        for (int x = 0; x < img.Width(); ++x) {
            const Rgb& c = img.At(x, y);
            out.push_back(Clamp(c.b));
            out.push_back(Clamp(c.g));
            out.push_back(Clamp(c.r));
        }
        for (uint32_t pad = uint32_t(img.Width()) * 3; pad < rowBytes; ++pad)
            out.push_back(0);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

// Hash noise in [0, 1) for an integer lattice point.
double Hash(int x, int y, uint32_t seed) {
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xFFFFFF) / double(0x1000000);
}

// Smooth value noise, wrapping every `period` lattice cells so the textures tile.
double ValueNoise(double x, double y, int period, uint32_t seed) {
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    auto at = [&](int i, int j) {
        return Hash(((i % period) + period) % period, ((j % period) + period) % period, seed);
    };
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const double bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return top + (bottom - top) * sy;
}

Image Wood() {
    Image img(256, 256);
    const double kPi = 3.14159265358979;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const double warp = 2.5 * ValueNoise(x / 64.0, y / 16.0, 4, 7) +
                                0.6 * ValueNoise(x / 16.0, y / 8.0, 16, 8);
            const double ring = 0.5 + 0.5 * std::sin(2 * kPi * (y / 256.0 * 18 + warp));
            const double grain = std::pow(ring, 3.0);
            const double fleck = (Hash(x, y, 9) - 0.5) * 10;
            img.Set(x, y,
                    {int(70 + 55 * grain + fleck), int(24 + 22 * grain + fleck / 2),
                     int(14 + 12 * grain + fleck / 3)});
        }
    }
    return img;
}

Image Baize() {
    Image img(128, 128);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            const double cloud = ValueNoise(x / 16.0, y / 16.0, 8, 3) - 0.5;
            const double fibre = Hash(x, y, 4) - 0.5;
            const int weave = ((x + y) % 2) ? 3 : -3;
            const int shade = int(cloud * 10 + fibre * 12) + weave;
            img.Set(x, y, {34 + shade / 2, 126 + shade, 74 + shade / 2});
        }
    }
    return img;
}

// 5 x 7 glyphs of the word mark, top row first.
struct Glyph {
    char letter;
    const char* rows[7];
};
const Glyph kGlyphs[] = {
    {'Q', {"01110", "10001", "10001", "10001", "10101", "10010", "01101"}},
    {'U', {"10001", "10001", "10001", "10001", "10001", "10001", "01110"}},
    {'E', {"11111", "10000", "10000", "11110", "10000", "10000", "11111"}},
    {'L', {"10000", "10000", "10000", "10000", "10000", "10000", "11111"}},
    {'I', {"01110", "00100", "00100", "00100", "00100", "00100", "01110"}},
    {'N', {"10001", "11001", "10101", "10011", "10001", "10001", "10001"}},
};
constexpr const char* kWordMark = "QUELLIN";

const Glyph* FindGlyph(char c) {
    for (const Glyph& g : kGlyphs)
        if (g.letter == c)
            return &g;
    return nullptr;
}

// Draws the word mark centred on (cx, cy), each glyph row doubled in height because the
// texture is squeezed twice as much vertically on the ball as around it.
void WordMark(Image& img, int cx, int cy, Rgb ink) {
    const int letters = int(std::string(kWordMark).size());
    const int left = cx - (letters * 6 - 1) / 2;
    const int top = cy - 7;
    for (int i = 0; i < letters; ++i) {
        const Glyph* g = FindGlyph(kWordMark[i]);
        for (int row = 0; row < 7 && g; ++row)
            for (int col = 0; col < 5; ++col)
                if (g->rows[row][col] == '1') {
                    img.Set(left + i * 6 + col, top + row * 2, ink);
                    img.Set(left + i * 6 + col, top + row * 2 + 1, ink);
                }
    }
}

Image Ball(Rgb base, Rgb ink, bool twoMarks, uint32_t seed) {
    Image img(128, 128);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const int n = int((Hash(x, y, seed) - 0.5) * 6);
            img.Set(x, y, {base.r + n, base.g + n, base.b + n});
        }
    if (twoMarks) {
        WordMark(img, 32, 64, ink);
        WordMark(img, 96, 64, ink);
    }
    return img;
}

Image CueBall() {
    Image img = Ball({238, 238, 232}, {0, 0, 0}, false, 5);
    // A few faint grey spots so that the cue ball's roll can be seen.
    const int spots[][2] = {{20, 40}, {52, 88}, {84, 30}, {110, 76}, {64, 110}, {36, 16}};
    for (const auto& s : spots)
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx)
                if (dx * dx + dy * dy <= 9)
                    img.Set(s[0] + dx, s[1] + dy, {196, 196, 196});
    return img;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    const struct {
        const char* name;
        Image image;
    } textures[] = {
        {"139.bmp", Wood()},
        {"141.bmp", Baize()},
        {"147.bmp", CueBall()},
        {"148.bmp", Ball({52, 52, 52}, {245, 245, 245}, true, 6)},
        {"150.bmp", Ball({232, 196, 30}, {112, 112, 112}, true, 10)},
        {"151.bmp", Ball({196, 24, 24}, {245, 245, 245}, true, 11)},
    };
    for (const auto& t : textures) {
        if (!WriteBitmap(dir + t.name, t.image)) {
            std::fprintf(stderr, "cannot write %s%s\n", dir.c_str(), t.name);
            return 1;
        }
    }
    return 0;
}
