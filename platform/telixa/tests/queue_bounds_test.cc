// The queue's bounds: it takes buffers until "max-size-buffers" or
// "max-size-bytes" is reached, whichever comes first, and then holds the
// pushing thread until the other side takes one. A test thread pushes into
// the queue; a pad of the test takes what the queue's thread pushes, one
// buffer each time the test lets it, so that what the queue holds is known
// whenever it says it is full ("overrun").
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "framework_env.h"

namespace {

constexpr auto kPatience = std::chrono::seconds(20);  // for a loaded machine; only a fault waits this long

// The pad after the queue: it takes a buffer only when the test allows one.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  int allowed = 0;                     // buffers it may still take
  int arrived = 0;                     // buffers the queue handed to it
  std::vector<gsize> taken;            // sizes of the buffers it took, in order
  TlxFlowReturn answer = TLX_FLOW_OK;  // what it answers for a buffer it takes
};

TlxFlowReturn gate_chain(TlxPad *pad, TlxObject *, TlxBuffer *buffer) {
  auto *gate = static_cast<Gate *>(pad->chaindata);
  std::unique_lock<std::mutex> hold(gate->lock);
  gate->arrived++;
  gate->changed.notify_all();
  gate->changed.wait(hold, [gate] { return gate->allowed > 0; });
  gate->allowed--;
  gate->taken.push_back(tlx_buffer_get_size(buffer));
  tlx_buffer_unref(buffer);
  return gate->answer;
}

// What the queue held when a buffer found it full.
struct Overrun {
  guint buffers = 0, bytes = 0;
  int pushes_returned = -1;  // pushes that had returned by then
  bool operator==(const Overrun &) const = default;
};

// The pushing thread's answers and the overruns it met.
struct Pushes {
  std::mutex lock;
  std::condition_variable changed;
  int returned = 0;
  TlxFlowReturn last_return = TLX_FLOW_OK;
  std::vector<Overrun> overruns;
};

// A queue between the test's pushing thread and its gate, started with
// the bounds given.
class QueueRig {
 public:
  QueueRig(guint max_buffers, guint max_bytes) {
    queue_ = TLX_ELEMENT(tlx_object_ref_sink(tlx_element_factory_make("queue", nullptr)));
    upstream_ = TLX_PAD(tlx_object_ref_sink(tlx_pad_new("src", TLX_PAD_SRC)));
    downstream_ = TLX_PAD(tlx_object_ref_sink(tlx_pad_new("sink", TLX_PAD_SINK)));
    tlx_pad_set_chain_function_full(downstream_, gate_chain, &gate_, nullptr);
    g_autoptr(TlxPad) queue_sink = tlx_element_get_static_pad(queue_, "sink");
    g_autoptr(TlxPad) queue_src = tlx_element_get_static_pad(queue_, "src");
    EXPECT_EQ(tlx_pad_link(upstream_, queue_sink), TLX_PAD_LINK_OK);
    EXPECT_EQ(tlx_pad_link(queue_src, downstream_), TLX_PAD_LINK_OK);
    tlx_pad_set_active(upstream_, TRUE);
    tlx_pad_set_active(downstream_, TRUE);
    g_signal_connect(queue_, "overrun", G_CALLBACK(+[](TlxElement *queue, QueueRig *rig) { rig->note_overrun(queue); }),
                     this);
    g_object_set(queue_, "max-size-buffers", max_buffers, "max-size-bytes", max_bytes, nullptr);
    EXPECT_NE(tlx_element_set_state(queue_, TLX_STATE_PAUSED), TLX_STATE_CHANGE_FAILURE);
  }

  ~QueueRig() {
    open_gate(1 << 20);
    tlx_element_set_state(queue_, TLX_STATE_NULL);  // a push still waiting returns, flushing
    if (pusher_.joinable()) pusher_.join();
    tlx_object_unref(upstream_);
    tlx_object_unref(downstream_);
    tlx_object_unref(queue_);
  }
  QueueRig(const QueueRig &) = delete;
  QueueRig &operator=(const QueueRig &) = delete;

  TlxElement *queue() const { return queue_; }

  // Pushes buffers of the sizes in order from a thread of its own, until
  // one is not taken. After the first it waits until the gate holds that
  // one, so that from then on the queue holds all that came after it.
  void push_from_a_thread(std::vector<gsize> sizes) {
    pusher_ = std::thread([this, sizes = std::move(sizes)] {
      for (gsize size : sizes) {
        const TlxFlowReturn ret = tlx_pad_push(upstream_, tlx_buffer_new_allocate(size));
        const int returned = note_return(ret);
        if (ret != TLX_FLOW_OK || (returned == 1 && !wait_for_arrivals(1))) break;
      }
    });
  }

  // Waits for the nth overrun (from 1); false at the time-out.
  bool wait_for_overrun(std::size_t n) {
    std::unique_lock<std::mutex> hold(pushes_.lock);
    return pushes_.changed.wait_for(hold, kPatience, [&] { return pushes_.overruns.size() >= n; });
  }
  Overrun overrun(std::size_t n) {
    std::lock_guard<std::mutex> hold(pushes_.lock);
    return pushes_.overruns.at(n - 1);
  }
  // Waits until the pushing thread has had n answers; false at the time-out.
  bool wait_for_returns(int n) {
    std::unique_lock<std::mutex> hold(pushes_.lock);
    return pushes_.changed.wait_for(hold, kPatience, [&] { return pushes_.returned >= n; });
  }
  TlxFlowReturn last_return() {
    std::lock_guard<std::mutex> hold(pushes_.lock);
    return pushes_.last_return;
  }

