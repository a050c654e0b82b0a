// Writes the C++ source of the dither library's tables: for five
// resolutions, six threshold matrices (clustered-dot screens and line
// screens, both at 45 degrees, in three cell sizes) with their gamma tables.
//
// A threshold matrix ranks the pixels of one screen cell: a pixel of
// darkness d (0 white .. 255 black) prints where d >= its threshold, so a
// flat area of darkness d covers about d / 255 of the cell. Thresholds run
// from 1 to 255: white never prints, black always does.
//
// Usage: zldither_gen <output.cpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

namespace {

struct Resolution {
    const char *name;  // symbol suffix
    int ratio;         // vertical over horizontal resolution
    int columns[3];    // cell columns for Fine, Normal, Coarse
    double gamma;      // dot-gain compensation of the Normal mesh
};

// Horizontal screen rulings, 45 degrees: resolution / (columns / sqrt 2).
//   300 dpi: 71, 53, 35 lines per inch    600 dpi: 106, 71, 53
//   1200 dpi: 141, 106, 71
// The vertical cell size follows the resolution ratio, so the screen is the
// same on paper.
const Resolution kResolutions[] = {
    {"600x2400", 4, {8, 12, 16}, 1.45},
    {"600x1200", 2, {8, 12, 16}, 1.40},
    {"600x600", 1, {8, 12, 16}, 1.30},
    {"300x300", 1, {6, 8, 12}, 1.15},
    {"1200x1200", 1, {12, 16, 24}, 1.45},
};

// An ordered-dither rank of a pixel in a 64 x 64 tile: breaks ties between
// equally placed pixels so that they are taken in a spread-out order.
int bayer(int x, int y)
{
    int v = 0;
    for (int bit = 5; bit >= 0; --bit) {
        const int xb = (x >> bit) & 1;
        const int yb = (y >> bit) & 1;
        v = (v << 2) | ((xb ^ yb) << 1) | yb;
    }
    return v;
}

int64_t square(int64_t v) { return v * v; }

// Thresholds of a cell of `columns` x `columns * ratio` pixels. Positions
// are in units of 1/(2 * ratio) horizontal pixel, so that both axes have
// the same unit on paper and the cell is S x S units.
std::vector<unsigned char> makeMatrix(int columns, int ratio, bool lines)
{
    const int rows = columns * ratio;
    const int64_t S = 2LL * columns * ratio;
    const int n = columns * rows;
    std::vector<int64_t> key(n);
    std::vector<int> tie(n);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            const int64_t X = 2LL * x * ratio;
            const int64_t Y = 2LL * y;
            int64_t k;
            if (lines) {
                // Lines along x + y = 0 (mod S), growing from their middle.
                const int64_t L = (X + Y) % S;
                k = std::min(L, S - L);
            } else {
                // Round dots on a 45-degree lattice (cell corners and the
                // cell centre); they grow until they touch as a checkerboard
                // at half coverage, after which the round holes between them
                // close.
                const int64_t h = S / 2;
                const int64_t dots[5][2] = {{0, 0}, {S, 0}, {0, S}, {S, S}, {h, h}};
                const int64_t holes[4][2] = {{h, 0}, {0, h}, {S, h}, {h, S}};
                int64_t dd = INT64_MAX, dh = INT64_MAX;
                for (const auto &d : dots)
                    dd = std::min(dd, square(X - d[0]) + square(Y - d[1]));
                for (const auto &o : holes)
                    dh = std::min(dh, square(X - o[0]) + square(Y - o[1]));
                k = dd <= dh ? dd : 4 * S * S - dh;
            }
            key[y * columns + x] = k;
            tie[y * columns + x] = bayer(x & 63, y & 63);
        }
    }
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        if (key[a] != key[b])
            return key[a] < key[b];
        if (tie[a] != tie[b])
            return tie[a] < tie[b];
        return a < b;
    });
    std::vector<unsigned char> matrix(n);
    for (int rank = 0; rank < n; ++rank)
        matrix[order[rank]] =
            static_cast<unsigned char>(((rank + 1) * 255 + n - 1) / n);  // 1 .. 255
    return matrix;
}

// Darkness in, darkness compared with the thresholds out: a power curve
// that lightens the middle tones against the spread of the toner dots.
std::vector<unsigned char> makeGamma(double exponent)
{
    std::vector<unsigned char> g(256);
    for (int d = 0; d < 256; ++d)
        g[d] = static_cast<unsigned char>(std::lround(255.0 * std::pow(d / 255.0, exponent)));
    return g;
}

void writeArray(FILE *f, const std::string &name, const std::vector<unsigned char> &bytes,
                int perLine)
{
    fprintf(f, "const unsigned char %s[%zu] = {", name.c_str(), bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        fprintf(f, "%s%u%s", i % perLine == 0 ? "\n    " : "", bytes[i],
                i + 1 < bytes.size() ? "," : "");
    fprintf(f, "\n};\n");
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <output.cpp>\n", argv[0]);
        return 2;
    }
    FILE *f = fopen(argv[1], "w");
    if (!f) {
        perror(argv[1]);
        return 1;
    }
    fprintf(f,
            "// Generated by zldither_gen: the dither library's threshold matrices and\n"
            "// gamma tables. Do not edit.\n\n"
            "#include <cstdint>\n\n"
            "// One table entry, as the filter reads it.\n"
            "struct zl_dither_entry {\n"
            "    unsigned char *matrix;\n"
            "    unsigned char *gamma;\n"
            "    uint16_t width;\n"
            "    uint16_t height;\n"
            "};\n\n"
            "namespace {\n\n");
    const char *kinds[2] = {"Mesh", "LineArt"};
    const char *sizes[3] = {"Fine", "Normal", "Coarse"};
    for (const Resolution &r : kResolutions) {
        for (int kind = 0; kind < 2; ++kind) {
            for (int size = 0; size < 3; ++size) {
                const int columns = r.columns[size];
                const std::string base = std::string(r.name) + "_" + kinds[kind] + sizes[size];
                fprintf(f, "// %s, %s %s: %d x %d cell\n", r.name, kinds[kind], sizes[size],
                        columns, columns * r.ratio);
                writeArray(f, "kMatrix" + base, makeMatrix(columns, r.ratio, kind == 1), columns);
                // Finer cells gain more; line screens gain less than dots.
                const double exponent = r.gamma + 0.1 * (1 - size) - (kind == 1 ? 0.1 : 0.0);
                writeArray(f, "kGamma" + base, makeGamma(exponent), 16);
                fprintf(f, "\n");
            }
        }
    }
    fprintf(f, "}  // namespace\n\n#define ZL_EXPORT __attribute__((visibility(\"default\")))\n\n");
    for (const Resolution &r : kResolutions) {
        fprintf(f, "extern \"C\" {\nZL_EXPORT extern const zl_dither_entry ditherGamma%s[6];\n", r.name);
        fprintf(f, "const zl_dither_entry ditherGamma%s[6] = {\n", r.name);
        for (int kind = 0; kind < 2; ++kind) {
            for (int size = 0; size < 3; ++size) {
                const std::string base = std::string(r.name) + "_" + kinds[kind] + sizes[size];
                const int columns = r.columns[size];
                fprintf(f,
                        "    {const_cast<unsigned char *>(kMatrix%s), "
                        "const_cast<unsigned char *>(kGamma%s), %d, %d},\n",
                        base.c_str(), base.c_str(), columns, columns * r.ratio);
            }
        }
        fprintf(f, "};\n}\n\n");
    }
    if (fclose(f) != 0) {
        perror(argv[1]);
        return 1;
    }
    return 0;
}
