/*
 * Starts the program; the desktop app's return value becomes the exit code.
 */
#include "app/run_desktop_app.hpp"

int main() { return marqen::run_desktop_app(); }
