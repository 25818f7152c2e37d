// Interface discovery over a scripted adapter list (this file supplies the
// adapter query the relay links), selection by name and address.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "iphlpapi.h"
#include "log.h"
#include "net.h"
#include "support/temp_dir.h"

namespace {

// What the scripted query does on each call: given the caller's buffer size,
// fill the buffer or ask for more.
std::function<ULONG(PIP_ADAPTER_ADDRESSES, PULONG)> g_query;
int g_calls = 0;

}  // namespace

// Carries the system function's name and C linkage, so that the relay's call links to it. It
// checks family and flags on each call and leaves the answer to g_query, which must be set
// beforehand: an empty std::function throws when called.
extern "C" ULONG GetAdaptersAddresses(ULONG family, ULONG flags, PVOID, PIP_ADAPTER_ADDRESSES addresses, PULONG size) {
  EXPECT_EQ(family, static_cast<ULONG>(AF_INET));
  EXPECT_EQ(flags, 0x0Eu);
  ++g_calls;
  return g_query(addresses, size);
}

namespace ptp {
namespace {

// An adapter as the scripted list holds it.
struct FakeAdapter {
  // The defaults describe an adapter that is accepted, so a test changes just the fields it is
  // about.
  explicit FakeAdapter(std::string adapter_name) : name(std::move(adapter_name)) {}
  std::string name;
  ULONG flags = IP_ADAPTER_IPV4_ENABLED;
  DWORD type = IF_TYPE_ETHERNET_CSMACD;
  IF_OPER_STATUS status = IfOperStatusUp;
  DWORD index = 7;
  std::vector<BYTE> mac = {0x00, 0x1B, 0x21, 0x3A, 0x4B, 0x5C};
  std::vector<const char *> addresses = {"192.0.2.10"};  // "v6" for an IPv6 one
  std::u16string friendly;
};

// Lays the adapters out in the caller's buffer, the way the system does;
// the strings and addresses live in the fixture.
class PtpAdapterList : public testing::Test {
 protected:
  static void SetUpTestSuite() { capture_log(); }

  // Log records go to a local socket this process reads.
  static void capture_log() {
    // Static, so that the directory and the listening socket outlast this function and serve the
    // whole suite.
    static tlx::test::TempDir dir;
    static std::string path = (dir / "log").string();
    static int listener = [] {
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strcpy(address.sun_path, path.c_str());
      bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
      listen(fd, 1);
      return fd;
    }();
    // Connecting works before accept is called because the listener already queues connections.
    // Both ends are in this thread, so accept cannot come first: it would wait for good.
    ASSERT_TRUE(set_stderr_pipe(path).ok());
    log_reader_ = accept(listener, nullptr, nullptr);
  }

  // The texts of the records written since the last call.
  static std::vector<std::string> log_texts() {
    // A marker sent through the same log tells the loop below where to stop; without it the last
    // read would wait for bytes that do not come.
    PTP_INFO(kModuleMain, "end of records");
    std::vector<std::string> texts;
    for (;;) {
      uint8_t head[2];
      EXPECT_EQ(read(log_reader_, head, 2), 2);
      // The size counts the bytes after itself, so body[0] is the level and offsets are two less
      // than in the record: the file length is at 1, the module length at 3 + F and the text at 9
      // + F + M.
      std::vector<uint8_t> body(static_cast<size_t>(head[0] << 8 | head[1]));
      // A stream read may return part of a record, so it is repeated until the body is full.
      size_t got = 0;
      while (got < body.size()) got += static_cast<size_t>(read(log_reader_, body.data() + got, body.size() - got));
      size_t file_length = static_cast<size_t>(body[1] << 8 | body[2]);
      size_t module_length = static_cast<size_t>(body[3 + file_length] << 8 | body[4 + file_length]);
      std::string text(body.begin() + static_cast<std::ptrdiff_t>(9 + file_length + module_length), body.end());
      if (text == "end of records") return texts;
      texts.push_back(text);
    }
  }

  void script(std::vector<FakeAdapter> adapters) {
    // Kept in the fixture because the filled records point into these strings, which must outlive
    // the query.
    adapters_ = std::move(adapters);
    g_query = [this](PIP_ADAPTER_ADDRESSES out, PULONG size) { return fill(out, size); };
  }