  // Waits until the queue's thread has handed n buffers to the gate.
  bool wait_for_arrivals(int n) {
    std::unique_lock<std::mutex> hold(gate_.lock);
    return gate_.changed.wait_for(hold, kPatience, [&] { return gate_.arrived >= n; });
  }
  void open_gate(int buffers, TlxFlowReturn answer = TLX_FLOW_OK) {
    std::lock_guard<std::mutex> hold(gate_.lock);
    gate_.allowed += buffers;
    gate_.answer = answer;
    gate_.changed.notify_all();
  }
  std::vector<gsize> taken() {
    std::lock_guard<std::mutex> hold(gate_.lock);
    return gate_.taken;
  }

 private:
  // How many pushes have returned with this one.
  int note_return(TlxFlowReturn ret) {
    std::lock_guard<std::mutex> hold(pushes_.lock);
    pushes_.last_return = ret;
    pushes_.changed.notify_all();
    return ++pushes_.returned;
  }

  // On the pushing thread, outside the queue's lock.
  void note_overrun(TlxElement *queue) {
    Overrun o;
    g_object_get(queue, "current-level-buffers", &o.buffers, "current-level-bytes", &o.bytes, nullptr);
    std::lock_guard<std::mutex> hold(pushes_.lock);
    o.pushes_returned = pushes_.returned;
    pushes_.overruns.push_back(o);
    pushes_.changed.notify_all();
  }

  TlxElement *queue_ = nullptr;
  TlxPad *upstream_ = nullptr;
  TlxPad *downstream_ = nullptr;
  Gate gate_;
  Pushes pushes_;
  std::thread pusher_;
};

class QueueBounds : public testing::Test {
 protected:
  static void SetUpTestSuite() { tlx::test::init_framework(); }
};

// The queue is full at the first bound reached: the buffer that reaches or
// passes the byte bound still goes in, the next one waits. The gate holds
// the first buffer, so the queue holds the ones after it.
TEST_F(QueueBounds, FillsToTheFirstBoundReachedAndHoldsUpstreamThere) {
  struct Case {
    const char *what;
    guint max_buffers, max_bytes;
    gsize size;                     // of every buffer pushed
    guint held_buffers, held_bytes;  // what the queue holds when it is full
  };
  const Case cases[] = {
      {"bytes only, buffers that add up to the bound", 0, 1000, 100, 10, 1000},
      {"bytes only, the last buffer goes past the bound", 0, 1000, 300, 4, 1200},
      {"a buffer larger than the bound on its own", 0, 1000, 5000, 1, 5000},
      {"the byte bound before the buffer bound", 20, 1000, 100, 10, 1000},
      {"the buffer bound before the byte bound", 5, 1000, 100, 5, 500},
      {"a byte bound of 16 MiB", 200, 16u << 20, 1u << 20, 16, 16u << 20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QueueRig rig(c.max_buffers, c.max_bytes);
    rig.push_from_a_thread(std::vector<gsize>(c.held_buffers + 8, c.size));
    ASSERT_TRUE(rig.wait_for_overrun(1)) << "the queue never filled";
    // The gate's buffer and the ones the queue holds have gone; the next one waits.
    const int held = static_cast<int>(c.held_buffers);
    EXPECT_EQ(rig.overrun(1), (Overrun{c.held_buffers, c.held_bytes, held + 1}));

    // One taken: one more goes in and the queue is full again at the same level.
    rig.open_gate(1);
    ASSERT_TRUE(rig.wait_for_overrun(2));
    EXPECT_EQ(rig.overrun(2), (Overrun{c.held_buffers, c.held_bytes, held + 2}));
    EXPECT_EQ(rig.taken(), std::vector<gsize>{c.size});
    EXPECT_EQ(rig.last_return(), TLX_FLOW_OK);
  }
}

// Raising the bound makes room at once: the waiting buffer and more go in.
TEST_F(QueueBounds, RaisingTheByteBoundLetsTheWaitingBufferIn) {
  QueueRig rig(0, 1000);
  rig.push_from_a_thread(std::vector<gsize>(20, 100));
  ASSERT_TRUE(rig.wait_for_overrun(1));
  g_object_set(rig.queue(), "max-size-bytes", 1500u, nullptr);
  ASSERT_TRUE(rig.wait_for_overrun(2));
  EXPECT_EQ(rig.overrun(2), (Overrun{15, 1500, 16}));
  EXPECT_EQ(rig.taken(), std::vector<gsize>{});  // the gate took nothing meanwhile
}

// When the queue's thread stops because downstream refused a buffer, a
// buffer waiting for room gets that answer instead of waiting for ever.
TEST_F(QueueBounds, AWaitingPushGetsWhatStoppedTheQueuesThread) {
  for (TlxFlowReturn refusal : {TLX_FLOW_ERROR, TLX_FLOW_NOT_LINKED}) {
    SCOPED_TRACE(tlx_flow_get_name(refusal));
    QueueRig rig(0, 1000);
    rig.push_from_a_thread(std::vector<gsize>(30, 100));
    ASSERT_TRUE(rig.wait_for_overrun(1));
    rig.open_gate(1, refusal);
    ASSERT_TRUE(rig.wait_for_returns(12)) << "the waiting push did not return";
    EXPECT_EQ(rig.last_return(), refusal);
    EXPECT_EQ(rig.taken().size(), 1u);
  }
}

}  // namespace
