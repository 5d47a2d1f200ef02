// One stroke against one full-surface fill of the same surface, on two screen sizes.
#include <benchmark/benchmark.h>

#include <map>
#include <utility>

#include "play/painter.h"
#include "play/random.h"
#include "testing/seam.h"

namespace {

struct Size {
    int width;
    int height;
};

// The canvas window of a screen: at (-10, -10), the screen's size plus 100 each way.
HWND Canvas(const Size& s) {
    seam::Reset(s.width - 100, s.height - 100);
    return seam::CreateTestWindow(RECT{-10, -10, s.width - 10, s.height - 10});
}

void BM_FullSurfaceFill(benchmark::State& state) {
    Size s{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
    HWND hwnd = Canvas(s);
    for (auto _ : state) {
        HDC dc = GetDC(hwnd);
        HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
        HGDIOBJ old = SelectObject(dc, brush);
        Rectangle(dc, 0, 0, s.width, s.height);
        SelectObject(dc, old);
        DeleteObject(brush);
        ReleaseDC(hwnd, dc);
    }
    seam::DestroyTestWindow(hwnd);
}

void BM_Stroke(benchmark::State& state) {
    Size s{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
    HWND hwnd = Canvas(s);
    g_nSeed = 0xEA38A250;
    for (auto _ : state) {
        DrawRandomShape(hwnd);
    }
    seam::DestroyTestWindow(hwnd);
}

BENCHMARK(BM_FullSurfaceFill)->Args({1124, 868})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Stroke)->Args({1124, 868})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);

// Prints each stroke's cost as a ratio to the fill of the same surface in this run.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // Single runs, or the median of repetitions; other aggregates are not costs.
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") {
                continue;
            }
            std::string name = r.run_name.function_name + "/" + r.run_name.args;
            double t = r.GetAdjustedRealTime();
            auto slash = name.find('/');
            std::string size = slash == std::string::npos ? "" : name.substr(slash);
            if (name.rfind("BM_FullSurfaceFill", 0) == 0) {
                fills[size] = t;
            } else if (name.rfind("BM_Stroke", 0) == 0) {
                strokes[size] = t;
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (auto& [size, stroke] : strokes) {
            auto it = fills.find(size);
            if (it != fills.end() && it->second > 0) {
                std::printf("ratio stroke/full-surface fill %s: %.2f\n", size.c_str(),
                            stroke / it->second);
            }
        }
    }

  private:
    std::map<std::string, double> fills;
    std::map<std::string, double> strokes;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
