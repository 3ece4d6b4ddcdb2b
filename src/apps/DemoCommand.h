// The demo as a function, for the command, its test and its benchmark: a room service in this
// process on the demo's simulated clock, and the DemoRunner's bots playing on it.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "bots/DemoRunner.h"

namespace sk::apps {

// Runs the demo to its end; every line a spectator sees goes to `sink`, the match clock to
// `clockSink` when one is given.
DemoStats RunDemo(const DemoOptions& options, const std::function<void(const std::string&)>& sink,
                  const std::atomic<bool>* stop = nullptr,
                  const std::function<void(const std::string&)>& clockSink = {});

}  // namespace sk::apps
