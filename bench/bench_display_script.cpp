// Draws every listed shape onto the recording display and writes its
// display calls out as a C++ source of BenchScript tables. Usage:
//   shape_script OUT.cpp
#include <cstdio>
#include <string>

#include "bench_display.h"
#include "target/recording/recording.h"

namespace {

// Gives the BenchOp enumerator for a recorded call. The text is pasted after "BenchOp::" in the
// generated source, so it must match the enum in bench_display_script.h letter for letter.
const char *opName(rec::Op op) {
    switch (op) {
    case rec::Op::SetDrawArea: return "Area";
    case rec::Op::DrawStart: return "Start";
    case rec::Op::DrawPixel: return "Pixels";
    case rec::Op::DrawStop: return "Stop";
    case rec::Op::DrawPixelXY: return "PixelXY";
    }
    return "Stop";
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: shape_script OUT.cpp\n");
        return 2;
    }
    std::string out = "// Written by shape_script from the recording display: the display\n"
                      "// calls of every benchmarked shape.\n"
                      "#include \"bench_display_script.h\"\n\nnamespace {\n";
    // Built apart from `out` because its rows name the arrays s0, s1, ..., which must be defined
    // before it.
    std::string table = "const BenchScript kBenchScripts[] = {\n";
    size_t n = 0;
    for (const BenchListed &l : benchShapes()) {
        // The log must hold this shape's calls alone.
        rec::reset();
        l.shape.draw();
        // Checked before the output file is opened, so a broken shape leaves an existing OUT.cpp
        // as it was.
        const std::string errors = rec::protocol_errors();
        if (!errors.empty()) {
            std::fprintf(stderr, "shape_script: %s breaks the stream protocol:\n%s", l.shape.name,
                         errors.c_str());
            return 1;
        }
        char line[160];
        std::snprintf(line, sizeof line, "const BenchCall s%zu[] = {\n", n);
        out += line;
        for (const rec::Call &c : rec::log()) {
            std::snprintf(line, sizeof line, "    {BenchOp::%s, %uu, %uu, %uu, %uu},\n",
                          opName(c.op), c.a, c.b, c.c, c.d);
            out += line;
        }
        out += "};\n";
        std::snprintf(line, sizeof line, "    {\"%s\", s%zu, sizeof s%zu / sizeof s%zu[0]},\n",
                      l.shape.name, n, n, n);
        table += line;
        ++n;
    }
    // The tables stand outside the unnamed namespace, and the header's extern declarations give
    // these const definitions external linkage, so the window benchmark can link to them.
    out += "} // namespace\n\n" + table +
           "};\nconst size_t kBenchScriptCount = " + std::to_string(n) + ";\n";

    std::FILE *f = std::fopen(argv[1], "w");
    bool written = f && std::fputs(out.c_str(), f) >= 0;
    // Buffered text may reach the disk only at fclose, so its failure counts as a failed write
    // too.
    if (f && std::fclose(f) != 0) written = false;
    if (!written) {
        std::fprintf(stderr, "shape_script: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
