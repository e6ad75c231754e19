// Throughput of the tag scanner on generated result pages, beside a plain memchr pass that only
// finds the "<" and ">" of the same lines, and with the images of any page collected from its
// tags (each scan a fresh collector, its images resolved at the end). Prints Google Benchmark's
// table, then a summary in MB/s (10^6 bytes) with each scan's share of the memchr pass.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/settings_location.h"
#include "common/string_list.h"
#include "htmlparser/html_parser.h"
#include "result_page.h"
#include "search/link_scan.h"
#include "search/page_images.h"

namespace quorvane::bench {
namespace {

struct TInput {
  std::string name;
  TStringList lines;
  std::size_t bytes = 0;  // bytes in the lines, breaks not counted
};

TStringList LinesOf(const std::string& text, std::size_t& bytes) {
  TStringList lines;
  lines.SetText(text);
  bytes = 0;
  for (const std::string& line : lines.Items()) bytes += line.size();
  return lines;
}

TInput OnePage() {
  TInput input{"1MB", {}, 0};
  input.lines = LinesOf(TResultPageWriter(1).Page(), input.bytes);
  return input;
}

// Twenty pages written to a file and read back, as a saved session of fetches would be.
TInput TwentyPagesFromFile() {
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("quorvane-bench-" + std::to_string(::getpid()) + ".html");
  {
    std::ofstream out(path, std::ios::binary);
    for (unsigned seed = 100; seed < 120; ++seed) out << TResultPageWriter(seed).Page();
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  std::filesystem::remove(path);
  TInput input{"20MB", {}, 0};
  input.lines = LinesOf(text.str(), input.bytes);
  return input;
}

const TInput& Input(int which) {
  static const TInput one = OnePage();
  static const TInput twenty = TwentyPagesFromFile();
  return which == 0 ? one : twenty;
}

// Finds every "<" outside and ">" inside a tag, carrying the state over line breaks like the
// scanner, and does nothing else. Returns how many it found.
std::size_t MemchrPass(const TInput& input) {
  std::size_t found = 0;
  bool inside = false;
  for (const std::string& line : input.lines.Items()) {
    const char* p = line.data();
    const char* const end = p + line.size();
    while (p < end) {
      const void* hit = std::memchr(p, inside ? '>' : '<', static_cast<std::size_t>(end - p));
      if (hit == nullptr) break;
      ++found;
      inside = !inside;
      p = static_cast<const char*>(hit) + 1;
    }
  }
  return found;
}

void BM_MemchrPass(benchmark::State& state) {
  const TInput& input = Input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(MemchrPass(input));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.bytes));
  state.SetLabel(input.name);
}

enum TEvents { kTagOnly, kAllButParsing, kAll, kResultLinks, kCollectTags, kCollect };

// The address the collector resolves the page's images against.
constexpr const char* kPageAddress = "https://www.example.com/search?q=cats";

// One scan as "Get image links" reads a result page: every tag through the "?imgurl=" cut and
// the default format list. Returns how many links it kept.
std::size_t ScanResultLinks(THTMLParser& parser) {
  TLinkScanCounts counts;
  std::size_t kept = 0;
  parser.OnFoundTag = [&counts, &kept](THTMLParser&, std::string_view tag) {
    kept += TakeImageLink(tag, kDefaultFormats, counts).empty() ? 0 : 1;
  };
  parser.Execute();
  return kept;
}

// One scan with the images of any page collected: a fresh collector takes every tag, then
// resolves its images. Returns how many it listed.
std::size_t ScanCollecting(THTMLParser& parser) {
  TPageImageCollector collector(kPageAddress);
  parser.OnFoundTag = [&collector](THTMLParser& sender, std::string_view tag) {
    collector.TakeTag(tag, sender.InComment());
  };
  parser.Execute();
  return collector.Images().size();
}

// The scan's part of the collection: a fresh collector takes every tag; its images are not
// resolved (ScanCollecting adds that, one libcurl parse of each address after the scan).
void ScanCollectingTags(THTMLParser& parser) {
  TPageImageCollector collector(kPageAddress);
  parser.OnFoundTag = [&collector](THTMLParser& sender, std::string_view tag) {
    collector.TakeTag(tag, sender.InComment());
  };
  parser.Execute();
  benchmark::DoNotOptimize(&collector);
}

// Cheap handlers that only look at what they get, as the window's handler does.
void AssignEvents(THTMLParser& parser, TEvents events, std::size_t& seen) {
  parser.OnFoundTag = [&seen](THTMLParser&, std::string_view tag) { seen += tag.size(); };
  if (events != kTagOnly) {
    parser.OnFoundText = [&seen](THTMLParser&, std::string_view text) { seen += text.size(); };
    parser.OnFoundComment = [&seen](THTMLParser&, std::string_view text) { seen += text.size(); };
    parser.OnFoundHyperlink = [&seen](THTMLParser&, std::string_view link) { seen += link.size(); };
  }
  if (events == kAll) {
    parser.OnParsing = [&seen](THTMLParser&, std::int32_t line, std::int32_t) {
      seen += static_cast<std::size_t>(line);
    };
  }
}

// The pairs collect across scans; the benchmarks keep them from growing through the whole run.
void ClearPairs(TParsed& parsed) {
  for (TLocalRemote* pair : {&parsed.HTML(), &parsed.Image(), &parsed.Media(), &parsed.Java(),
                             &parsed.ActiveX(), &parsed.ASP(), &parsed.PHP(), &parsed.PERL()}) {
    pair->Local().Clear();
    pair->Remote().Clear();
  }
}

// One scan of the parser's lines with the handlers of events.
void ScanOnce(THTMLParser& parser, TEvents events) {
  if (events == kCollect) {
    benchmark::DoNotOptimize(ScanCollecting(parser));
  } else if (events == kCollectTags) {
    ScanCollectingTags(parser);
  } else if (events == kResultLinks) {
    benchmark::DoNotOptimize(ScanResultLinks(parser));
  } else {
    parser.Execute();
  }
}

void Scan(benchmark::State& state, TEvents events) {
  const TInput& input = Input(static_cast<int>(state.range(0)));
  THTMLParser parser;
  parser.SetHTML(input.lines);
  std::size_t seen = 0;
  AssignEvents(parser, events, seen);
  for (auto _ : state) {
    ScanOnce(parser, events);
    benchmark::DoNotOptimize(seen);
    state.PauseTiming();
    ClearPairs(parser.Parsed());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.bytes));
  state.SetLabel(input.name);
}

