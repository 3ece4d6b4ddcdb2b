// `skirmish play`: the game in a window (keyboard, mouse, touch, game controllers), against a server or an embedded
// one with bots. This file parses the options; the window client (src/apps/window) runs them.
#include "apps/PlayCommand.h"

#include <CLI/CLI.hpp>

#include <cstdio>

#include "apps/Cli.h"

namespace sk::apps {

// Binds the command's options to one shared PlayOptions and leaves the work for later. Parsing
// fills the struct, the callback then stores a closure in toRun, and that closure makes the last
// checks and hands the options to play. CLI11 keeps references to the fields, so the struct must
// outlive this function; the lambdas' shared pointers see to that.
void AddPlayCommand(CLI::App& app, CommandToRun& toRun, PlayFunction play) {
  CLI::App* command = app.add_subcommand("play", "Play in a window, against a server or an embedded one with bots");
  auto o = std::make_shared<PlayOptions>();
  command->add_option("--bots", o->bots, "Bots that join the room on the embedded room service")
      ->check(CLI::Range(0, 31))
      ->capture_default_str();
  command->add_option("--server", o->server, "Play on this room service (HOST:PORT) instead of an embedded one");
  command->add_option("--name", o->name, "Nick name to type into the menu");
  command->add_option("--width", o->width, "Window width in pixels")->check(CLI::Range(320, 7680))->capture_default_str();
  command->add_option("--height", o->height, "Window height in pixels")->check(CLI::Range(200, 4320))->capture_default_str();
  command->add_flag("--fullscreen", o->fullScreen, "Start full screen");
  // vsync starts out true, so the flag needs a callback that clears it; a plain bool binding would
  // set it.
  command->add_flag("--no-vsync", [o](std::int64_t) { o->vsync = false; }, "Draw as fast as possible");
  command->add_flag("--hidden", o->hidden, "Draw without showing the window");
  command->add_option("--volume", o->volume, "Master volume, 0 to 1")->check(CLI::Range(0.0f, 1.0f))->capture_default_str();
  command->add_option("--screenshot", o->screenshot, "Save the frame at --after seconds as a PNG and exit");
  command->add_option("--after", o->after, "Seconds of play before the screenshot")->check(CLI::NonNegativeNumber);
  command->add_option("--script", o->script, "Play scripted input from a JSON file (a list of steps)")
      ->check(CLI::ExistingFile);
  command->add_option("--seconds", o->seconds, "Exit after this many seconds of play; 0 = until closed")
      ->check(CLI::NonNegativeNumber);
  command->add_option("--frame-time", o->frameTime, "Advance the game this many seconds per frame (0 = real time)")
      ->check(CLI::Range(0.0f, 0.25f));
  command->add_option("--seed", o->seed, "Seed of the bots' choices")->capture_default_str();
  command->add_flag("--autopilot", o->autopilot, "A bot plays for you: it creates a room (demos, benchmarks)");
  // These names are written out here, while the demo command takes its list from
  // GameType::LoadNames(); a mode added there is refused here until it is listed too.
  command->add_option("--mode", o->mode, "Mode of the room the autopilot creates: DM, Test, TDM or GG")
      ->check(CLI::IsMember({"DM", "Test", "TDM", "GG"}))
      ->capture_default_str();
  command->add_option("--map", o->map, "Map of the room the autopilot creates (default: the menu's first)");
  command->callback([&toRun, o, play] {
    toRun.run = [o, play] {
      // This involves two options, so it waits until both are parsed. The validator of --after
      // lets 0 through, and 0 is also the default, so leaving --after out and passing 0 are both
      // refused.
      if (!o->screenshot.empty() && o->after <= 0) {
        std::fprintf(stderr, "skirmish play: --screenshot needs --after SECONDS (when to take it)\n");
        return kExitUsage;
      }
      // Tested at run time rather than at registration, so the sub-command and its help exist in a
      // build without a window client.
      if (!play) {
        std::fprintf(stderr, "skirmish play: this build has no window client\n");
        return kExitNotBuiltYet;
      }
      return play(*o);
    };
  });
}

}  // namespace sk::apps
