// The curved shapes: the test screen's radius-40 circle, a radius-40 disc
// and a rounded rectangle, outlined and filled. The outlines pay one
// single-pixel write per point (236 for the circle); the fills one draw
// window per span (117 for the disc).
#include "bench_display.h"
#include "screen/qvga/lcd_gfx.h"

namespace {

constexpr u16 kInk = 0xF800;

const BenchShapeList
    shapes(BenchRate::Shapes,
           {
               {"circle40", [] { LCD_DrawCircle(200, 200, 40, kInk); }},
               {"disc40", [] { LCD_FillCircle(160, 120, 40, kInk); }},
               {"roundRect", [] { LCD_DrawRoundRect(60, 40, 200, 160, 20, kInk); }},
               {"fillRoundRect", [] { LCD_FillRoundRect(60, 40, 200, 160, 20, kInk); }},
           });

} // namespace
