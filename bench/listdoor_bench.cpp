// Measures the built door over pseudo-terminals and prints a Markdown
// table: figure, door, reference program, target, verdict.
//
//   listdoor-bench [FIGURE...]
//
// FIGURE is one of idle, keys, start, output, syscalls, fades, memory, utf8,
// socket-idle, socket-keys, socket-output, key-calls, start-calls; with
// none, all thirteen run in that order. LISTDOOR_BENCH_DOOR names another
// listdoor binary to measure instead of the built one. Progress goes to
// standard error. The
// exit code is 0 when every figure was measured and met its target, 1 when
// one missed, 2 when one could not be measured.
#include <exception>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/figures.h"

namespace {

struct Figure {
  std::string_view name;
  std::function<std::vector<bench::Row>()> measure;
};

const std::vector<Figure>& AllFigures() {
  static const std::vector<Figure> figures = {
      {"idle", bench::IdleFigure},         {"keys", bench::KeyLatencyFigure},
      {"start", bench::StartUpFigure},     {"output", bench::OutputRateFigure},
      {"syscalls", bench::SystemCallFigure}, {"fades", bench::FadeFigure},
      {"memory", bench::MemoryFigure},     {"utf8", bench::Utf8Figure},
      {"socket-idle", bench::SocketIdleFigure},
      {"socket-keys", bench::SocketKeyLatencyFigure},
      {"socket-output", bench::SocketOutputFigure},
      {"key-calls", bench::KeyCallFigure},
      {"start-calls", bench::StartCallFigure},
  };
  return figures;
}

void PrintRow(const bench::Row& row, std::string_view verdict) {
  std::cout << "| " << row.figure << " | " << row.door << " | "
            << row.reference << " | " << row.target << " | " << verdict
            << " |\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const Figure*> chosen;
  for (int i = 1; i < argc; ++i) {
    const Figure* found = nullptr;
    for (const Figure& figure : AllFigures())
      if (figure.name == argv[i]) found = &figure;
    if (found == nullptr) {
      std::cerr << "no figure named " << argv[i] << "; there are";
      for (const Figure& figure : AllFigures()) std::cerr << " " << figure.name;
      std::cerr << "\n";
      return 2;
    }
    chosen.push_back(found);
  }
  if (chosen.empty())
    for (const Figure& figure : AllFigures()) chosen.push_back(&figure);

  std::cout << "| Figure | Door | Reference program | Target | Verdict |\n"
            << "|---|---|---|---|---|\n";
  int exitCode = 0;
  for (const Figure* figure : chosen) {
    try {
      for (const bench::Row& row : figure->measure()) {
        PrintRow(row, row.met ? "met" : "missed");
        if (!row.met && exitCode == 0) exitCode = 1;
      }
    } catch (const std::exception& failure) {
      PrintRow({std::string(figure->name), "not measured: " +
                                               std::string(failure.what()),
                "", "", false},
               "error");
      exitCode = 2;
    }
    std::cout.flush();
  }
  return exitCode;
}
