// How many bytes each encoder sends for typical screen work: a clear and full repaint of a
// busy screen, a window opened and removed over it, and a 78-column rule; then the game's
// own screens as a caller receives them, with the time they take at 2400 bps.
#include "kit.h"

#include "cardutil.h"
#include "globals.h"
#include "graph.h"
#include "trevallo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A line that only counts what it is given.
// Keys can be queued for screens that wait for one.
struct CountingLine final : KitTransport {
    std::size_t bytes = 0;
    int keys_to_give = 0;
    const char* name() const override { return "counter"; }
    bool write(const uint8_t*, std::size_t size) override {
        bytes += size;
        return true;
    }
    bool wait_input(int64_t) override { return keys_to_give > 0; }
    bool read_keys(std::vector<KitKey>& keys) override {
        if (keys_to_give > 0) {
            --keys_to_give;
            keys.push_back(KitKey{'x', KIT_KEY_NONE, false});
        }
        return true;
    }
    bool carrier() override { return true; }
};

CountingLine line;

std::size_t sent() {
    kit_flush();
    std::size_t n = line.bytes;
    line.bytes = 0;
    return n;
}

// A busy screen: text in runs of varying colour, some blank stretches, box rules.
void draw_busy_screen() {
    std::mt19937 random(80 * 25);
    for (int l = 1; l <= 25; ++l) {
        od_set_cursor(l, 1);
        int column = 1;
        const int last = l == 25 ? 79 : 80;
        while (column <= last) {
            int run = 1 + static_cast<int>(random() % 8);
            run = std::min(run, last - column + 1);
            od_set_attrib(static_cast<int>(random() % 128));
            int kind = static_cast<int>(random() % 6);
            for (int i = 0; i < run; ++i) {
                char ch = kind == 0   ? ' '
                          : kind == 1 ? static_cast<char>(0xC4)
                                      : static_cast<char>('A' + random() % 58);
                if (ch == '`')
                    ch = 'x';
                od_printf("%c", ch);
            }
            column += run;
        }
    }
}

struct Figures {
    std::size_t draw, repaint_full, repaint_sparse, window_open, window_close, rule;
};

Figures measure(bool avatar) {
    od_control.user_ansi = !avatar;
    od_control.user_avatar = avatar;
    od_control.od_full_colour = false;
    const uint8_t box[6] = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9};
    std::memcpy(od_control.od_box_chars, box, sizeof box);
    kit_terminal_start();
    Figures f{};
    od_emulate('\f');
    draw_busy_screen();
    f.draw = sent();

    std::vector<uint8_t> snapshot(OD_SCREEN_BUFFER_SIZE);
    od_save_screen(snapshot.data());
    od_control.od_full_put = true;
    od_emulate('\f');
    od_restore_screen(snapshot.data());
    f.repaint_full = sent();
    od_control.od_full_put = false;
    od_emulate('\f');
    od_restore_screen(snapshot.data());
    f.repaint_sparse = sent();

    void* window = od_window_create(20, 6, 60, 18, nullptr, 0x1F, 0x1E, 0x17, 0);
    f.window_open = sent();
    od_window_remove(window);
    f.window_close = sent();

    od_set_cursor(3, 2);
    sent();
    od_set_attrib(0x0B);
    od_repeat(static_cast<char>(0xC4), 78);
    f.rule = sent();
    return f;
}

struct GameFigures {
    std::size_t title, board, help, fame, instructions, redraw;
};

// The game's screens, with the settings the game starts the kit with.
GameFigures measure_game(bool avatar) {
    od_control.user_ansi = !avatar;
    od_control.user_avatar = avatar;
    od_control.od_full_colour = true;
    od_control.od_full_put = true;
    const uint8_t box[6] = {219, 223, 219, 219, 223, 223};
    std::memcpy(od_control.od_box_chars, box, sizeof box);
    od_control.user_timelimit = 60;
    kit_terminal_start();
    fill_deck();
    Current_score = 200;
    GameFigures f{};
    sent();
    display_starting_screen();
    f.title = sent();
    cls();
    draw_opening_screen();
    flip_card(0);
    display_prompt_at("Enter Bet", 2, 22);
    f.board = sent();
    line.keys_to_give = 1;
    display_betting_help();
    f.help = sent();
    line.keys_to_give = 1;
    display_hall_of_fame();
    f.fame = sent();
    line.keys_to_give = 2;
    display_game_instructions();
    f.instructions = sent();
    refresh_screen();
    f.redraw = sent();
    return f;
}

} // namespace

int main() {
    kit_set_transport(&line);
    Figures ansi = measure(false);
    Figures avatar = measure(true);
    std::printf("%-46s %8s %8s\n", "bytes sent", "ANSI", "AVATAR");
    auto row = [](const char* what, std::size_t a, std::size_t b) {
        std::printf("%-46s %8zu %8zu\n", what, a, b);
    };
    row("busy 80x25 screen drawn cell by cell", ansi.draw, avatar.draw);
    row("clear + repaint (od_full_put on)", ansi.repaint_full, avatar.repaint_full);
    row("clear + repaint (od_full_put off)", ansi.repaint_sparse, avatar.repaint_sparse);
    row("window 41x13 opened over it", ansi.window_open, avatar.window_open);
    row("window removed", ansi.window_close, avatar.window_close);
    row("78-column rule with od_repeat", ansi.rule, avatar.rule);

    GameFigures game_ansi = measure_game(false);
    GameFigures game_avatar = measure_game(true);
    std::printf("\n%-46s %8s %8s %14s\n", "the game's screens", "ANSI", "AVATAR", "s at 2400 bps");
    auto game_row = [](const char* what, std::size_t a, std::size_t b) {
        std::printf("%-46s %8zu %8zu %6.1f %6.1f\n", what, a, b, static_cast<double>(a) / 240,
                    static_cast<double>(b) / 240);
    };
    game_row("title screen", game_ansi.title, game_avatar.title);
    game_row("board with the first card and the prompt", game_ansi.board, game_avatar.board);
    game_row("betting help opened and closed", game_ansi.help, game_avatar.help);
    game_row("hall of fame (empty) and back to the board", game_ansi.fame, game_avatar.fame);
    game_row("instructions, both pages, and back", game_ansi.instructions,
             game_avatar.instructions);
    game_row("Redraw of the board", game_ansi.redraw, game_avatar.redraw);
    kit_set_transport(nullptr);
    return 0;
}
