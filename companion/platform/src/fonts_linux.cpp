// Font files on Linux: DejaVu Sans and DejaVu Sans Mono where the usual distributions put them.
#include "tesk/platform/fonts.hpp"

namespace tesk::platform {

FontFiles system_font_files() {
  return {
      .proportional = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                       "/usr/share/fonts/TTF/DejaVuSans.ttf",
                       "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",
                       "/usr/share/fonts/dejavu/DejaVuSans.ttf"},
      .monospace = {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                    "/usr/share/fonts/TTF/DejaVuSansMono.ttf",
                    "/usr/share/fonts/dejavu-sans-mono-fonts/DejaVuSansMono.ttf",
                    "/usr/share/fonts/dejavu/DejaVuSansMono.ttf"},
  };
}

} // namespace tesk::platform
