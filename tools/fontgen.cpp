// fontgen: turns the glyph pictures (src/screen/qvga/glyphs/*.txt) into the
// screen library's constant glyph arrays.
//
//   fontgen OUT.cpp FONT.txt...
//
// Each picture file holds one font: a header line
//   font <ArrayName> width <w> height <h> first <code> glyphs <n>
// an optional line taking a run of glyphs from another font given on the
// same command line
//   from <OtherArrayName> <lo> <hi>
// and then every remaining glyph in code order: a line "code <decimal> ..."
// followed by h picture lines of w characters, '#' ink and '.' blank.
// Lines starting with "//" and blank lines are skipped.
//
// Column layout in the arrays:
//   h <= 8: one byte per column, leftmost first; row r is bit 8 - h + r.
//   h > 8:  one 16-bit word per column, high byte first; row r is bit 16 - h + r.
//
// Any fault in a file stops the run with "file:line: message" and exit 1;
// the output file is removed then, so a failed build never links old arrays.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct FromRun {
    std::string font;
    int lo = 0, hi = -1;
    int line = 0;
};

struct Font {
    std::string file;
    std::string name;
    int width = 0, height = 0, first = 0, glyphs = 0;
    FromRun from;
    std::vector<unsigned char> own;   // bytes of the glyphs drawn in this file
    int own_first = 0;                // code of the first of them
    std::vector<unsigned char> bytes; // the whole array, once resolved
};

const char *out_path = nullptr;

[[noreturn]] void fail(const std::string &file, int line, const std::string &msg) {
    if (line > 0)
        std::fprintf(stderr, "%s:%d: %s\n", file.c_str(), line, msg.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", file.c_str(), msg.c_str());
    if (out_path) std::remove(out_path);
    std::exit(1);
}

// The name becomes a C++ identifier, and the file is named after it.
bool identifier(const std::string &s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (char ch : s)
        if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
              ch == '_'))
            return false;
    return true;
}

