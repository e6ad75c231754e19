// RunOffMainThread and TEventPace: blocking calls off the main thread while its events go on,
// and event processing at most once a frame.
#include "app/off_main_thread.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/event_pace.h"
#include "app/qt_main_thread.h"
#include "support/gate.h"
#include "support/pump_events.h"

namespace quorvane {
namespace {

using namespace std::chrono_literals;

bool PumpUntil(const std::function<bool()>& done) { return test::PumpUntil(done, 20s); }

class OffMainThreadTest : public testing::Test {
 protected:
  void TearDown() override {
    gate_->Open();
    // Abandoned workers end once their call returns; none may outlive the test.
    EXPECT_TRUE(PumpUntil([this] { return OffMainThreadCallsRunning() == baseline_; }));
  }

  std::shared_ptr<TQtMainThread> hand_over_ = TQtMainThread::Create();
  // Shared with the calls, which may outlive a test that abandons them.
  std::shared_ptr<test::TGate> gate_ = std::make_shared<test::TGate>();
  const int baseline_ = OffMainThreadCallsRunning();
};

TEST_F(OffMainThreadTest, ReturnsTheResultWhileTheMainThreadServesEvents) {
  // The call can only end once the main thread has run a timer meanwhile.
  QTimer::singleShot(20, [gate = gate_] { gate->Open(); });
  const auto main_thread = std::this_thread::get_id();
  const auto [text, thread] = RunOffMainThread(hand_over_, [gate = gate_] {
    EXPECT_TRUE(gate->WaitOpen(10s));
    return std::pair(std::string("page text"), std::this_thread::get_id());
  });
  EXPECT_EQ(text, "page text");
  EXPECT_NE(thread, main_thread);
}

TEST_F(OffMainThreadTest, ErrorsAndVoidCalls) {
  try {
    RunOffMainThread(hand_over_, []() -> int { throw std::runtime_error("Cannot open URL x"); });
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Cannot open URL x");
  }
  auto ran = std::make_shared<std::atomic<bool>>(false);
  RunOffMainThread(hand_over_, [ran] { ran->store(true); });
  EXPECT_TRUE(ran->load());
  EXPECT_THROW(RunOffMainThread(hand_over_, [] { throw std::logic_error("void"); }),
               std::logic_error);
}

// The window closes while the call is stuck: the wait ends at once, and the worker ends later
// by itself, releasing what the call owned, with nobody to deliver to.
TEST_F(OffMainThreadTest, ClosingTheHandOverAbandonsTheCall) {
  auto owned = std::make_shared<int>(7);
  QTimer::singleShot(20, [this] { hand_over_->Close(); });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(RunOffMainThread(hand_over_,
                                [gate = gate_, owned] {
                                  gate->WaitOpen(20s);
                                  return *owned;
                                }),
               TWindowClosed);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);  // not the call's 20 s
  EXPECT_EQ(OffMainThreadCallsRunning(), baseline_ + 1);       // still waiting at the gate
  EXPECT_GT(owned.use_count(), 1);

  gate_->Open();
  ASSERT_TRUE(PumpUntil([this] { return OffMainThreadCallsRunning() == baseline_; }));
  EXPECT_EQ(owned.use_count(), 1);
}

TEST_F(OffMainThreadTest, AClosedHandOverStartsNothing) {
  hand_over_->Close();
  auto ran = std::make_shared<std::atomic<bool>>(false);
  EXPECT_THROW(RunOffMainThread(hand_over_, [ran] { ran->store(true); }), TWindowClosed);
  EXPECT_EQ(OffMainThreadCallsRunning(), baseline_);
  EXPECT_FALSE(ran->load());
}

// A command run while another waits may wait in turn: each gets its own result, the outer one
// once the inner one is done, even when the outer result came back first.
TEST_F(OffMainThreadTest, NestedCallsEachGetTheirOwnResult) {
  std::string inner;
  auto inner_started = std::make_shared<test::TGate>();
  QTimer::singleShot(10, [&] {
    inner = RunOffMainThread(hand_over_, [gate = gate_, inner_started] {
      inner_started->Open();
      gate->WaitOpen(10s);
      return std::string("inner");
    });
  });
  const std::string outer = RunOffMainThread(hand_over_, [gate = gate_, inner_started] {
    inner_started->WaitOpen(10s);  // the inner call waits beneath this one
    QTimer::singleShot(0, QCoreApplication::instance(), [gate] { gate->Open(); });
    return std::string("outer");
  });
  EXPECT_EQ(outer, "outer");
  EXPECT_EQ(inner, "inner");
}

TEST(EventPaceTest, AtMostOnePassAnInterval) {
  TEventPace pace(40ms);
  int passes = 0;
  const auto count = [&] { ++passes; };
  EXPECT_TRUE(pace.Due());  // before the first pass
  EXPECT_TRUE(pace.PassIfDue(count));
  EXPECT_FALSE(pace.Due());
  EXPECT_FALSE(pace.PassIfDue(count));
  std::this_thread::sleep_for(40ms);
  EXPECT_TRUE(pace.PassIfDue(count));
  pace.Pass(count);  // a forced pass runs whenever asked
  EXPECT_EQ(passes, 3);
}

TEST(EventPaceTest, APassCountsFromItsEndAndNeverNests) {
  TEventPace pace(20ms);
  bool nested = true;
  pace.Pass([&] {
    std::this_thread::sleep_for(30ms);  // longer than the interval
    nested = pace.PassIfDue([] {});     // reached again from inside the pass
  });
  EXPECT_FALSE(nested);
  EXPECT_FALSE(pace.Due());  // the interval starts again when the pass ends
  EXPECT_THROW(pace.Pass([] { throw std::runtime_error("in a handler"); }), std::runtime_error);
  EXPECT_FALSE(pace.Due());  // a pass that failed counts all the same
}

}  // namespace
}  // namespace quorvane
