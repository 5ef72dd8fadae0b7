// The screens the main menu opens: settings, keyboard, joystick, help, cheats and comments.
#pragma once

void menu_settings();
void menu_keyboard();
void menu_joystick();
void menu_help();
void menu_cheats();
// The text editor on the current game's comment file.
void menu_comments();