  ULONG fill(PIP_ADAPTER_ADDRESSES out, PULONG size) {
    // A buffer that is too small is left untouched; the caller gets the needed size and
    // ERROR_BUFFER_OVERFLOW and has to call again.
    ULONG needed = static_cast<ULONG>(adapters_.size() * sizeof(IP_ADAPTER_ADDRESSES));
    if (*size < needed) {
      *size = needed;
      return ERROR_BUFFER_OVERFLOW;
    }
    // Four slots are set aside per adapter, so a fake may have at most four addresses; the second
    // one of adapter 2 is at 2 * 4 + 1 = 9. The vectors get their full size before pointers into
    // them are taken, as growing them later would leave those pointers dangling.
    unicast_.assign(adapters_.size() * 4, {});
    sockets_.assign(adapters_.size() * 4, {});
    for (size_t i = 0; i < adapters_.size(); ++i) {
      const FakeAdapter &fake = adapters_[i];
      IP_ADAPTER_ADDRESSES &record = out[i];
      std::memset(&record, 0, sizeof record);
      record.Next = i + 1 < adapters_.size() ? &out[i + 1] : nullptr;
      record.AdapterName = const_cast<char *>(fake.name.c_str());
      record.FriendlyName = fake.friendly.empty() ? nullptr : const_cast<WCHAR *>(fake.friendly.c_str());
      record.Flags = fake.flags;
      record.IfType = fake.type;
      record.OperStatus = fake.status;
      record.IfIndex = fake.index;
      std::copy(fake.mac.begin(), fake.mac.end(), record.PhysicalAddress);
      record.PhysicalAddressLength = static_cast<ULONG>(fake.mac.size());
      // link points to the pointer to fill next: first the record's own field, then the Next of
      // the entry just added. With no addresses the field stays null from the memset.
      PIP_ADAPTER_UNICAST_ADDRESS *link = &record.FirstUnicastAddress;
      for (size_t k = 0; k < fake.addresses.size(); ++k) {
        IP_ADAPTER_UNICAST_ADDRESS &unicast = unicast_[i * 4 + k];
        sockaddr_in &address = sockets_[i * 4 + k];
        if (std::strcmp(fake.addresses[k], "v6") == 0) {
          address.sin_family = AF_INET6;
        } else {
          address.sin_family = AF_INET;
          inet_pton(AF_INET, fake.addresses[k], &address.sin_addr);
        }
        unicast.Address.lpSockaddr = reinterpret_cast<sockaddr *>(&address);
        *link = &unicast;
        link = &unicast.Next;
      }
    }
    return ERROR_SUCCESS;
  }

  // g_query is not reset here. One left by an earlier test refers to that test's fixture or
  // locals, so a test must set its own before querying.
  void SetUp() override { g_calls = 0; }

