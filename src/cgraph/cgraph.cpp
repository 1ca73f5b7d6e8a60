// Drawing one card, face up or face down, as a 6 by 5 block at a screen position.
#include "cgraph.h"
#include "door.h"
#include "graph.h"
#include "utils.h"

#include <cstring>

namespace {
// Turns a card value into coloured text cells, printed through the door kit at a given column and
// row. draw_card takes the colour from get_suit_color and the label from get_card_str, then prints
// five rows of six cells. draw_card_back fills the same block with one shade character, so either
// side fully covers the other. A face or suit out of range ends the program through abort_program.
constexpr uint8_t CARD_BACK_CHAR = 176; // light shade
constexpr int CARD_WIDTH = 6;
constexpr int CARD_LINES = 5;
} // namespace

int16_t get_suit_color(int16_t suit) {
    switch (suit) {
    case 0: // spades
    case 2: // clubs
        return 0;
    case 1: // hearts
    case 3: // diamonds
        return 4;
    default:
        abort_program("get_suit_color(): incorrect suit color\n");
    }
}

// Writes at most four bytes, the terminating null included, so st needs room for four: a ten is
// '1', '0', suit, null. Faces 1 and 14 both give an ace.
void get_card_str(Card_st card, char* st) {
    if (card.face < 1 || card.face > 14)
        abort_program("get_card_str() : card.face out of range.\n");
    if (card.suit < 0 || card.suit > 3)
        abort_program("get_card_str() : incorrect suit encountered\n");
    // The suit characters of the IBM PC character set: 6 spade, 3 heart, 5 club,
    // 4 diamond.
    static const char suit_chars[4] = {6, 3, 5, 4};
    char label[4];
    int length = 0;
    switch (card.face) {
    case 1:
    case 14:
        label[length++] = 'A';
        break;
    case 11:
        label[length++] = 'J';
        break;
    case 12:
        label[length++] = 'Q';
        break;
    case 13:
        label[length++] = 'K';
        break;
    case 10:
        label[length++] = '1';
        label[length++] = '0';
        break;
    default: // 2 to 9
        label[length++] = static_cast<char>('0' + card.face);
        break;
    }
    label[length++] = suit_chars[card.suit];
    label[length] = '\0';
    std::memcpy(st, label, static_cast<std::size_t>(length) + 1);
}

void draw_card(Card_st card, int16_t x, int16_t y) {
    int16_t colour = get_suit_color(card.suit);
    char label[4];
    get_card_str(card, label);
    std::size_t length = std::strlen(label);
    if (length != 2 && length != 3)
        abort_program("draw_card() : invalid length encountered.\n");
    set_both(static_cast<int8_t>(colour), 7);
    // A ten's label is three characters and the others two, so each format has one blank less for
    // a ten: "10" plus suit plus 3 blanks, or "A" plus suit plus 4 blanks, both six cells wide.
    bool ten = length == 3;
    od_set_cursor(y, x);
    od_printf(ten ? "%s   " : "%s    ", label);
    od_set_cursor(y + 1, x);
    od_repeat(' ', CARD_WIDTH);
    od_set_cursor(y + 2, x);
    od_printf(ten ? "  %s " : "  %s  ", label);
    od_set_cursor(y + 3, x);
    od_repeat(' ', CARD_WIDTH);
    od_set_cursor(y + 4, x);
    od_printf(ten ? "   %s" : "    %s", label);
}

void draw_card_back(int16_t x, int16_t y) {
    set_both(1, 7);
    for (int line = 0; line < CARD_LINES; ++line) {
        od_set_cursor(y + line, x);
        od_repeat(static_cast<char>(CARD_BACK_CHAR), CARD_WIDTH);
    }
}
