/*
 * Collects benchmark rows, notes and failures, and prints them as one aligned table in which each
 * row with a target gets the target text and a PASS or MISS verdict. It also computes nearest-rank
 * percentiles and reads resident memory and thread count from /proc/self/status. Scenarios call
 * Add, Note and Fail while they run, and Print is called once at the end. missed and failed give
 * the counts that decide the run's outcome.
 */
#include "report.hpp"

#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace bench {

Target AtLeast(double bound) { return Target{Target::Kind::AtLeast, bound}; }
Target AtMost(double bound) { return Target{Target::Kind::AtMost, bound}; }

std::string Target::Text() const {
  // Whole bounds print with no decimals and others in shortest form, so 2000 gives "<= 2000" and
  // 0.6 gives ">= 0.6".
  const std::string number = bound == std::floor(bound) ? fmt::format("{:.0f}", bound) : fmt::format("{:g}", bound);
  return (kind == Kind::AtLeast ? ">= " : "<= ") + number;
}

void Report::Fail(const std::string& scenario, const std::string& why) {
  failures_.push_back(scenario + ": " + why);
}

int Report::missed() const {
  return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](const Row& row) {
    return row.target && !row.target->Met(row.value);
  }));
}

void Report::Print(bool quick, const std::string& title) const {
  // Each column is at least as wide as its heading and widens to the longest scenario or figure
  // name. The rule spans both columns plus the fixed-width ones.
  std::size_t scenarioWidth = 8;
  std::size_t figureWidth = 6;
  for (const Row& row : rows_) {
    scenarioWidth = std::max(scenarioWidth, row.scenario.size());
    figureWidth = std::max(figureWidth, row.figure.size());
  }
  const std::string rule(scenarioWidth + figureWidth + 44, '-');
  fmt::print("\n{}{}\n{}\n", title, quick ? " (quick: smaller loads, targets shown for reference)" : "", rule);
  fmt::print("{:<{}}  {:<{}}  {:>14} {:<6} {:>10}  {}\n", "scenario", scenarioWidth, "figure", figureWidth, "value",
             "", "target", "");
  fmt::print("{}\n", rule);
  for (const Row& row : rows_) {
    const std::string value = fmt::format("{:.{}f}", row.value, row.decimals);
    const std::string target = row.target ? row.target->Text() : "";
    const std::string verdict = row.target ? (row.target->Met(row.value) ? "PASS" : "MISS") : "";
    fmt::print("{:<{}}  {:<{}}  {:>14} {:<6} {:>10}  {}\n", row.scenario, scenarioWidth, row.figure, figureWidth,
               value, row.unit, target, verdict);
  }
  fmt::print("{}\n", rule);
  for (const std::string& note : notes_) fmt::print("note: {}\n", note);
  for (const std::string& failure : failures_) fmt::print("FAILED: {}\n", failure);
  const int targetsMissed = missed();
  fmt::print("{} target(s) missed, {} scenario failure(s)\n", targetsMissed, failures_.size());
  std::fflush(stdout);
}

double Percentile(std::vector<double> samples, double share) {
  if (samples.empty()) return 0;
  // This is the nearest rank, where 100 samples at share 0.5 give rank 50 and index 49. Share 1.0
  // gives the largest sample and share 0 the smallest. The vector is a by-value copy, so
  // nth_element reorders only the copy.
  const auto rank = static_cast<std::size_t>(std::ceil(share * static_cast<double>(samples.size())));
  const std::size_t index = std::min(samples.size() - 1, rank == 0 ? 0 : rank - 1);
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(index), samples.end());
  return samples[index];
}

ProcessFigures ReadProcessFigures() {
  ProcessFigures figures;
  std::ifstream status("/proc/self/status");
  std::string key;
  // Each key is read as one word and its number follows it. The rest of the line is then skipped
  // so that the next read starts at the next key.
  while (status >> key) {
    if (key == "VmRSS:") {
      std::uint64_t kilobytes = 0;
      status >> kilobytes;
      figures.residentBytes = kilobytes * 1024;
    } else if (key == "Threads:") {
      status >> figures.threads;
    }
    status.ignore(1 << 12, '\n');
  }
  return figures;
}

void TrimHeap() { ::malloc_trim(0); }

}  // namespace bench
