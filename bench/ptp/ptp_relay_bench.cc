// The relay's work per packet, without the system calls around it.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "ptp_message.h"
#include "records.h"

namespace {

// The vector's size and the 64 in byte 3, the low byte of the PTP length field, must change
// together. Bytes 0 and 1 carry the message type and version.
std::vector<uint8_t> announce() {
  std::vector<uint8_t> bytes(64, 0);
  bytes[0] = 11;
  bytes[1] = 2;
  bytes[3] = 64;
  return bytes;
}

void BM_ParseAnnounce(benchmark::State &state) {
  std::vector<uint8_t> bytes = announce();
  for (auto _ : state) {
    auto message = ptp::PtpMessage::parse(bytes);
    benchmark::DoNotOptimize(message);
  }
}
BENCHMARK(BM_ParseAnnounce);

void BM_PacketRecord(benchmark::State &state) {
  std::vector<uint8_t> datagram(static_cast<size_t>(state.range(0)), 0xAB);
  std::array<uint8_t, ptp::kMaxOutputRecordSize> out{};
  for (auto _ : state) {
    size_t length = ptp::write_packet_record(out, ptp::RecordType::kEvent, 0, 12345, datagram);
    // The record's bytes are not read afterwards, so ClobberMemory is what obliges the compiler to
    // really write them in each iteration.
    benchmark::DoNotOptimize(length);
    benchmark::ClobberMemory();
  }
  // Counts datagram bytes only, not what the record adds: 1000 iterations at 44 give 44000.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_PacketRecord)->Arg(44)->Arg(8192);

void BM_LogRecord(benchmark::State &state) {
  std::array<uint8_t, ptp::kMaxLogRecordSize> out;
  for (auto _ : state) {
    // __FILE__ is part of the input, so the length of the path given to the compiler can affect
    // the work measured.
    size_t length = ptp::assemble_log_record(out, ptp::LogLevel::kTrace, __FILE__, "tlx_time_relay", __LINE__,
                                             "Received 44 bytes from EventSocket socket for interface 0");
    benchmark::DoNotOptimize(length);
  }
}
BENCHMARK(BM_LogRecord);

}  // namespace

BENCHMARK_MAIN();
