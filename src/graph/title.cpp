// The title screen: the game's name in two bands of shadowed block letters, the
// version, the maker's credits and the press line.
#include "door.h"
#include "graph.h"
#include "version.h"

namespace {

// 0.0.4 is shown as 0.004: the minor and patch numbers are its three decimals.
constexpr double Version =
    TREVALLO_VERSION_MAJOR + (TREVALLO_VERSION_MINOR * 10 + TREVALLO_VERSION_PATCH) / 1000.0;

// Each band: five lines of letters and one of shadow, the shadow running along the
// right and lower edges of every stroke. Band widths are 37 and 35 columns, centred.
const char* const Top_band[6] = {
    "████████┐ ██████┐  ███████┐ ██┐   ██┐", "└──██┌──┘ ██┌──██┐ ██┌────┘ ██│   ██│",
    "   ██│    ██████┌┘ █████┐   └██┐ ██┌┘", "   ██│    ██┌─██│  ██┌──┘    └████┌┘",
    "   ██│    ██│ └██┐ ███████┐   └██┌┘",   "   └─┘    └─┘  └─┘ └──────┘    └─┘",
};
const char* const Bottom_band[6] = {
    " █████┐  ██┐      ██┐       █████┐",  "██┌──██┐ ██│      ██│      ██┌──██┐",
    "███████│ ██│      ██│      ██│  ██│", "██┌──██│ ██│      ██│      ██│  ██│",
    "██│  ██│ ███████┐ ███████┐ └█████┌┘", "└─┘  └─┘ └──────┘ └──────┘  └────┘",
};

// Blanks ahead of each band line, so that the band stands in the middle of 80 columns.
constexpr int Top_indent = (80 - 37) / 2;
constexpr int Bottom_indent = (80 - 35) / 2;

void print_band_line(const char* art, int indent) {
    od_printf("%*s", indent, "");
    print_art(art);
    od_printf("\n\r");
}

} // namespace

void display_starting_screen() {
    cls();
    od_printf("\n\r");
    // Line 2 starts with one blank in bright white before the band's own colour.
    od_printf("`bright white` `dark red black`");
    print_band_line(Top_band[0], Top_indent - 1);
    print_band_line(Top_band[1], Top_indent);
    set_f(15);
    print_band_line(Top_band[2], Top_indent);
    print_band_line(Top_band[3], Top_indent);
    set_f(1);
    print_band_line(Top_band[4], Top_indent);
    print_band_line(Top_band[5], Top_indent);
    od_printf("\n\r");
    set_f(4);
    print_band_line(Bottom_band[0], Bottom_indent);
    print_band_line(Bottom_band[1], Bottom_indent);
    set_f(15);
    print_band_line(Bottom_band[2], Bottom_indent);
    print_band_line(Bottom_band[3], Bottom_indent);
    set_f(1);
    print_band_line(Bottom_band[4], Bottom_indent);
    print_band_line(Bottom_band[5], Bottom_indent);

    set_f(15);
    od_printf("                            Trevallo %.3g beta\n\r", Version);
    xy(1, 16);
    print_centered("A game of nerve and cards from TW Software", 80);
    xy(1, 17);
    print_centered("Bet high, guess right and climb the pyramid", 80);
    xy(1, 19);
    od_printf("                               Press ");
    print_button("Enter");
}