void BM_ScanTagOnly(benchmark::State& state) { Scan(state, kTagOnly); }
void BM_ScanAllButParsing(benchmark::State& state) { Scan(state, kAllButParsing); }
void BM_ScanAllEvents(benchmark::State& state) { Scan(state, kAll); }
void BM_ScanResultLinks(benchmark::State& state) { Scan(state, kResultLinks); }
void BM_ScanCollectingTags(benchmark::State& state) { Scan(state, kCollectTags); }
void BM_ScanCollecting(benchmark::State& state) { Scan(state, kCollect); }

BENCHMARK(BM_MemchrPass)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanTagOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanAllButParsing)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanAllEvents)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanResultLinks)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanCollectingTags)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanCollecting)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Keeps MB/s per benchmark name while printing the usual table.
class TSummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      const double seconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
      const int which = run.run_name.args == "0" ? 0 : 1;
      samples_[Key(run.run_name.function_name.c_str(), which)].push_back(
          static_cast<double>(Input(which).bytes) / seconds / 1e6);
    }
  }

  // On a shared machine other work slows some repetitions down: the summary gives the median
  // and the best repetition of each benchmark, and the share of the memchr pass for both.
  void PrintSummary() const {
    std::printf(
        "\nSummary (CPU time; MB = 10^6 bytes; share = MB/s of the scan / MB/s of the memchr "
        "pass, from the medians and from the best repetitions)\n");
    for (int which = 0; which < 2; ++which) {
      const TInput& input = Input(which);
      const auto memchr_it = samples_.find(Key("BM_MemchrPass", which));
      if (memchr_it == samples_.end()) continue;
      const TFigures memchr = Figures(memchr_it->second);
      std::printf("%s input: %.2f MB in %d lines, %zu repetitions\n", input.name.c_str(),
                  static_cast<double>(input.bytes) / 1e6, input.lines.Count(),
                  memchr_it->second.size());
      std::printf("  %-20s median %8.1f MB/s  best %8.1f MB/s\n", "memchr pass", memchr.median,
                  memchr.best);
      for (const char* scan :
           {"BM_ScanTagOnly", "BM_ScanAllButParsing", "BM_ScanAllEvents", "BM_ScanResultLinks",
            "BM_ScanCollectingTags", "BM_ScanCollecting"}) {
        const auto it = samples_.find(Key(scan, which));
        if (it == samples_.end()) continue;
        const TFigures figures = Figures(it->second);
        std::printf("  %-20s median %8.1f MB/s  best %8.1f MB/s  share %.3f / %.3f (1/%.1f)\n",
                    scan + 3, figures.median, figures.best, figures.median / memchr.median,
                    figures.best / memchr.best, memchr.median / figures.median);
        if (std::string_view(scan) == "BM_ScanTagOnly") {
          std::printf(
              "  goal (tag-only scan >= 1/4 of the memchr pass): %s by the medians, %s by "
              "the best\n",
              figures.median * 4 >= memchr.median ? "met" : "NOT met",
              figures.best * 4 >= memchr.best ? "met" : "NOT met");
        }
      }
    }
  }

 private:
  static std::string Key(const char* function, int which) {
    std::string key(function);
    key += '/';
    key += static_cast<char>('0' + which);
    return key;
  }

  struct TFigures {
    double median;
    double best;
  };

  static TFigures Figures(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.back()};
  }

  std::map<std::string, std::vector<double>> samples_;
};

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Load from other work on a shared machine comes and goes within seconds, and Google Benchmark
// runs each benchmark for a while on its own. Here every round times one memchr pass and, right
// after it, one scan of the same lines, so both meet the same load; the share is taken per round
// and the median is printed.
void PrintPairedShares() {
  std::printf("\nPaired rounds (thread CPU time, medians over the rounds)\n");
  for (int which = 0; which < 2; ++which) {
    const TInput& input = Input(which);
    const int rounds = which == 0 ? 300 : 15;
    for (const TEvents events : {kTagOnly, kAllButParsing, kResultLinks, kCollectTags, kCollect}) {
      THTMLParser parser;
      parser.SetHTML(input.lines);
      std::size_t seen = 0;
      AssignEvents(parser, events, seen);
      std::vector<double> shares, memchr_mb, scan_mb;
      for (int round = 0; round < rounds; ++round) {
        const double start = ThreadSeconds();
        benchmark::DoNotOptimize(MemchrPass(input));
        const double middle = ThreadSeconds();
        ScanOnce(parser, events);
        benchmark::DoNotOptimize(seen);
        const double end = ThreadSeconds();
        ClearPairs(parser.Parsed());
        const double megabytes = static_cast<double>(input.bytes) / 1e6;
        memchr_mb.push_back(megabytes / (middle - start));
        scan_mb.push_back(megabytes / (end - middle));
        shares.push_back((middle - start) / (end - middle));
      }
      for (auto* values : {&shares, &memchr_mb, &scan_mb}) {
        std::sort(values->begin(), values->end());
      }
      const double share = shares[shares.size() / 2];
      std::printf(
          "  %-5s %-18s %3d rounds: memchr %7.1f MB/s, scan %7.1f MB/s, share %.3f (1/%.1f)%s\n",
          input.name.c_str(),
          events == kTagOnly       ? "ScanTagOnly"
          : events == kCollectTags ? "ScanCollectingTags"
          : events == kCollect     ? "ScanCollecting"
          : events == kResultLinks ? "ScanResultLinks"
                                   : "ScanAllButParsing",
          rounds, memchr_mb[rounds / 2], scan_mb[rounds / 2], share, 1 / share,
          events == kTagOnly ? (share >= 0.25 ? "  goal met" : "  goal NOT met") : "");
    }
  }
}

