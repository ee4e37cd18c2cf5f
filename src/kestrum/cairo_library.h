// The rasteriser's library, opened on first use. Most processes render nothing; linked, it would
// make every one of them load it, and the display libraries it pulls in, at start.
#pragma once

#include <cairo.h>

namespace kestrum {

// The functions region rendering calls, each under its name without the library's prefix.
#define KESTRUM_CAIRO_FUNCTIONS(X) \
  X(clip)                          \
  X(close_path)                    \
  X(create)                        \
  X(curve_to)                      \
  X(destroy)                       \
  X(fill)                          \
  X(fill_preserve)                 \
  X(get_source)                    \
  X(image_surface_create_for_data) \
  X(line_to)                       \
  X(matrix_init)                   \
  X(matrix_invert)                 \
  X(move_to)                       \
  X(new_path)                      \
  X(paint_with_alpha)              \
  X(pattern_set_filter)            \
  X(rectangle)                     \
  X(restore)                       \
  X(save)                          \
  X(set_fill_rule)                 \
  X(set_line_cap)                  \
  X(set_line_join)                 \
  X(set_line_width)                \
  X(set_miter_limit)               \
  X(set_source_rgba)               \
  X(set_source_surface)            \
  X(status)                        \
  X(stroke_preserve)               \
  X(surface_destroy)               \
  X(surface_flush)                 \
  X(surface_status)                \
  X(transform)

struct CairoLibrary {
#define KESTRUM_CAIRO_POINTER(name) decltype(&::cairo_##name) name = nullptr;
  KESTRUM_CAIRO_FUNCTIONS(KESTRUM_CAIRO_POINTER)
#undef KESTRUM_CAIRO_POINTER
};

// The library with every function found, opened once for the process; nothing when it is not
// installed or lacks one of them.
const CairoLibrary* cairo_library();

}  // namespace kestrum
