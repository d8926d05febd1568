// The straight-edged shapes: streamed fills (one draw window each), the
// scanline triangle (one window per row) and the general line (one
// single-pixel write per pixel). Named by the shape's size.
#include "bench_display.h"
#include "screen/qvga/lcd_gfx.h"

namespace {

constexpr u16 kInk = 0xF800;

const BenchShapeList
    shapes(BenchRate::Pixels,
           {
               {"fillRect/320/240", [] { LCD_FillRect(0, 0, LCD_WIDTH, LCD_HEIGHT, kInk); }},
               {"fillRect/40/30", [] { LCD_FillRect(0, 0, 40, 30, kInk); }},
               {"fillRect/4/4", [] { LCD_FillRect(0, 0, 4, 4, kInk); }},
               // Edges past the old 16-bit product bound.
               {"fillTriangle/319/239", [] { LCD_FillTriangle(0, 0, 319, 119, 10, 239, kInk); }},
               {"fillTriangle/30/20", [] { LCD_FillTriangle(0, 0, 30, 10, 10, 20, kInk); }},
               {"drawLine/319/239", [] { LCD_DrawLine(0, 0, 319, 239, kInk); }},
               {"drawLine/40/239", [] { LCD_DrawLine(0, 0, 40, 239, kInk); }},
               {"drawLine/319/0", [] { LCD_DrawLine(0, 0, 319, 0, kInk); }},
           });

} // namespace
