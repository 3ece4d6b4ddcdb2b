// LocalAdProvider: a rewarded-video provider that behaves like a real one without a network.
// After Initialize each placement becomes ready after `readyDelay` seconds; Show plays it for
// `playDuration` seconds and then reports the next scripted result (Finished when none is
// queued); the placement loads again and is ready `readyDelay` later. One video plays at a
// time. Showing a placement that is not ready reports an error and a Failed result. Every
// notification goes out from Update, between frames.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/ads/AdProvider.h"

namespace sk {

class LocalAdProvider : public AdProvider {
 public:
  struct Options {
    bool supported = true;
    float readyDelay = 1;
    float playDuration = 3;
    std::vector<std::string> placements{"rewardedVideo", "video"};
  };

  LocalAdProvider() = default;
  explicit LocalAdProvider(Options options) : m_options(std::move(options)) {}
  // Takes effect for what is scheduled from now on.
  Options& options() { return m_options; }

  // The next shows end with these results, in order.
  void QueueResult(ShowResult result) { m_results.push_back(result); }

  bool IsSupported() const override { return m_options.supported; }
  void Initialize(const std::string& gameId, bool testMode) override;
  bool isInitialized() const override { return m_initialized; }
  bool IsReady(const std::string& placement) const override;
  void Show(const std::string& placement) override;
  void Update(double now) override;

  const std::string& gameId() const { return m_gameId; }
  bool testMode() const { return m_testMode; }
  bool isShowing() const { return !m_showing.empty(); }
  int showCount() const { return m_showCount; }

 private:
  struct Placement {
    std::string name;
    double readyAt = -1;  // when loading ends; -1: not loading
    bool ready = false;
  };
  struct Pending {
    enum Kind { Ready, Error, Started, Finished } kind;
    std::string text;
    ShowResult result = ShowResult::Finished;
  };
  Placement* Find(const std::string& name);
  const Placement* Find(const std::string& name) const;
  void Fail(const std::string& placement, const std::string& message);

  Options m_options;
  std::deque<ShowResult> m_results;
  std::vector<Placement> m_placements;
  std::vector<Pending> m_pending;
  double m_now = 0;
  bool m_initialized = false;
  bool m_testMode = false;
  std::string m_gameId;
  std::string m_showing;
  double m_showEnd = 0;
  int m_showCount = 0;
};

}  // namespace sk
