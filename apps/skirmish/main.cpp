// The one Skirmish binary; everything it does lives in src/apps (sub-commands demo, server, play, bot, load).
#include "apps/Cli.h"

int main(int argc, char** argv) { return sk::apps::Main(argc, argv); }
