// The one Skirmish binary; everything it does lives in src/apps (sub-commands demo, server, play, bot, load). It
// is the only program that links the window client, which runs `play`.
#include "apps/Cli.h"
#include "apps/window/PlayWindow.h"

int main(int argc, char** argv) { return sk::apps::Main(argc, argv, &sk::apps::RunPlayWindow); }