// What the generated page holds, so the figures can be read against it.
void PrintPageFacts() {
  const TInput& input = Input(0);
  THTMLParser parser;
  parser.SetHTML(input.lines);
  std::size_t tags = 0;
  parser.OnFoundTag = [&tags](THTMLParser&, std::string_view) { ++tags; };
  parser.Execute();
  std::size_t results = 0;
  for (const std::string& link : parser.Parsed().Hyperlinks().Items()) {
    if (link.find("?imgurl=") != std::string::npos) ++results;
  }
  std::size_t script = 0;
  const std::string text = input.lines.Text();
  for (std::size_t at = text.find("<script"); at != std::string::npos;
       at = text.find("<script", at + 1)) {
    script += text.find("</script>", at) - at;
  }
  THTMLParser collecting;
  collecting.SetHTML(input.lines);
  const std::size_t images = ScanCollecting(collecting);
  std::printf(
      "1MB page: %zu tags reported, %zu result links, %zu images collected, script %.0f%% of the "
      "bytes\n\n",
      tags, results, images,
      100.0 * static_cast<double>(script) / static_cast<double>(text.size()));
}

}  // namespace
}  // namespace quorvane::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  quorvane::bench::PrintPageFacts();
  quorvane::bench::TSummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSummary();
  quorvane::bench::PrintPairedShares();
  benchmark::Shutdown();
  return 0;
}
