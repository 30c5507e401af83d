// Window messages and dialogs: sends within a thread and across threads, and creating a large
// dialog from a template, and painting it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <win/windows.h>

namespace {

constexpr UINT kPing = WM_APP + 1;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kPing) return static_cast<LRESULT>(wParam + 1);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void RegisterOnce() {
  static bool done = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = u"QvBenchWindow";
    return RegisterClassExW(&wc) != 0;
  }();
  (void)done;
}

HWND Make() {
  RegisterOnce();
  return CreateWindowExW(0, u"QvBenchWindow", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

void BM_SendWithinThread(benchmark::State& state) {
  HWND w = Make();
  WPARAM i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(SendMessageW(w, kPing, i++, 0));
  state.SetItemsProcessed(state.iterations());
  DestroyWindow(w);
}
BENCHMARK(BM_SendWithinThread);

void BM_SendAcrossThreads(benchmark::State& state) {
  std::atomic<HWND> target{nullptr};
  std::atomic<DWORD> tid{0};
  std::thread owner([&] {
    target = Make();
    tid = GetCurrentThreadId();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    DestroyWindow(target);
  });
  while (!tid) std::this_thread::yield();
  WPARAM i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(SendMessageW(target, kPing, i++, 0));
  state.SetItemsProcessed(state.iterations());
  PostThreadMessageW(tid, WM_QUIT, 0, 0);
  owner.join();
}
BENCHMARK(BM_SendAcrossThreads)->UseRealTime();

// An extended template with `count` controls of the standard kinds, laid out in a grid.
std::vector<BYTE> LargeTemplate(int count) {
  std::vector<BYTE> t;
  auto put = [&t](const void* p, size_t n) { t.insert(t.end(), static_cast<const BYTE*>(p), static_cast<const BYTE*>(p) + n); };
  auto word = [&](WORD w) { put(&w, 2); };
  auto dword = [&](DWORD d) { put(&d, 4); };
  auto text = [&](const char16_t* s) {
    for (; *s; ++s) word(*s);
    word(0);
  };
  word(1);
  word(0xFFFF);
  dword(0);
  dword(0);
  dword(WS_POPUP | WS_CAPTION | DS_SETFONT);
  word(static_cast<WORD>(count));
  for (short v : {0, 0, 600, 400}) put(&v, 2);
  word(0);
  word(0);
  text(u"Large");
  word(8);
  word(400);
  t.push_back(0);
  t.push_back(1);
  text(u"MS Shell Dlg");
  const WORD classes[] = {0x80, 0x81, 0x82, 0x83, 0x85};
  for (int i = 0; i < count; ++i) {
    while (t.size() % 4) t.push_back(0);
    dword(0);
    dword(0);
    dword(WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    short pos[] = {static_cast<short>(10 + (i % 10) * 58), static_cast<short>(10 + (i / 10) * 14), 54, 12};
    put(pos, sizeof pos);
    dword(static_cast<DWORD>(1000 + i));
    word(0xFFFF);
    word(classes[i % 5]);
    text(u"Item");
    word(0);
  }
  return t;
}

void BM_CreateLargeDialog(benchmark::State& state) {
  auto bytes = LargeTemplate(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    HWND dlg = CreateDialogIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(bytes.data()), nullptr,
                                          nullptr, 0);
    benchmark::DoNotOptimize(dlg);
    DestroyWindow(dlg);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CreateLargeDialog)->Arg(200);

// Repainting every window of a large dialog (erase and paint on the dialog's surface).
void BM_PaintLargeDialog(benchmark::State& state) {
  auto bytes = LargeTemplate(static_cast<int>(state.range(0)));
  HWND dlg = CreateDialogIndirectParamW(nullptr, reinterpret_cast<const DLGTEMPLATE*>(bytes.data()), nullptr,
                                        nullptr, 0);
  std::vector<HWND> windows{dlg};
  for (HWND child = GetWindow(dlg, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) windows.push_back(child);
  for (auto _ : state) {
    for (HWND w : windows) {
      InvalidateRect(w, nullptr, TRUE);
      UpdateWindow(w);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(windows.size()));
  DestroyWindow(dlg);
}
BENCHMARK(BM_PaintLargeDialog)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
