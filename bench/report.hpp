#pragma once
// The benchmark's results: figures with an optional target, printed as one
// table, plus the process figures and percentiles the scenarios measure.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// A figure's target: its value must be at least (or at most) `bound`.
struct Target {
  enum class Kind { AtLeast, AtMost };
  Kind kind = Kind::AtLeast;
  double bound = 0;

  bool Met(double value) const { return kind == Kind::AtLeast ? value >= bound : value <= bound; }
  std::string Text() const;
};

Target AtLeast(double bound);
Target AtMost(double bound);

struct Row {
  std::string scenario;
  std::string figure;
  double value = 0;
  std::string unit;
  int decimals = 0;
  std::optional<Target> target;
};

class Report {
 public:
  void Add(Row row) { rows_.push_back(std::move(row)); }
  // A scenario that did not work: its text is printed and the run fails.
  void Fail(const std::string& scenario, const std::string& why);
  void Note(const std::string& text) { notes_.push_back(text); }

  // Prints the table under `title`, then the notes and failures.
  void Print(bool quick, const std::string& title = "Tarnlink benchmark") const;
  bool failed() const { return !failures_.empty(); }
  int missed() const;

 private:
  std::vector<Row> rows_;
  std::vector<std::string> notes_;
  std::vector<std::string> failures_;
};

// The value below which `share` (0..1) of the samples lie; 0 for none.
double Percentile(std::vector<double> samples, double share);

// /proc/self/status of this process.
struct ProcessFigures {
  std::uint64_t residentBytes = 0;  // VmRSS
  int threads = 0;                  // Threads
};
ProcessFigures ReadProcessFigures();
// Hands freed heap memory back, so that a growth measured next starts low.
void TrimHeap();

}  // namespace bench
