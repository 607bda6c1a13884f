/* The peer of the start-up bench: a bare ncurses C program that draws the
 * catalog program's main menu (the same text, colours and cursor) and waits
 * for a key, the way a careful C programmer would write it: the locale's
 * character set (the one category the catalog program takes from the
 * locale too), initscr, the colour pairs it needs, one refresh. It reads no
 * files. */
#define _XOPEN_SOURCE_EXTENDED 1
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <locale.h>
#include <string.h>
#include <wchar.h>

static void bar(int y, int x, int n) {
    for (int i = 0; i < n; ++i) mvaddwstr(y, x + i, L"\u2593");
}

int main(void) {
    setlocale(LC_CTYPE, "");
    initscr();
    raw();
    nonl();
    noecho();
    keypad(stdscr, TRUE);
    start_color();
    init_pair(1, COLOR_WHITE, COLOR_BLACK);
    init_pair(2, COLOR_BLACK, COLOR_WHITE);
    attron(COLOR_PAIR(1));
    bar(0, 0, 22);
    mvaddstr(0, 22, "  F O R   S P O R T S   C A R D S  ");
    bar(0, 57, 22);
    attron(COLOR_PAIR(2));
    mvaddstr(24, 0, " F1 - TOGGLE COLOR ");
    mvaddstr(24, 32, " INDEX [ OFF ] ");
    mvaddstr(24, 68, " F10 - DOS ");
    mvaddstr(4, 27, " <1> Make New Entries ");
    attron(COLOR_PAIR(1));
    mvaddstr(6, 27, " <2> Edit An Existing Entry ");
    mvaddstr(8, 27, " <3> Search / Printed Reports ");
    mvaddstr(10, 27, " <4> Catalog Utilities ");
    mvaddstr(12, 27, " <5> File Name [ CARDS      ] ");
    mvaddstr(14, 27, " <6> Level [ COLLECTOR    ] ");
    mvaddstr(17, 29, "Select a function: ");
    move(17, 47);
    curs_set(2);
    refresh();
    getch();
    endwin();
    return 0;
}