std::string stem(const std::string &path) {
    size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = base.rfind('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

int bytes_per_column(int height) { return height <= 8 ? 1 : 2; }
int glyph_size(const Font &f) { return f.width * bytes_per_column(f.height); }

// Reads a whole decimal number; false on anything else.
bool number(const std::string &s, int &out) {
    if (s.empty() || s.size() > 6) return false;
    int v = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    out = v;
    return true;
}

std::vector<std::string> words(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    std::string s;
    while (in >> s)
        w.push_back(s);
    return w;
}

struct Line {
    int number;
    std::string text;
};

// The file's meaningful lines: comments and blank lines dropped, a trailing
// CR (a file saved on another system) cut off.
std::vector<Line> read_lines(const std::string &path) {
    std::ifstream in(path);
    if (!in) fail(path, 0, "cannot open");
    std::vector<Line> lines;
    std::string text;
    int n = 0;
    while (std::getline(in, text)) {
        ++n;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.rfind("//", 0) == 0) continue;
        if (text.find_first_not_of(" \t") == std::string::npos) continue;
        lines.push_back({n, text});
    }
    return lines;
}

Font parse(const std::string &path) {
    Font f;
    f.file = path;
    std::vector<Line> lines = read_lines(path);
    if (lines.empty()) fail(path, 0, "no font header");

    size_t at = 0;
    const Line &head = lines[at++];
    std::vector<std::string> w = words(head.text);
    if (w.size() != 10 || w[0] != "font" || w[2] != "width" || w[4] != "height" ||
        w[6] != "first" || w[8] != "glyphs")
        fail(path, head.number,
             "header must be: font <name> width <w> height <h> first <code> glyphs <n>");
    f.name = w[1];
    if (!identifier(f.name)) fail(path, head.number, "font name must be a C++ identifier");
    if (f.name != stem(path))
        fail(path, head.number, "font " + f.name + " must be in a file named " + f.name + ".txt");
    if (!number(w[3], f.width) || f.width < 1 || f.width > 255)
        fail(path, head.number, "width must be 1..255");
    if (!number(w[5], f.height) || f.height < 1 || f.height > 16)
        fail(path, head.number, "height must be 1..16");
    if (!number(w[7], f.first) || f.first > 255)
        fail(path, head.number, "first must be a code 0..255");
    if (!number(w[9], f.glyphs) || f.glyphs < 1 || f.first + f.glyphs > 256)
        fail(path, head.number, "glyphs must be at least 1 and end by code 255");

    int next = f.first;
    if (at < lines.size() && !words(lines[at].text).empty() && words(lines[at].text)[0] == "from") {
        const Line &l = lines[at++];
        std::vector<std::string> fw = words(l.text);
        if (fw.size() != 4 || !number(fw[2], f.from.lo) || !number(fw[3], f.from.hi))
            fail(path, l.number, "from line must be: from <name> <lo> <hi>");
        if (f.from.lo != f.first)
            fail(path, l.number, "from run must start at the font's first code");
        if (f.from.hi < f.from.lo || f.from.hi >= f.first + f.glyphs)
            fail(path, l.number, "from run must end inside the font");
        f.from.font = fw[1];
        f.from.line = l.number;
        next = f.from.hi + 1;
    }
    f.own_first = next;

    const int end = f.first + f.glyphs; // one past the last code
    const int bpc = bytes_per_column(f.height);
    while (at < lines.size()) {
        const Line &l = lines[at++];
        std::vector<std::string> cw = words(l.text);
        int code = -1;
        if (cw.size() < 2 || cw[0] != "code" || !number(cw[1], code))
            fail(path, l.number, "expected: code <decimal> ...");
        if (next >= end)
            fail(path, l.number,
                 "glyph count: header says " + std::to_string(f.glyphs) + " glyphs, found more");
        if (code != next)
            fail(path, l.number,
                 "expected code " + std::to_string(next) + ", found " + std::to_string(code));

        std::vector<unsigned> column(static_cast<size_t>(f.width), 0);
        for (int r = 0; r < f.height; ++r) {
            if (at >= lines.size() || lines[at].text.rfind("code", 0) == 0)
                fail(path, at < lines.size() ? lines[at].number : l.number,
                     "code " + std::to_string(code) + ": picture has " + std::to_string(r) +
                         " rows, want " + std::to_string(f.height));
            const Line &p = lines[at++];
            if (static_cast<int>(p.text.size()) != f.width)
                fail(path, p.number,
                     "picture row is " + std::to_string(p.text.size()) + " wide, want " +
                         std::to_string(f.width));
            const int bit = bpc * 8 - f.height + r;
            for (int i = 0; i < f.width; ++i) {
                char ch = p.text[static_cast<size_t>(i)];
                if (ch == '#')
                    column[static_cast<size_t>(i)] |= 1u << bit;
                else if (ch != '.')
                    fail(path, p.number,
                         std::string("picture may hold only '#' and '.', found '") + ch + "'");
            }
        }
        for (unsigned c : column) {
            if (bpc == 2) f.own.push_back(static_cast<unsigned char>(c >> 8));
            f.own.push_back(static_cast<unsigned char>(c & 0xFF));
        }
        ++next;
    }
    if (next != end)
        fail(path, lines.back().number,
             "glyph count: header says " + std::to_string(f.glyphs) + " glyphs, codes end at " +
                 std::to_string(next - 1));
    return f;
}

// Fills f.bytes, taking its from-run out of the named font first.
void resolve(Font &f, std::map<std::string, Font> &fonts, int depth) {
    if (!f.bytes.empty()) return;
    if (depth > static_cast<int>(fonts.size())) fail(f.file, f.from.line, "from runs form a loop");
    if (!f.from.font.empty()) {
        auto it = fonts.find(f.from.font);
        if (it == fonts.end()) fail(f.file, f.from.line, "from: no font " + f.from.font + " given");
        Font &src = it->second;
        if (src.width != f.width || src.height != f.height)
            fail(f.file, f.from.line, "from: " + src.name + " has another cell size");
        resolve(src, fonts, depth + 1);
        if (f.from.lo < src.first || f.from.hi >= src.first + src.glyphs)
            fail(f.file, f.from.line, "from: " + src.name + " does not hold those codes");
        const size_t g = static_cast<size_t>(glyph_size(f));
        auto b =
            src.bytes.begin() + static_cast<long>(static_cast<size_t>(f.from.lo - src.first) * g);
        f.bytes.assign(b,
                       b + static_cast<long>(static_cast<size_t>(f.from.hi - f.from.lo + 1) * g));
    }
    f.bytes.insert(f.bytes.end(), f.own.begin(), f.own.end());
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: fontgen OUT.cpp FONT.txt...\n");
        return 2;
    }
    out_path = argv[1];
    std::vector<std::string> order;
    std::map<std::string, Font> fonts;
    for (int i = 2; i < argc; ++i) {
        Font f = parse(argv[i]);
        if (fonts.count(f.name)) fail(f.file, 0, "font " + f.name + " given twice");
        order.push_back(f.name);
        fonts[f.name] = f;
    }
    for (const std::string &n : order)
        resolve(fonts[n], fonts, 0);

    std::ostringstream out;
    out << "// Generated by tools/fontgen from src/screen/qvga/glyphs/*.txt; do not edit. Command: "
           "fontgen";
    for (int i = 1; i < argc; ++i)
        out << ' ' << argv[i];
    out << "\n#include \"screen/qvga/fonts.h\"\n";
    for (const std::string &n : order) {
        const Font &f = fonts[n];
        const int g = glyph_size(f);
        out << "\n// " << f.name << ": " << f.width << " x " << f.height << ", codes " << f.first
            << "-" << f.first + f.glyphs - 1 << "\n";
        out << "extern const u8 " << f.name << "[" << f.bytes.size() << "] = {\n";
        char hex[8];
        for (size_t k = 0; k < f.bytes.size(); k += static_cast<size_t>(g)) {
            out << "   ";
            for (int j = 0; j < g; ++j) {
                std::snprintf(hex, sizeof hex, " 0x%02X,", f.bytes[k + static_cast<size_t>(j)]);
                out << hex;
            }
            out << " // " << f.first + static_cast<int>(k / static_cast<size_t>(g)) << "\n";
        }
        out << "};\n";
    }

    const std::string text = out.str();
    std::ofstream o(argv[1], std::ios::binary | std::ios::trunc);
    o << text;
    o.close();
    if (!o) fail(argv[1], 0, "cannot write");
    return 0;
}
