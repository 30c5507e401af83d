// The Annotation page redraws its page preview on every keystroke in its edits: the line is
// built (date and time taken, macros expanded), the font made at the printer's resolution, the
// text measured and drawn scaled onto a miniature of the page. Measured per call on A4 at
// 300 and 1200 dpi, upright and turned.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <settings/devmode.h>
#include <win/layer.h>
#include <win/windows.h>

#include "sheet/annotation_page.h"

namespace {

QuorvaneDEVMODE* Record(int dpi, LONG rotation) {
  static bool rooted = false;
  if (!rooted) {
    char pattern[] = "/tmp/winlayer-bench-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    winlayer::SetStateRoot(pattern);
    rooted = true;
  }
  static QuorvaneDEVMODE dm{};
  dm = {};
  dm.dmPublic.dmScale = 100;
  DEVMODE_SetPaperWidth(&dm, 2100);
  DEVMODE_SetPaperLength(&dm, 2970);
  DEVMODE_SetXDPI(&dm, dpi);
  DEVMODE_SetYDPI(&dm, dpi);
  DEVMODE_SetAnnotationEnabled(&dm);
  DEVMODE_SetAnnotationTextEnabled(&dm);
  DEVMODE_SetAnnotationText(&dm, u"Case 2024-117 <<USERNAME>>");
  DEVMODE_SetAnnotationSeparator(&dm, u"|");
  DEVMODE_SetAnnotationDateEnabled(&dm);
  DEVMODE_SetAnnotationDateFormat(&dm, 4);
  DEVMODE_SetAnnotationTimeEnabled(&dm);
  DEVMODE_SetAnnotationTimeFormat(&dm, 1);
  DEVMODE_SetAnnotationMinutesEnabled(&dm);
  DEVMODE_SetAnnotationPosition(&dm, 4);
  DEVMODE_SetAnnotationUnits(&dm, 0);
  DEVMODE_SetAnnotationXOffset(&dm, -50);
  DEVMODE_SetAnnotationYOffset(&dm, -50);
  DEVMODE_SetAnnotationRotation(&dm, rotation);
  DEVMODE_SetAnnotationColor(&dm, RGB(200, 0, 0));
  return &dm;
}

void BM_AnnotationPreview(benchmark::State& state) {
  QuorvaneDEVMODE* dm = Record(static_cast<int>(state.range(0)), static_cast<LONG>(state.range(1)));
  for (auto _ : state) {
    HBITMAP picture = DrawAnnotationPreviewPicture(dm);
    if (!picture) {
      state.SkipWithError("no picture");
      break;
    }
    DeleteObject(picture);
  }
}
BENCHMARK(BM_AnnotationPreview)->Args({300, 0})->Args({1200, 0})->Args({300, -30})->Unit(benchmark::kMicrosecond);

void BM_AnnotationLine(benchmark::State& state) {
  QuorvaneDEVMODE* dm = Record(300, 0);
  WCHAR line[256] = {};
  for (auto _ : state) {
    BuildAnnotationText(dm, line, 256);
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_AnnotationLine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
