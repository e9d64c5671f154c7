// Throughput of the DMAP-to-XML conversion on the two replies that grow largest in use: a whole
// library listing and a browse list of artist names, each converted whole and streamed as the
// bridge streams it. Each conversion is timed beside a plain copy of the XML text it produces, in
// the same iterations, and `vs_copy` reports how many times longer the conversion takes than that
// copy. Times are the thread's processor time.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "bridge/dmap_xml.h"

namespace {

constexpr int kListingItems = 20000;
constexpr int kBrowseNames = 10000;
// The HTTP client hands a reply's body over in pieces of this size.
constexpr std::size_t kReplyPiece = 16 * 1024;

void AppendBigEndian(std::string& out, std::uint64_t n, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out += char(n >> shift);
}

std::string Record(std::string_view tag, std::string_view value) {
  std::string record(tag);
  AppendBigEndian(record, value.size(), 4);
  record += value;
  return record;
}

std::string Integer(std::string_view tag, std::uint64_t n, int bytes) {
  std::string value;
  AppendBigEndian(value, n, bytes);
  return Record(tag, value);
}

// A library listing as a player sends it for the phone's song view.
std::string MakeListing() {
  std::string items;
  for (int i = 0; i < kListingItems; ++i) {
    const std::string n = std::to_string(i);
    items += Record("mlit", Integer("miid", 1000 + i, 4) + Record("minm", "Song title " + n) +
                                Record("asar", "Artist & Band " + std::to_string(i % 700)) +
                                Record("asal", "Album <" + std::to_string(i % 1500) + ">") +
                                Integer("astm", 180000 + i, 4) +
                                Integer("asai", 0x1234567800000000ULL + i % 1500, 8));
  }
  return Record(
      "apso", Integer("mstt", 200, 4) + Integer("mtco", kListingItems, 4) + Record("mlcl", items));
}

// The artists' browse list: every name an `mlit` text inside `abar`.
std::string MakeBrowseList() {
  std::string names;
  for (int i = 0; i < kBrowseNames; ++i) names += Record("mlit", "Artist " + std::to_string(i));
  return Record("abro", Integer("mstt", 200, 4) + Record("abar", names));
}

// The calling thread's processor time in seconds: on a shared machine, time spent descheduled
// would swamp the short copies.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void ConvertWhole(const std::string& reply) {
  std::string converted = vo::ConvertDmapToXml(reply);
  benchmark::DoNotOptimize(converted.data());
}

// The bridge's way: each piece's text is written to the phone before the next piece arrives.
void ConvertInPieces(const std::string& reply) {
  vo::DmapXmlStream stream;
  std::string text;
  for (std::size_t fed = 0; fed < reply.size(); fed += kReplyPiece) {
    stream.Feed(std::string_view(reply).substr(fed, kReplyPiece), text);
    benchmark::DoNotOptimize(text.data());
    text.clear();
  }
  stream.Finish(text);
  benchmark::DoNotOptimize(text.data());
}

void ConvertBesideCopy(benchmark::State& state, const std::string& reply,
                       void (*convert)(const std::string&)) {
  const std::string xml = vo::ConvertDmapToXml(reply);
  double converting = 0;
  double copying = 0;
  for (auto _ : state) {
    const double start = ThreadSeconds();
    convert(reply);
    const double convertedAt = ThreadSeconds();
    std::string copy(xml);
    benchmark::DoNotOptimize(copy.data());
    const double copiedAt = ThreadSeconds();

    converting += convertedAt - start;
    copying += copiedAt - convertedAt;
    state.SetIterationTime(convertedAt - start);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(reply.size()));
  state.counters["dmap_bytes"] = double(reply.size());
  state.counters["xml_bytes"] = double(xml.size());
  state.counters["vs_copy"] = converting / copying;
}

const std::string& Listing() {
  static const std::string reply = MakeListing();
  return reply;
}

const std::string& BrowseList() {
  static const std::string reply = MakeBrowseList();
  return reply;
}

void BM_ConvertListing(benchmark::State& state) {
  ConvertBesideCopy(state, Listing(), ConvertWhole);
}

void BM_ConvertBrowseList(benchmark::State& state) {
  ConvertBesideCopy(state, BrowseList(), ConvertWhole);
}

void BM_StreamListing(benchmark::State& state) {
  ConvertBesideCopy(state, Listing(), ConvertInPieces);
}

void BM_StreamBrowseList(benchmark::State& state) {
  ConvertBesideCopy(state, BrowseList(), ConvertInPieces);
}

}  // namespace

BENCHMARK(BM_ConvertListing)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertBrowseList)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamListing)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamBrowseList)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
