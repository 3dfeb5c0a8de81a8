// What the WebView2 engine makes of its processes failing: each kind of failure
// leads to its own recovery, each recovery has its own limit, and a hang reported
// over and over is one episode.
#include "shell/win32/webview2/process_failure.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "shell/win32/webview2/abi.hpp"

namespace qb::webview2 {

// The answer's name in a failure message.
void PrintTo(AfterFailure after, std::ostream* out) {
  static constexpr const char* kNames[] = {"RecoverPage",    "ReportHang", "StillHanging",
                                           "RestartBrowser", "GiveUp",     "Nothing"};
  *out << kNames[static_cast<int>(after)];
}

}  // namespace qb::webview2

namespace {

namespace wv = qb::webview2;
using namespace std::chrono_literals;
using After = wv::AfterFailure;

// The kinds the engine makes again by itself, as the engine numbers them: a frame's
// renderer, a utility process, the sandbox helper, the GPU, the two plug-in
// processes, and one it cannot name.
constexpr int kFrameRenderer = 3, kUtility = 4, kSandboxHelper = 5, kGpu = 6, kPlugin = 7,
              kPluginBroker = 8, kUnknown = 9;
constexpr int kRenderer = wv::kRenderProcessExited;
constexpr int kHang = wv::kRenderProcessUnresponsive;
constexpr int kBrowser = wv::kBrowserProcessExited;

struct Failure {
  int kind;
  std::chrono::milliseconds at;
  After after;
};

struct Sequence {
  std::string what;
  std::vector<Failure> failures;
};

TEST(ProcessFailure, EachKindLeadsToItsOwnRecoveryWithinItsOwnLimit) {
  const std::vector<Sequence> sequences{
      {"the page's renderer: every time to the view's recovery, which keeps its own count",
       {{kRenderer, 0s, After::RecoverPage},
        {kRenderer, 0s, After::RecoverPage},
        {kRenderer, 0s, After::RecoverPage},
        {kRenderer, 0s, After::RecoverPage}}},
      {"the browser: started again three times a minute, the fourth ends the program",
       {{kBrowser, 0s, After::RestartBrowser},
        {kBrowser, 0s, After::RestartBrowser},
        {kBrowser, 0s, After::RestartBrowser},
        {kBrowser, 0s, After::GiveUp}}},
      {"a hang reported every few seconds is one episode however long it lasts",
       {{kHang, 0s, After::ReportHang},
        {kHang, 5s, After::StillHanging},
        {kHang, 29s, After::StillHanging},
        {kHang, 58s, After::StillHanging},
        {kHang, 300s, After::ReportHang},
        {kHang, 305s, After::StillHanging}}},
      {"the episode ends 30 s after its last report, not its first",
       {{kHang, 0s, After::ReportHang},
        {kHang, 20s, After::StillHanging},
        {kHang, 49999ms, After::StillHanging},
        {kHang, 79999ms, After::ReportHang}}},
      {"a hang ends nothing; a renderer's end uses up no restart of the browser",
       {{kHang, 0s, After::ReportHang},
        {kBrowser, 1s, After::RestartBrowser},
        {kBrowser, 2s, After::RestartBrowser},
        {kRenderer, 4s, After::RecoverPage},
        {kRenderer, 5s, After::RecoverPage},
        {kRenderer, 6s, After::RecoverPage},
        {kRenderer, 7s, After::RecoverPage},
        {kBrowser, 8s, After::RestartBrowser},
        {kBrowser, 9s, After::GiveUp}}},
      {"what the engine makes again by itself is left to it and counts against nothing",
       {{kFrameRenderer, 0s, After::Nothing},
        {kUtility, 0s, After::Nothing},
        {kSandboxHelper, 0s, After::Nothing},
        {kGpu, 0s, After::Nothing},
        {kPlugin, 0s, After::Nothing},
        {kPluginBroker, 0s, After::Nothing},
        {kUnknown, 0s, After::Nothing},
        {-1, 0s, After::Nothing},  // the kind could not be read
        {kRenderer, 1s, After::RecoverPage},
        {kBrowser, 1s, After::RestartBrowser},
        {kHang, 1s, After::ReportHang}}},
  };
  const auto start = wv::CrashRecovery::Clock::time_point{} + 1h;
  for (const auto& s : sequences) {
    wv::PageFailures page;
    wv::CrashRecovery browser;
    for (std::size_t i = 0; i < s.failures.size(); ++i) {
      const Failure& f = s.failures[i];
      EXPECT_EQ(wv::after_process_failure(f.kind, start + f.at, page, browser), f.after)
          << s.what << ": failure " << i << " (kind " << f.kind << ")";
    }
  }
}

}  // namespace