  static inline int log_reader_ = -1;
  std::vector<FakeAdapter> adapters_;
  std::vector<IP_ADAPTER_UNICAST_ADDRESS> unicast_;
  std::vector<sockaddr_in> sockets_;
};

TEST_F(PtpAdapterList, SkipsUnusableAdaptersInTheOrderOfTheTests) {
  FakeAdapter good{"{GOOD}"};
  good.friendly = u"Ethernet \u00e9";
  good.addresses = {"v6", "192.0.2.10", "192.0.2.11"};
  FakeAdapter no_mac{"{NOMAC}"};
  // Eight bytes instead of six: the adapter is still listed, but without a hw_addr.
  no_mac.mac = {1, 2, 3, 4, 5, 6, 7, 8};
  no_mac.index = 300;
  auto with = [](std::string name, auto change) {
    FakeAdapter adapter{std::move(name)};
    change(adapter);
    return adapter;
  };
  // Adapters that break two rules pin down the order of the checks: rx is receive-only and also
  // lacks multicast, yet only the first is reported. nomc, nov4, lo and down likewise fail a later
  // check as well.
  script({
      with("rx", [](FakeAdapter &a) { a.flags |= IP_ADAPTER_RECEIVE_ONLY | IP_ADAPTER_NO_MULTICAST; }),
      with("nomc", [](FakeAdapter &a) { a.flags |= IP_ADAPTER_NO_MULTICAST; a.type = IF_TYPE_SOFTWARE_LOOPBACK; }),
      with("nov4", [](FakeAdapter &a) { a.flags = 0; a.type = IF_TYPE_SOFTWARE_LOOPBACK; }),
      with("lo", [](FakeAdapter &a) { a.type = IF_TYPE_SOFTWARE_LOOPBACK; a.status = IfOperStatusDown; }),
      with("down", [](FakeAdapter &a) { a.status = IfOperStatusDown; a.index = 0; }),
      with("noindex", [](FakeAdapter &a) { a.index = 0; }),
      with("noaddress", [](FakeAdapter &a) { a.addresses = {"v6"}; }),
      good,
      no_mac,
  });
  Result<std::vector<Interface>> interfaces = query_interfaces();
  ASSERT_TRUE(interfaces.ok()) << interfaces.error().text();
  EXPECT_EQ(log_texts(), (std::vector<std::string>{
                             "Interface rx is receive-only interface",
                             "Interface nomc does not support multicast",
                             "Interface nov4 has no IPv4 address",
                             "Interface lo is loopback interface",
                             "Interface down is not up",
                             "Interface noindex has no valid interface index",
                             "Interface noaddress has no IPv4 address",
                         }));
  ASSERT_EQ(interfaces.value().size(), 2u);
  const Interface &first = interfaces.value()[0];
  EXPECT_EQ(first.name, "{GOOD}");
  EXPECT_EQ(first.friendly_name, "Ethernet \xc3\xa9");
  EXPECT_EQ(first.ip_addr, 0xC000020Au);
  EXPECT_EQ(first.hw_addr, (std::array<uint8_t, 6>{0x00, 0x1B, 0x21, 0x3A, 0x4B, 0x5C}));
  const Interface &second = interfaces.value()[1];
  EXPECT_EQ(second.index, 300u);
  EXPECT_FALSE(second.friendly_name);
  EXPECT_FALSE(second.hw_addr);
  EXPECT_EQ(g_calls, 1);
}

TEST_F(PtpAdapterList, ReadsAListLargerThanTheFirstBuffer) {
  std::vector<FakeAdapter> many(400, FakeAdapter("eth"));
  ASSERT_GT(many.size() * sizeof(IP_ADAPTER_ADDRESSES), kInitialAdapterBufferSize);
  script(many);
  Result<std::vector<Interface>> interfaces = query_interfaces();
  ASSERT_TRUE(interfaces.ok()) << interfaces.error().text();
  EXPECT_EQ(interfaces.value().size(), 400u);
  // The first call learns the needed size, the second reads the list.
  EXPECT_EQ(g_calls, 2);
}

TEST_F(PtpAdapterList, GrowsTheBufferAsAskedAndGivesUpAfterTenRetries) {
  ULONG last_size = 0;
  g_query = [&](PIP_ADAPTER_ADDRESSES, PULONG size) {
    EXPECT_GT(*size, last_size);
    last_size = *size;
    *size += 1;  // always a little more than offered
    return ULONG{ERROR_BUFFER_OVERFLOW};
  };
  Result<std::vector<Interface>> interfaces = query_interfaces();
  ASSERT_FALSE(interfaces.ok());
  EXPECT_EQ(interfaces.error().text(), "Failed getting adapter addresses\n\nCaused by:\n\n  out of memory\n");
  // The first call and ten retries. Each retry offers the size last asked for, one byte more than
  // before, so the last one is the initial size plus 10.
  EXPECT_EQ(g_calls, 11);
  EXPECT_EQ(last_size, kInitialAdapterBufferSize + 10);
}

TEST_F(PtpAdapterList, OtherFailuresAreSystemErrors) {
  g_query = [](PIP_ADAPTER_ADDRESSES, PULONG) { return ULONG{ERROR_NOT_ENOUGH_MEMORY}; };
  Result<std::vector<Interface>> interfaces = query_interfaces();
  ASSERT_FALSE(interfaces.ok());
  EXPECT_EQ(interfaces.error().cause()->message(),
            "Cannot allocate memory (os error " + std::to_string(ERROR_NOT_ENOUGH_MEMORY) + ")");
}

TEST(PtpSelection, DottedQuadsAreStrict) {
  struct Case {
    const char *text;
    std::optional<uint32_t> address;
  } cases[] = {
      {"192.168.1.10", 0xC0A8010A}, {"0.0.0.0", 0},           {"255.255.255.255", 0xFFFFFFFF},
      {"192.168.001.10", {}},       {"192.168.1.256", {}},    {"192.168.1", {}},
      {"192.168.1.10.", {}},        {"1.2.3.4.5", {}},        {"1..2.3", {}},
      {"+1.2.3.4", {}},             {" 1.2.3.4", {}},         {"", {}},
  };
  for (const Case &c : cases) EXPECT_EQ(parse_dotted_quad(c.text), c.address) << c.text;
}

// One matching selector is enough, as the pair with x shows. Names match exactly, so lower-case
// ethernet 2 fails, and the interface index 12 does not work as a selector.
TEST(PtpSelection, ByNameFriendlyNameOrAddress) {
  Interface interface{"{4D36E972}", "Ethernet 2", 12, 0xC0A8010A, std::nullopt};
  struct Case {
    std::vector<std::string> selectors;
    bool selected;
  } cases[] = {
      {{"{4D36E972}"}, true},      {{"Ethernet 2"}, true},  {{"192.168.1.10"}, true},
      {{"192.168.001.10"}, false}, {{"ethernet 2"}, false}, {{"x", "Ethernet 2"}, true},
      {{"12"}, false},
  };
  for (const Case &c : cases) EXPECT_EQ(interface_selected(interface, c.selectors), c.selected) << c.selectors.back();
}

}  // namespace
}  // namespace ptp
