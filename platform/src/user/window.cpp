// Windows, classes, per-thread message queues, timers and the CBT hook.
//
// A sent message to a window of another thread waits in that thread's queue of sent messages;
// the sender, while it waits, answers messages sent to itself, so two threads that send to each
// other at once both finish. A window that dies, or whose thread ends, fails the sends still
// waiting for it at once. Window handles come from a counter and are never handed out again in
// the life of the process, so a message posted to a closed window fails instead of reaching a
// newer one.
#include <algorithm>
#include <utility>
#include <atomic>
#include <cstring>
#include <unordered_map>

#include <win/kernel.h>
#include <win/layer.h>
#include <win/process.h>
#include <win/user.h>

#include "kernel/objects.h"
#include "user/internal.h"

namespace winlayer::user {
namespace {

// Screen size reported by GetSystemMetrics; CreateWindowExW gives a CW_USEDEFAULT size half of
// each, 960 by 540.
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr int kCaption = 23;     // caption height of a window with WS_CAPTION
constexpr int kScrollBar = 17;   // a window scroll bar's width, and its arrows' length
constexpr int kBorder = 1;       // WS_BORDER
constexpr int kDlgFrame = 3;     // WS_DLGFRAME / dialog modal frame
constexpr int kThickFrame = 4;   // WS_THICKFRAME
// Send treats a target as hung only when it is neither waiting in its queue nor inside a delivered
// send, and has not looked at its queue for longer than this.
constexpr auto kHungAfter = std::chrono::seconds(5);  // SMTO_ABORTIFHUNG's notion of hung
// Handle values rise from here by kHandleStep: 0x00010010, 0x00010012, 0x00010014 and so on.
// GetDesktopWindow's value lies below the first, so it never matches an entry in the window table.
constexpr std::uint32_t kFirstHandle = 0x00010010;
constexpr std::uint32_t kHandleStep = 2;  // odd values stay free, as Windows' are even

// Process-wide state shared by every thread; the code reads and changes it only with Lock() held.
struct Tables {
  // Keyed by the 32-bit handle value; FindLocked turns an HWND into this key.
  std::unordered_map<std::uint32_t, std::shared_ptr<Window>> windows;
  // FindClassLocked takes the first match from the front. Application classes are inserted at the
  // front and system classes appended, so an application class hides a system class of the same
  // name.
  std::vector<std::shared_ptr<Class>> classes;
  // Weak, because the thread's own QueueOwner holds the strong reference; PostThreadMessageW locks
  // the entry and treats an expired one as an unknown thread.
  std::unordered_map<DWORD, std::weak_ptr<Queue>> queues;
  std::uint32_t nextHandle = kFirstHandle;
  // Every registered class, system or application, takes the next value: the first gets 0xC000,
  // the next 0xC001.
  ATOM nextAtom = 0xC000;
  struct Hook {
    std::uintptr_t handle;
    int id;
    HOOKPROC proc;
    // Only hooks whose tid is 0 or the calling thread's id are run or passed along.
    DWORD tid;  // 0: every thread of the process
  };
  // Kept in install order, so the newest hook is at the back; RunHooks and CallNextHookEx walk it
  // backwards.
  std::vector<Hook> hooks;
  // Hook handles are 0x10, 0x12, 0x14 and so on, one per SetWindowsHookExW call.
  std::uintptr_t nextHook = 0x10;
  // The string at index i is message 0xC000 + i.
  std::vector<std::u16string> registeredMessages;
  // Incremented before use, so the first thread timer id is 0x8000.
  UINT_PTR nextTimerId = 0x7FFF;
};

// Created on first use and never deleted, so the tables outlive static destruction and stay usable
// from the QueueOwner destructors that run as threads end.
Tables& T() {
  static auto* tables = new Tables;
  return *tables;
}

// Ends the thread's windows and fails what waits on it when the thread ends.
struct QueueOwner {
  // The queue is also held by the thread's windows and by any Sent whose sender it is, so it can
  // outlive the thread; `alive` tells others that the thread is gone.
  std::shared_ptr<Queue> queue;
  ~QueueOwner();
};
// Destroyed as its thread ends, which runs ~QueueOwner and tears down what the thread owned.
thread_local QueueOwner t_queue;

// Each sender waits on its own queue's condition variable, so every waiting send is marked done
// and failed and its sender woken; Send then returns 0 with ERROR_INVALID_WINDOW_HANDLE.
void FailSent(Queue& q) {
  for (auto& s : q.sent) {
    s->failed = true;
    s->done = true;
    if (s->sender) s->sender->changed.notify_all();
  }
  q.sent.clear();
}

// Removes a window and everything queued for it; the lock is held.
void Forget(const std::shared_ptr<Window>& w) {
  auto& t = T();
  HWND h = w->handle();
  // Unlinking from the parent first keeps GW_CHILD, EnumChildWindows and DestroyTree from reaching
  // the handle again.
  if (w->parent) {
    if (auto p = FindLocked(w->parent)) std::erase(p->children, h);
  }
  // After this FindLocked returns null for the handle; children are not touched here, which is why
  // DestroyTree forgets them before their parent.
  t.windows.erase(w->value);
  if (auto& q = w->queue) {
    // Posted messages and timers for the window are dropped, so no later GetMessageW returns a
    // message for a window that is gone.
    std::erase_if(q->posted, [h](const MSG& m) { return m.hwnd == h; });
    std::erase_if(q->timers, [h](const Timer& tm) { return tm.hwnd == h; });
    // A send still queued for this window fails now instead of reaching a missing window, and its
    // sender wakes at once.
    for (auto it = q->sent.begin(); it != q->sent.end();) {
      if ((*it)->hwnd == h) {
        (*it)->failed = (*it)->done = true;
        if ((*it)->sender) (*it)->sender->changed.notify_all();
        it = q->sent.erase(it);
      } else {
        ++it;
      }
    }
    // The thread's focus and active window must not keep naming a removed handle.
    if (q->focus == h) q->focus = nullptr;
    if (q->active == h) q->active = nullptr;
  }
}

// Runs on the ending thread, so none of its window procedures can run any more; windows are
// removed without WM_DESTROY.
QueueOwner::~QueueOwner() {
  if (!queue) return;
  bool topLevel = false;
  {
    std::lock_guard lock(Lock());
    // Set first, under the lock, so PostMessageW, PostThreadMessageW and Send refuse this queue
    // from now on.
    queue->alive = false;
    // Collected first because Forget erases from T().windows, which would break a range-for over
    // that same map.
    std::vector<std::shared_ptr<Window>> mine;
    for (auto& [value, w] : T().windows)
      if (w->queue == queue) mine.push_back(w);
    // The thread can run no procedure any more: its windows just go.
    for (auto& w : mine) {
      topLevel = topLevel || !(w->style & WS_CHILD);
      Forget(w);
    }
    // Sends not bound to one of the removed windows, such as RunOnWindowThread tasks, still wait
    // here and fail now.
    FailSent(*queue);
    queue->posted.clear();
    queue->timers.clear();
    // With the registration gone, PostThreadMessageW to this thread id reports
    // ERROR_INVALID_THREAD_ID.
    T().queues.erase(queue->tid);
  }
  // Published once, after the lock is released, and only if a top-level window went.
  if (topLevel) PublishWindows();
}

bool IsIntAtom(LPCWSTR name) { return IS_INTRESOURCE(name); }

// An integer atom is matched against the class atom, a string against the class name ignoring
// case. The caller holds the lock.
std::shared_ptr<Class> FindClassLocked(LPCWSTR name) {
  auto& t = T();
  for (auto& c : t.classes) {
    if (IsIntAtom(name) ? c->atom == static_cast<ATOM>(reinterpret_cast<UINT_PTR>(name))
                        : EqualNoCase(c->name, name))
      return c;
  }
  return nullptr;
}

// The non-client edges a style adds around the client area.
RECT Frame(DWORD style, DWORD exStyle) {
  int edge = 0;
  if (style & WS_THICKFRAME)
    edge = kThickFrame;
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
    edge = kDlgFrame;
  else if (style & WS_BORDER)
    edge = kBorder;
  // A client edge adds 2 on every side: the overlapped example becomes {6, 29, 6, 6}.
  if (exStyle & WS_EX_CLIENTEDGE) edge += 2;
  // Both bits of WS_CAPTION must be set; a window with only WS_BORDER gets no caption height.
  int top = edge + ((style & WS_CAPTION) == WS_CAPTION ? kCaption : 0);
  return RECT{edge, top, edge, edge};
}

SIZE ScrollBarSpace(const Window& w) {
  // The layer's own controls keep their bars inside their client area, as they draw them.
  if (w.cls && w.cls->system) return {0, 0};
  // The vertical bar narrows the client area (cx) and the horizontal bar shortens it (cy), each by
  // 17.
  return {(w.style & WS_VSCROLL) ? kScrollBar : 0, (w.style & WS_HSCROLL) ? kScrollBar : 0};
}

// Returns the hook's result; for WH_CBT a nonzero value makes CreateWindowExW, DestroyWindow,
// SetFocus and SetActiveWindow give up. With no hook installed the result is 0 and the action goes
// ahead.
LRESULT RunHooks(int id, int code, WPARAM wParam, LPARAM lParam) {
  std::vector<HOOKPROC> procs;
  {
    std::lock_guard lock(Lock());
    DWORD tid = GetCurrentThreadId();
    // Walking backwards puts the newest matching hook first.
    for (auto it = T().hooks.rbegin(); it != T().hooks.rend(); ++it)
      if (it->id == id && (it->tid == 0 || it->tid == tid)) procs.push_back(it->proc);
  }
  // The most recent hook hears first; CallNextHookEx passes along, so only the first is called
  // here and it reaches the others through that call.
  if (procs.empty()) return 0;
  // Called outside the lock, so the hook may call back into this API.
  return procs.front()(code, wParam, lParam);
}

// Example: a top-level window at (100, 50) with frame {4, 27, 4, 4} holding a frameless child at
// (10, 20) gives the child's client origin (114, 97).
void ScreenOrigin(HWND hwnd, LONG& x, LONG& y) {
  // The client origin of a window, in screen coordinates; the lock is held.
  x = y = 0;
  for (auto w = FindLocked(hwnd); w; w = w->parent ? FindLocked(w->parent) : nullptr) {
    RECT f = Frame(w->style, w->exStyle);
    x += w->rect.left + f.left;
    y += w->rect.top + f.top;
    // A top-level window's rect is already in screen coordinates, so the walk stops at the first
    // window without WS_CHILD.
    if (!(w->style & WS_CHILD)) break;
  }
}

// Delivers one message sent from another thread; the lock is held and released around the call.
void Deliver(std::unique_lock<std::mutex>& lock, Queue& q) {
  auto s = q.sent.front();
  q.sent.pop_front();
  // While counted here, InSendMessage reports true and Send's hung test does not treat this thread
  // as hung.
  ++q.inSend;
  // Unlocked during the call, so the procedure can use any call here that takes Lock(), including
  // sending on to other threads.
  lock.unlock();
  LRESULT result = 0;
  bool failed = false;
  // The window may have gone between queueing and delivery; the sender then sees a failure instead
  // of a result.
  if (Find(s->hwnd))
    result = s->task ? s->task() : Call(s->hwnd, s->msg, s->wParam, s->lParam);
  else
    failed = true;
  lock.lock();
  --q.inSend;
  s->result = result;
  s->failed = failed;
  s->done = true;
  // The sender may have timed out and cleared `sender`; then nobody is woken.
  if (s->sender) s->sender->changed.notify_all();
}

// The next message for the caller, or false when there is none and `wait` is false.
bool NextMessage(MSG* out, HWND filter, UINT lo, UINT hi, UINT remove, bool wait) {
  auto q = CurrentQueue();
  std::unique_lock lock(Lock());
  // A range of 0, 0 takes every message; otherwise both bounds are inclusive, so lo = hi =
  // WM_TIMER takes only timers.
  auto inRange = [&](UINT m) { return (lo == 0 && hi == 0) || (m >= lo && m <= hi); };
  auto forWindow = [&](HWND h) {
    if (!filter) return true;
    // A filter of -1 takes only thread messages, those posted with no window.
    if (filter == reinterpret_cast<HWND>(-1)) return h == nullptr;
    if (h == filter) return true;
    // A filter window also takes its children's messages.
    for (auto w = FindLocked(h); w && w->parent; w = FindLocked(w->parent))
      if (w->parent == filter) return true;
    return false;
  };
  for (;;) {
    // Recorded on every pass, so SMTO_ABORTIFHUNG senders can see that this thread still reads its
    // queue.
    q->lastLook = Clock::now();
    while (!q->sent.empty()) Deliver(lock, *q);
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
      if (forWindow(it->hwnd) && inRange(it->message)) {
        *out = *it;
        // Without PM_REMOVE the message stays and the next call returns it again.
        if (remove & PM_REMOVE) q->posted.erase(it);
        return true;
      }
    }
    // WM_QUIT comes only after the posted messages and never to a call filtered by window; taking
    // it clears the flag, so it is returned once.
    if (q->quit && inRange(WM_QUIT) && !filter) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, GetTickCount(), {}};
      if (remove & PM_REMOVE) q->quit = false;
      return true;
    }
    // With nothing posted, a visible window of this thread that needs painting gets WM_PAINT;
    // it stays due until BeginPaint validates the window.
    if (HWND dirty = nullptr; inRange(WM_PAINT) && NextPaintLocked(q->tid, forWindow, dirty)) {
      *out = MSG{dirty, WM_PAINT, 0, 0, GetTickCount(), {}};
      return true;
    }
    // `next` becomes the earliest due time, so the wait below wakes when the next timer falls due.
    auto now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    for (auto& tm : q->timers) {
      if (tm.due <= now && forWindow(tm.hwnd) && inRange(WM_TIMER)) {
        *out = MSG{tm.hwnd, WM_TIMER, tm.id, reinterpret_cast<LPARAM>(tm.proc), GetTickCount(), {}};
        // A removed timer is scheduled one period ahead of now; a peek without removal leaves it
        // due.
        if (remove & PM_REMOVE) tm.due = now + std::chrono::milliseconds(tm.elapse);
        return true;
      }
      next = std::min(next, tm.due);
    }
    // PeekMessageW stops here; GetMessageW loops until something arrives.
    if (!wait) return false;
    q->waiting = true;
    // With no timers the wait lasts until a post, send or quit notifies this queue.
    if (next == Clock::time_point::max())
      q->changed.wait(lock);
    else
      q->changed.wait_until(lock, next);
    q->waiting = false;
  }
}

// Returns the window's result, with `ok` true only on success. On the window's own thread the
// procedure, or `task`, runs directly; otherwise the message is queued on the target's thread and
// this thread waits for the answer.
LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout, bool& ok,
             std::function<LRESULT()> task = nullptr) {
  ok = false;
  // Find takes the lock itself and std::mutex is not recursive, so lookups come before the lock is
  // taken.
  auto w = Find(hwnd);
  if (!w) {
    SetLastError(MissingWindowError(hwnd));
    return 0;
  }
  if (w->tid == GetCurrentThreadId()) {
    ok = true;
    return task ? task() : Call(hwnd, msg, wParam, lParam);
  }
  // CurrentQueue can take the lock too, so it is called before locking.
  auto self = CurrentQueue();
  std::unique_lock lock(Lock());
  auto target = w->queue;
  // The target thread has ended, or is ending, and would never answer.
  if (!target || !target->alive) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Example: a thread busy in a long computation for six seconds, neither waiting nor answering a
  // send, fails here at once with ERROR_TIMEOUT.
  if ((flags & SMTO_ABORTIFHUNG) && !target->waiting && target->inSend == 0 &&
      Clock::now() - target->lastLook > kHungAfter) {
    SetLastError(ERROR_TIMEOUT);
    return 0;
  }
  auto s = std::make_shared<Sent>();
  s->hwnd = hwnd;
  s->msg = msg;
  s->wParam = wParam;
  s->lParam = lParam;
  s->task = std::move(task);
  // The target notifies this queue when the message is done; the Sent keeps the queue alive until
  // then.
  s->sender = self;
  target->sent.push_back(s);
  target->changed.notify_all();
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
  while (!s->done) {
    self->lastLook = Clock::now();
    // Answering sends made to this thread while it waits lets two threads that send to each other
    // both finish; SMTO_BLOCK turns this off.
    if (!(flags & SMTO_BLOCK) && !self->sent.empty()) {
      Deliver(lock, *self);
      continue;
    }
    self->waiting = true;
    // Only SendMessageW and calls passing INFINITE wait with no deadline.
    if (timeout == INFINITE) {
      self->changed.wait(lock);
    } else if (self->changed.wait_until(lock, deadline) == std::cv_status::timeout && !s->done) {
      self->waiting = false;
      // Still queued: take it back, so the late window never sees a message nobody waits for.
      std::erase(target->sent, s);
      // Cleared under the lock, so a Deliver in progress will not notify this queue afterwards.
      s->sender.reset();
      SetLastError(ERROR_TIMEOUT);
      return 0;
    }
    self->waiting = false;
  }
  // `failed` comes from FailSent, Forget, or Deliver finding the window gone.
  if (s->failed) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  ok = true;
  return s->result;
}

// The parent hears WM_DESTROY before its children and WM_NCDESTROY after them, so children are
// removed from the tables before their parent.
void DestroyTree(HWND hwnd) {
  Call(hwnd, WM_DESTROY, 0, 0);
  for (HWND child : ChildrenOf(hwnd)) DestroyTree(child);
  Call(hwnd, WM_NCDESTROY, 0, 0);
  // Painting state is dropped before the window leaves the table.
  ForgetPaint(hwnd);
  bool topLevel = false;
  {
    std::lock_guard lock(Lock());
    if (auto w = FindLocked(hwnd)) {
      topLevel = !(w->style & WS_CHILD);
      Forget(w);
    }
  }
  if (topLevel) PublishWindows();
}

// `ok` is false unless the whole `size` bytes fit. Example: with 8 extra bytes, a 4-byte read at
// index 4 passes (4 + 4 <= 8) and one at index 6 fails (10 > 8).
LONG_PTR ReadExtra(const Window& w, int index, size_t size, bool& ok) {
  ok = index >= 0 && static_cast<size_t>(index) + size <= w.extra.size();
  if (!ok) return 0;
  if (size == sizeof(LONG)) {
    LONG v;
    std::memcpy(&v, w.extra.data() + index, sizeof v);
    return v;
  }
  LONG_PTR v;
  std::memcpy(&v, w.extra.data() + index, sizeof v);
  return v;
}

// Reads or writes one slot of a window's data; `write` false only reads.
LONG_PTR WindowLong(HWND hwnd, int index, LONG_PTR value, bool write, size_t size) {
  // Done before locking, as Find takes the lock itself.
  auto w = Find(hwnd);
  if (!w) {
    SetLastError(write ? MissingWindowError(hwnd) : ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  std::unique_lock lock(Lock());
  LONG_PTR old = 0;
  DWORD oldStyle = w->style;
  bool styleChanged = false;
  // For a window with dialog data, the DWLP_ indices reach that data instead of the window's extra
  // bytes.
  if (w->dialog && index >= 0 && (index == DWLP_MSGRESULT || index == DWLP_DLGPROC || index == DWLP_USER)) {
    auto& d = *w->dialog;
    LONG_PTR* slot = index == DWLP_MSGRESULT ? &d.msgResult
                   : index == DWLP_USER      ? &d.user
                                             : reinterpret_cast<LONG_PTR*>(&d.proc);
    old = *slot;
    if (write) *slot = value;
    // Cleared on success, so a caller can tell an old value of 0 from a failure.
    SetLastError(0);
    return old;
  }
  switch (index) {
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      if (write) w->proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      if (write) w->instance = reinterpret_cast<HINSTANCE>(value);
      break;
    // A child reports its parent and a top-level window its owner; only a top-level window's owner
    // can be changed here.
    case GWLP_HWNDPARENT:
      old = reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
      if (write && !(w->style & WS_CHILD)) w->owner = reinterpret_cast<HWND>(value);
      break;
    case GWLP_ID:
      old = w->id;
      if (write) w->id = value;
      break;
    case GWL_STYLE:
      // Narrowed to LONG before widening, so a style with the top bit set, such as WS_POPUP, comes
      // back negative from GetWindowLongPtrW.
      old = static_cast<LONG>(w->style);
      if (write) {
        w->style = static_cast<DWORD>(value);
        styleChanged = true;
      }
      break;
    case GWL_EXSTYLE:
      old = static_cast<LONG>(w->exStyle);
      if (write) w->exStyle = static_cast<DWORD>(value);
      break;
    case GWLP_USERDATA:
      old = w->userData;
      if (write) w->userData = value;
      break;
    default: {
      bool ok = false;
      old = ReadExtra(*w, index, size, ok);
      if (!ok) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
      }
      // Only `size` bytes are written, so a SetWindowLongW leaves the neighbouring extra bytes as
      // they were.
      if (write) std::memcpy(w->extra.data() + index, &value, size);
    }
  }
  // Unlocked before WM_STYLECHANGED so the procedure can call back into this API.
  lock.unlock();
  SetLastError(0);
  // The message is sent only when a GWL_STYLE write actually changed the style.
  if (styleChanged && oldStyle != w->style) {
    STYLESTRUCT s{oldStyle, w->style};
    Call(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(GWL_STYLE), reinterpret_cast<LPARAM>(&s));
  }
  return old;
}

// Integer atoms become "#" plus their decimal value, so atom 12 is "#12"; strings are uppercased,
// so property names match ignoring case.
std::u16string PropKey(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return u"#" + winlayer::FromUtf8(std::to_string(reinterpret_cast<UINT_PTR>(name)));
  return winlayer::ToUpper(name);
}

// Returns copies taken under the lock; callers then call out without holding it. A tid of 0 takes
// every top-level window of the process.
std::vector<HWND> TopLevel(DWORD tid) {
  std::lock_guard lock(Lock());
  std::vector<std::uint32_t> values;
  for (auto& [v, w] : T().windows)
    if (!(w->style & WS_CHILD) && (tid == 0 || w->tid == tid)) values.push_back(v);
  // Newest on top, as a stand-in for z-order.
  std::sort(values.rbegin(), values.rend());
  std::vector<HWND> out;
  for (auto v : values) out.push_back(reinterpret_cast<HWND>(static_cast<UINT_PTR>(v)));
  return out;
}
// Depth first: each child is followed by all of its own descendants before the next sibling.
void Descendants(HWND hwnd, std::vector<HWND>& out) {
  for (HWND c : ChildrenOf(hwnd)) {
    out.push_back(c);
    Descendants(c, out);
  }
}

}  // namespace

// Runs `task` on the thread that owns `hwnd` and waits for its result, with the same delivery and
// failure rules as a sent WM_NULL; returns false if it could not be run.
bool RunOnWindowThread(HWND hwnd, std::function<LRESULT()> task, UINT timeoutMs, LRESULT& result) {
  bool ok = false;
  result = Send(hwnd, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, ok, std::move(task));
  return ok;
}

// Never deleted, so it stays usable while threads end at process exit. Not recursive: code holding
// it must call FindLocked rather than Find.
std::mutex& Lock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// Created lazily on a thread's first use of a queue and registered by thread id, so
// PostThreadMessageW can reach it.
std::shared_ptr<Queue> CurrentQueue() {
  if (!t_queue.queue) {
    auto q = std::make_shared<Queue>();
    q->tid = GetCurrentThreadId();
    std::lock_guard lock(Lock());
    T().queues[q->tid] = q;
    t_queue.queue = q;
  }
  return t_queue.queue;
}

// The caller holds the lock. Zero and values above 32 bits can never be window handles, as the
// table's keys are 32-bit.
std::shared_ptr<Window> FindLocked(HWND hwnd) {
  auto value = reinterpret_cast<UINT_PTR>(hwnd);
  if (value == 0 || value > 0xFFFFFFFFu) return nullptr;
  auto it = T().windows.find(static_cast<std::uint32_t>(value));
  return it == T().windows.end() ? nullptr : it->second;
}

std::shared_ptr<Window> Find(HWND hwnd) {
  std::lock_guard lock(Lock());
  return FindLocked(hwnd);
}

// Returns 0 if the window is gone or has no procedure. The procedure runs on the calling thread,
// outside the lock; WM_COMMAND and WM_NOTIFY go to WatchMessage first.
LRESULT Call(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard lock(Lock());
    auto w = FindLocked(hwnd);
    if (!w) return 0;
    proc = w->proc;
  }
  if (msg == WM_COMMAND || msg == WM_NOTIFY) WatchMessage(hwnd, msg, wParam, lParam);
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// A copy, so the caller can recurse or send messages while children come and go.
std::vector<HWND> ChildrenOf(HWND hwnd) {
  std::lock_guard lock(Lock());
  auto w = FindLocked(hwnd);
  return w ? w->children : std::vector<HWND>{};
}

// Does nothing if a class of that name exists. System classes are appended and marked
// CS_GLOBALCLASS; UnregisterClassW refuses to remove them.
void RegisterSystemClass(const std::u16string& name, WNDPROC proc, UINT style) {
  std::lock_guard lock(Lock());
  if (FindClassLocked(name.c_str())) return;
  auto c = std::make_shared<Class>();
  c->name = name;
  c->atom = T().nextAtom++;
  c->proc = proc;
  c->style = style | CS_GLOBALCLASS;
  c->system = true;
  T().classes.push_back(std::move(c));
}

// Called before any class lookup in RegisterClassExW, GetClassInfoExW and CreateWindowExW, so the
// system classes always exist first and the call_once makes later calls cost nothing.
void EnsureSystemClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterSystemClass(u"Button", ButtonProc);
    RegisterSystemClass(u"Edit", EditProc);
    RegisterSystemClass(u"Static", StaticProc);
    RegisterSystemClass(u"ListBox", ListBoxProc);
    RegisterSystemClass(u"ComboBox", ComboBoxProc);
    RegisterSystemClass(u"ScrollBar", ScrollBarProc);
    RegisterSystemClass(u"#32770", DialogClassProc);
    RegisterCommonControls();
  });
}

// Lowercased, so a "Button" class gives "button"; an unknown window gives an empty string.
std::u16string ClassNameOf(HWND hwnd) {
  auto w = Find(hwnd);
  return w ? ToLower(w->cls->name) : std::u16string();
}

SIZE ScrollBarSpaceOf(HWND hwnd) {
  std::lock_guard lock(Lock());
  auto w = FindLocked(hwnd);
  return w ? ScrollBarSpace(*w) : SIZE{0, 0};
}

// wParam packs the control id into the low word and the code into the high word: id 1001 with
// BN_CLICKED (0) gives 1001. lParam carries the control's handle.
void NotifyParent(HWND control, UINT code) {
  auto w = Find(control);
  if (!w || !w->parent) return;
  SendMessageW(w->parent, WM_COMMAND, MAKELONG(static_cast<WORD>(w->id), static_cast<WORD>(code)),
               reinterpret_cast<LPARAM>(control));
}

}  // namespace winlayer::user

using namespace winlayer::user;
using winlayer::EqualNoCase;

extern "C" {

// Extra window bytes are limited to 0 through 40960 (40 * 1024).
ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* wc) {
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpszClassName || !wc->lpfnWndProc ||
      wc->cbWndExtra < 0 || wc->cbWndExtra > 40 * 1024 || wc->cbClsExtra < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  EnsureSystemClasses();
  // Any exception, such as a failed allocation, is turned into ERROR_NOT_ENOUGH_MEMORY.
  try {
    std::lock_guard lock(Lock());
    // Only an application class of the same name conflicts; a system class is simply hidden.
    if (auto old = FindClassLocked(wc->lpszClassName); old && !old->system) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
    auto c = std::make_shared<Class>();
    c->name = IS_INTRESOURCE(wc->lpszClassName) ? std::u16string() : std::u16string(wc->lpszClassName);
    // The returned atom is newly assigned and never equal to one given in lpszClassName.
    c->atom = T().nextAtom++;
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    c->wndExtra = wc->cbWndExtra;
    c->instance = wc->hInstance;
    c->icon = wc->hIcon;
    c->iconSmall = wc->hIconSm;
    c->cursor = wc->hCursor;
    c->background = wc->hbrBackground;
    // A class of the application hides a system class of the same name.
    T().classes.insert(T().classes.begin(), c);
    return c->atom;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

// The small icon is left null.
ATOM WINAPI RegisterClassW(const WNDCLASSW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WNDCLASSEXW ex{sizeof(WNDCLASSEXW), wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra,
                 wc->hInstance, wc->hIcon, wc->hCursor, wc->hbrBackground, wc->lpszMenuName,
                 wc->lpszClassName, nullptr};
  return RegisterClassExW(&ex);
}

// System classes are refused as if they did not exist.
BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE) {
  if (!lpClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(Lock());
  auto c = FindClassLocked(lpClassName);
  if (!c || c->system) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // A class still used by any live window stays registered.
  for (auto& [v, w] : T().windows)
    if (w->cls == c) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
  std::erase(T().classes, c);
  return TRUE;
}

// Returns the class atom, which is nonzero, as the BOOL result. Class extra bytes are reported as
// 0 and the menu name as null.
BOOL WINAPI GetClassInfoExW(HINSTANCE, LPCWSTR lpszClass, WNDCLASSEXW* wc) {
  if (!lpszClass || !wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  EnsureSystemClasses();
  std::lock_guard lock(Lock());
  auto c = FindClassLocked(lpszClass);
  if (!c) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  *wc = WNDCLASSEXW{sizeof(WNDCLASSEXW), c->style, c->proc, 0, c->wndExtra, c->instance, c->icon,
                    c->cursor, c->background, nullptr, lpszClass, c->iconSmall};
  return c->atom;
}

// Only GCL_STYLE is supported; any other index fails with ERROR_INVALID_INDEX.
ULONG_PTR WINAPI GetClassLongPtrW(HWND hWnd, int nIndex) {
  auto w = Find(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (nIndex != GCL_STYLE) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  std::lock_guard lock(Lock());
  return w->cls->style;
}

// The style belongs to the shared Class, so the change applies to every window of that class.
// Returns the old style.
ULONG_PTR WINAPI SetClassLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  auto w = Find(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (nIndex != GCL_STYLE) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  std::lock_guard lock(Lock());
  return std::exchange(w->cls->style, static_cast<UINT>(dwNewLong));
}

// Example: a class name "Button" with nMaxCount 4 copies "But", terminates it and returns 3.
int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
  auto w = Find(hWnd);
  ForeignInfo foreign;
  if (!w && !ForeignWindowInfo(hWnd, foreign)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!lpClassName || nMaxCount <= 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const auto& name = w ? w->cls->name : foreign.cls;
  int n = std::min<int>(static_cast<int>(name.size()), nMaxCount - 1);
  std::copy_n(name.data(), n, lpClassName);
  lpClassName[n] = 0;
  return n;
}

// Order: the window enters the table and its parent's child list, then the WH_CBT hook,
// WM_NCCREATE and WM_CREATE run, then the parent is notified and the window shown. Being in the
// table already lets the procedure use its handle during creation.
HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle,
                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                            HINSTANCE hInstance, LPVOID lpParam) {
  if (!lpClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  EnsureSystemClasses();
  try {
    auto w = std::make_shared<Window>();
    // Taken before locking, as CurrentQueue can lock; the window belongs to the calling thread's
    // queue.
    auto q = CurrentQueue();
    {
      std::lock_guard lock(Lock());
      w->cls = FindClassLocked(lpClassName);
      if (!w->cls) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
      }
      // HWND_MESSAGE is treated as no parent.
      if (hWndParent == HWND_MESSAGE) hWndParent = nullptr;
      std::shared_ptr<Window> parent = hWndParent ? FindLocked(hWndParent) : nullptr;
      if (hWndParent && !parent) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      if ((dwStyle & WS_CHILD) && !parent) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
      }
      // Handles are never reused; the counter wraps only after two billion windows.
      auto& t = T();
      // Values still in use are skipped, which only matters once the counter has wrapped.
      do {
        w->value = t.nextHandle;
        t.nextHandle += kHandleStep;
        if (t.nextHandle < kFirstHandle) t.nextHandle = kFirstHandle;
      } while (t.windows.count(w->value));
      w->proc = w->cls->proc;
      w->style = dwStyle;
      w->exStyle = dwExStyle;
      w->instance = hInstance;
      // The extra bytes start zeroed at the class's cbWndExtra size.
      w->extra.assign(w->cls->wndExtra, 0);
      w->tid = q->tid;
      w->queue = q;
      // When set, WindowLong serves the DWLP_ indices from this dialog data.
      w->dialog = TakePendingDialog();
      if (dwStyle & WS_CHILD) {
        w->parent = hWndParent;
        // A child's id is the hMenu argument.
        w->id = reinterpret_cast<LONG_PTR>(hMenu);
      } else if (parent) {
        // An owned top-level window's owner is the parent's top-level window.
        while (parent && (parent->style & WS_CHILD) && parent->parent) parent = FindLocked(parent->parent);
        w->owner = parent ? parent->handle() : nullptr;
      }
      // A default position is (0, 0); a default width also replaces the height, giving 960 by 540.
      if (X == CW_USEDEFAULT) X = Y = 0;
      if (nWidth == CW_USEDEFAULT) {
        nWidth = kScreenWidth / 2;
        nHeight = kScreenHeight / 2;
      }
      // Negative sizes become 0: X = 10 with nWidth = -5 gives left and right both 10.
      w->rect = RECT{X, Y, X + std::max(nWidth, 0), Y + std::max(nHeight, 0)};
      w->text = lpWindowName && !IS_INTRESOURCE(lpWindowName) ? lpWindowName : u"";
      w->style &= ~WS_VISIBLE;  // shown after WM_CREATE, as Windows does
      // Inserted before any message is sent, so FindLocked succeeds during WM_NCCREATE.
      t.windows[w->value] = w;
      if (auto p = w->parent ? FindLocked(w->parent) : nullptr) p->children.push_back(w->handle());
    }
    HWND h = w->handle();
    // hWndParent is null here if HWND_MESSAGE was given.
    CREATESTRUCTW cs{lpParam, hInstance, hMenu, hWndParent, nHeight, nWidth, Y, X,
                     static_cast<LONG>(dwStyle), lpWindowName, lpClassName, dwExStyle};
    CBT_CREATEWNDW cbt{&cs, HWND_TOP};
    // The window is already in the tables, so a refused creation destroys it, with WM_DESTROY and
    // WM_NCDESTROY, before failing with ERROR_CANCELLED.
    auto fail = [&] {
      DestroyTree(h);
      SetLastError(ERROR_CANCELLED);
      return static_cast<HWND>(nullptr);
    };
    // A nonzero hook result refuses the creation.
    if (RunHooks(WH_CBT, HCBT_CREATEWND, reinterpret_cast<WPARAM>(h), reinterpret_cast<LPARAM>(&cbt)))
      return fail();
    // WM_NCCREATE must return nonzero; DefWindowProcW returns TRUE.
    if (!Call(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) return fail();
    // Only -1 from WM_CREATE refuses creation; other values are ignored.
    if (Call(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) return fail();
    // The procedure may have destroyed the window during creation; then nothing is returned.
    if (!Find(h)) return nullptr;
    if ((dwStyle & WS_CHILD) && !(dwExStyle & WS_EX_NOPARENTNOTIFY) && hWndParent)
      SendMessageW(hWndParent, WM_PARENTNOTIFY, MAKELONG(WM_CREATE, static_cast<WORD>(w->id)),
                   reinterpret_cast<LPARAM>(h));
    // The visible bit was cleared above, so ShowWindow sees a change and sends WM_SHOWWINDOW.
    if (dwStyle & WS_VISIBLE) ShowWindow(h, SW_SHOW);
    if (!(dwStyle & WS_CHILD)) PublishWindows();
    return h;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

// Only the owning thread may destroy a window; another thread's call fails with
// ERROR_ACCESS_DENIED.
BOOL WINAPI DestroyWindow(HWND hWnd) {
  auto w = Find(hWnd);
  if (!w) {
    SetLastError(MissingWindowError(hWnd));
    return FALSE;
  }
  if (w->tid != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // A second call while destruction is under way, such as from a procedure handling WM_DESTROY,
  // returns TRUE without starting again.
  if (w->destroying) return TRUE;
  // The hook can refuse; `destroying` is still false then, so a later call tries again.
  if (RunHooks(WH_CBT, HCBT_DESTROYWND, reinterpret_cast<WPARAM>(hWnd), 0)) return FALSE;
  w->destroying = true;
  // Owned windows go first.
  std::vector<HWND> owned;
  {
    std::lock_guard lock(Lock());
    for (auto& [v, other] : T().windows)
      if (other->owner == hWnd) owned.push_back(other->handle());
  }
  // Owned windows go first, each through the same checks and recursion.
  for (HWND o : owned) DestroyWindow(o);
  if (w->style & WS_VISIBLE) ShowWindow(hWnd, SW_HIDE);
  // A child's parent hears of it while the child still exists.
  if (w->parent && (w->style & WS_CHILD) && !(w->exStyle & WS_EX_NOPARENTNOTIFY))
    SendMessageW(w->parent, WM_PARENTNOTIFY, MAKELONG(WM_DESTROY, static_cast<WORD>(w->id)),
                 reinterpret_cast<LPARAM>(hWnd));
  DestroyTree(hWnd);
  return TRUE;
}

// True for this process's windows and for other processes' windows found through IsForeignWindow.
BOOL WINAPI IsWindow(HWND hWnd) { return Find(hWnd) != nullptr || IsForeignWindow(hWnd); }

// Walks up only while the window is a child, so an owned popup is not counted as a child of its
// owner.
BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd) {
  std::lock_guard lock(Lock());
  for (auto w = FindLocked(hWnd); w && (w->style & WS_CHILD); w = FindLocked(w->parent))
    if (w->parent == hWndParent) return TRUE;
  return FALSE;
}

// Returns 0 for any message it does not handle and for an unknown window.
LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  auto w = Find(hWnd);
  if (!w) return 0;
  switch (Msg) {
    case WM_PAINT: return DefaultPaint(hWnd);
    case WM_NCPAINT: return DefaultNcPaint(hWnd);
    case WM_ERASEBKGND: return DefaultErase(hWnd, reinterpret_cast<HDC>(wParam));
    // Stores the creation title; returning TRUE lets creation go on.
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
        std::lock_guard lock(Lock());
        w->text = cs->lpszName;
      }
      return TRUE;
    }
    // A null lParam sets an empty title; top-level title changes are published.
    case WM_SETTEXT: {
      {
        std::lock_guard lock(Lock());
        w->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
      }
      if (!(w->style & WS_CHILD)) PublishWindows();
      return TRUE;
    }
    // Example: text "Hello" with wParam 3 copies "He", terminates it and returns 2.
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<LPWSTR>(lParam);
      if (!out || wParam == 0) return 0;
      std::lock_guard lock(Lock());
      size_t n = std::min<size_t>(w->text.size(), wParam - 1);
      std::copy_n(w->text.data(), n, out);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard lock(Lock());
      return static_cast<LRESULT>(w->text.size());
    }
    // WM_CLOSE destroys the window.
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    // The layer's controls keep the font their dialog gives them and paint with it.
    case WM_SETFONT:
      // Only the layer's own controls keep a font; a nonzero low word of lParam asks for a redraw.
      if (w->cls && w->cls->system) {
        w->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) InvalidateRect(hWnd, nullptr, TRUE);
      }
      return 0;
    case WM_GETFONT:
      return w->cls && w->cls->system ? reinterpret_cast<LRESULT>(w->font) : 0;
    case WM_SETICON: {
      // Only ICON_SMALL and ICON_BIG are stored; each call returns the icon it replaces.
      if (wParam != ICON_SMALL && wParam != ICON_BIG) return 0;
      std::lock_guard lock(Lock());
      return reinterpret_cast<LRESULT>(std::exchange(w->icons[wParam], reinterpret_cast<HICON>(lParam)));
    }
    case WM_GETICON: {
      std::lock_guard lock(Lock());
      return wParam == ICON_SMALL || wParam == ICON_BIG ? reinterpret_cast<LRESULT>(w->icons[wParam]) : 0;
    }
    case WM_PARENTNOTIFY:
    case WM_NOTIFY:
      return 0;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORMSGBOX:
      return 0;
    default:
      return 0;
  }
}

// A null procedure gives 0.
LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (!lpPrevWndFunc) return 0;
  return lpPrevWndFunc(hWnd, Msg, wParam, lParam);
}

// The four WindowLong entry points differ only in the write flag and in reading or writing 4 or
// pointer-size extra bytes.
LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex) {
  return WindowLong(hWnd, nIndex, 0, false, sizeof(LONG_PTR));
}
LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  return WindowLong(hWnd, nIndex, dwNewLong, true, sizeof(LONG_PTR));
}
LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex) {
  return static_cast<LONG>(WindowLong(hWnd, nIndex, 0, false, sizeof(LONG)));
}
LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
  return static_cast<LONG>(WindowLong(hWnd, nIndex, dwNewLong, true, sizeof(LONG)));
}

// Replaces any value already stored under the same key.
BOOL WINAPI SetPropW(HWND hWnd, LPCWSTR lpString, HANDLE hData) {
  if (!lpString) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(Lock());
  auto w = FindLocked(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  w->props[PropKey(lpString)] = hData;
  return TRUE;
}

// Returns null both for a missing property and for a stored null value.
HANDLE WINAPI GetPropW(HWND hWnd, LPCWSTR lpString) {
  if (!lpString) return nullptr;
  std::lock_guard lock(Lock());
  auto w = FindLocked(hWnd);
  if (!w) return nullptr;
  auto it = w->props.find(PropKey(lpString));
  return it == w->props.end() ? nullptr : it->second;
}

HANDLE WINAPI RemovePropW(HWND hWnd, LPCWSTR lpString) {
  if (!lpString) return nullptr;
  std::lock_guard lock(Lock());
  auto w = FindLocked(hWnd);
  if (!w) return nullptr;
  auto it = w->props.find(PropKey(lpString));
  if (it == w->props.end()) return nullptr;
  HANDLE h = it->second;
  w->props.erase(it);
  return h;
}

// Windows of this process report the current process id and their owning thread.
DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  auto w = Find(hWnd);
  if (ForeignInfo foreign; !w && ForeignWindowInfo(hWnd, foreign)) {
    if (lpdwProcessId) *lpdwProcessId = foreign.pid;
    return foreign.tid;
  }
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (lpdwProcessId) *lpdwProcessId = GetCurrentProcessId();
  return w->tid;
}

// Returns FALSE as soon as a callback returns FALSE.
BOOL WINAPI EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  if (!lpEnumFunc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // IsWindow skips windows destroyed by an earlier callback.
  for (HWND h : TopLevel(0))
    if (IsWindow(h) && !lpEnumFunc(h, lParam)) return FALSE;
  // Then the other processes' windows, which can be read but not changed.
  for (HWND h : ForeignWindows())
    if (!lpEnumFunc(h, lParam)) return FALSE;
  return TRUE;
}

// Returns FALSE when the thread has no top-level windows.
BOOL WINAPI EnumThreadWindows(DWORD dwThreadId, WNDENUMPROC lpfn, LPARAM lParam) {
  if (!lpfn) return FALSE;
  auto list = TopLevel(dwThreadId);
  if (list.empty()) return FALSE;
  for (HWND h : list)
    if (IsWindow(h) && !lpfn(h, lParam)) return FALSE;
  return TRUE;
}

// A null parent enumerates this process's top-level windows; otherwise all descendants, depth
// first.
BOOL WINAPI EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  if (!lpEnumFunc) return FALSE;
  std::vector<HWND> all;
  if (hWndParent) Descendants(hWndParent, all);
  else all = TopLevel(0);
  for (HWND h : all)
    if (IsWindow(h) && !lpEnumFunc(h, lParam)) return FALSE;
  return TRUE;
}

// Searches top-level windows newest first; a null class or title matches any. The title comparison
// is exact, and the lock is taken only for it.
HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
  for (HWND h : TopLevel(0)) {
    auto w = Find(h);
    if (!w) continue;
    if (lpClassName && (IS_INTRESOURCE(lpClassName)
                            ? w->cls->atom != static_cast<ATOM>(reinterpret_cast<UINT_PTR>(lpClassName))
                            : !EqualNoCase(w->cls->name, lpClassName)))
      continue;
    std::lock_guard lock(Lock());
    if (lpWindowName && w->text != lpWindowName) continue;
    return h;
  }
  SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
  return nullptr;
}

// A child reports its parent, a popup its owner, and any other top-level window null.
HWND WINAPI GetParent(HWND hWnd) {
  auto w = Find(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (w->style & WS_CHILD) return w->parent;
  return (w->style & WS_POPUP) ? w->owner : nullptr;
}

// Moves the window between child lists and returns the old parent; the style, including WS_CHILD,
// is left as it is.
HWND WINAPI SetParent(HWND hWndChild, HWND hWndNewParent) {
  std::lock_guard lock(Lock());
  auto w = FindLocked(hWndChild);
  auto p = hWndNewParent ? FindLocked(hWndNewParent) : nullptr;
  if (!w || (hWndNewParent && !p)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND old = w->parent;
  if (auto op = old ? FindLocked(old) : nullptr) std::erase(op->children, hWndChild);
  w->parent = hWndNewParent;
  if (p) p->children.push_back(hWndChild);
  return old;
}

// GA_PARENT gives the desktop for a top-level window. GA_ROOT climbs parents to the top-level
// window; GA_ROOTOWNER then follows owners while they exist.
HWND WINAPI GetAncestor(HWND hwnd, UINT gaFlags) {
  std::lock_guard lock(Lock());
  auto w = FindLocked(hwnd);
  if (!w) return nullptr;
  if (gaFlags == GA_PARENT) return (w->style & WS_CHILD) ? w->parent : GetDesktopWindow();
  while ((w->style & WS_CHILD) && w->parent) w = FindLocked(w->parent);
  if (gaFlags == GA_ROOTOWNER) {
    while (w->owner) {
      auto o = FindLocked(w->owner);
      if (!o) break;
      w = o;
    }
  }
  return w->handle();
}

// Other processes' windows answer only GW_OWNER; other commands up to GW_CHILD find nothing and
// leave ERROR_SUCCESS.
HWND WINAPI GetWindow(HWND hWnd, UINT uCmd) {
  if (ForeignInfo foreign; !Find(hWnd) && ForeignWindowInfo(hWnd, foreign)) {
    if (uCmd == GW_OWNER) return foreign.owner;
    SetLastError(uCmd <= GW_CHILD ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard lock(Lock());
  auto w = FindLocked(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // The first child is the front of the child list, the order SetWindowPos keeps.
  if (uCmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
  if (uCmd == GW_OWNER) return w->owner;
  auto p = w->parent ? FindLocked(w->parent) : nullptr;
  // Sibling commands use the parent's child list, so a top-level window has no siblings here.
  if (!p) return nullptr;
  auto& sib = p->children;
  auto it = std::find(sib.begin(), sib.end(), hWnd);
  switch (uCmd) {
    case GW_HWNDFIRST: return sib.front();
    case GW_HWNDLAST: return sib.back();
    case GW_HWNDNEXT: return it != sib.end() && it + 1 != sib.end() ? *(it + 1) : nullptr;
    case GW_HWNDPREV: return it != sib.begin() && it != sib.end() ? *(it - 1) : nullptr;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

// Not in the window table, so FindLocked finds nothing for it.
HWND WINAPI GetDesktopWindow() { return reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x00010008)); }

// Sent, so a window of another thread sets its title on its own thread; TRUE only if the procedure
// returned nonzero.
BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  bool ok = false;
  LRESULT r = Send(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString), 0, INFINITE, ok);
  return ok && r ? TRUE : FALSE;
}

int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  if (!lpString || nMaxCount <= 0) return 0;
  // Terminated first, so a failed call leaves an empty string.
  lpString[0] = 0;
  // Another process's window is not asked: its title is read, as Windows does.
  if (ForeignInfo foreign; !Find(hWnd) && ForeignWindowInfo(hWnd, foreign)) {
    int n = std::min<int>(static_cast<int>(foreign.title.size()), nMaxCount - 1);
    std::copy_n(foreign.title.data(), n, lpString);
    lpString[n] = 0;
    return n;
  }
  bool ok = false;
  return static_cast<int>(Send(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount),
                               reinterpret_cast<LPARAM>(lpString), 0, INFINITE, ok));
}

int WINAPI GetWindowTextLengthW(HWND hWnd) {
  if (ForeignInfo foreign; !Find(hWnd) && ForeignWindowInfo(hWnd, foreign)) return static_cast<int>(foreign.title.size());
  bool ok = false;
  return static_cast<int>(Send(hWnd, WM_GETTEXTLENGTH, 0, 0, 0, INFINITE, ok));
}

// Unlisted indices return 0.
int WINAPI GetSystemMetrics(int nIndex) {
  switch (nIndex) {
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN: return kScreenWidth;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN: return kScreenHeight;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL: return kScrollBar;
    case SM_CYCAPTION: return kCaption;
    case SM_CXBORDER:
    case SM_CYBORDER: return kBorder;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return kDlgFrame;
    case SM_CXFRAME:
    case SM_CYFRAME: return kThickFrame;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CMONITORS: return 1;
  }
  return 0;
}

// A child's rect is relative to its parent's client area, so the parent's screen origin is added.
BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
  if (!lpRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(Lock());
  auto w = FindLocked(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  LONG x = 0, y = 0;
  if ((w->style & WS_CHILD) && w->parent) ScreenOrigin(w->parent, x, y);
  *lpRect = RECT{w->rect.left + x, w->rect.top + y, w->rect.right + x, w->rect.bottom + y};
  return TRUE;
}

// Example: a 400 by 300 WS_OVERLAPPEDWINDOW | WS_VSCROLL window gives 400 - 4 - 4 - 17 = 375 wide
// and 300 - 27 - 4 = 269 high.
BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
  if (!lpRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(Lock());
  auto w = FindLocked(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  RECT f = Frame(w->style, w->exStyle);
  const SIZE bars = ScrollBarSpace(*w);
  LONG cx = w->rect.right - w->rect.left - f.left - f.right - bars.cx;
  LONG cy = w->rect.bottom - w->rect.top - f.top - f.bottom - bars.cy;
  *lpRect = RECT{0, 0, std::max<LONG>(cx, 0), std::max<LONG>(cy, 0)};
  return TRUE;
}

// The inverse of the frame part of GetClientRect, without scroll bars: client {0, 0, 640, 480}
// under WS_OVERLAPPEDWINDOW becomes {-4, -27, 644, 484}.
BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL, DWORD dwExStyle) {
  if (!lpRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RECT f = Frame(dwStyle, dwExStyle);
  lpRect->left -= f.left;
  lpRect->top -= f.top;
  lpRect->right += f.right;
  lpRect->bottom += f.bottom;
  return TRUE;
}

BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  auto w = Find(hWnd);
  if (!w) {
    SetLastError(MissingWindowError(hWnd));
    return FALSE;
  }
  bool moved = false, sized = false;
  {
    std::lock_guard lock(Lock());
    RECT r = w->rect;
    if (!(uFlags & SWP_NOMOVE)) {
      // Compared before the rect changes, so WM_MOVE and WM_SIZE are sent only when position or
      // size really changed.
      moved = r.left != X || r.top != Y;
      OffsetRect(&r, X - r.left, Y - r.top);
    }
    if (!(uFlags & SWP_NOSIZE)) {
      sized = r.right - r.left != cx || r.bottom - r.top != cy;
      r.right = r.left + std::max(cx, 0);
      r.bottom = r.top + std::max(cy, 0);
    }
    w->rect = r;
    // Z-order is the order of the parent's child list; top-level windows keep no list here.
    if (!(uFlags & SWP_NOZORDER) && w->parent) {
      if (auto p = FindLocked(w->parent)) {
        auto& sib = p->children;
        std::erase(sib, hWnd);
        if (hWndInsertAfter == HWND_BOTTOM) sib.push_back(hWnd);
        else if (hWndInsertAfter == HWND_TOP || hWndInsertAfter == HWND_TOPMOST ||
                 hWndInsertAfter == HWND_NOTOPMOST) sib.insert(sib.begin(), hWnd);
        else {
          auto it = std::find(sib.begin(), sib.end(), hWndInsertAfter);
          // An insert-after window that is not a sibling puts this one at the end.
          sib.insert(it == sib.end() ? sib.end() : it + 1, hWnd);
        }
      }
    }
    // HWND_TOPMOST and HWND_NOTOPMOST set and clear WS_EX_TOPMOST unless SWP_NOZORDER is given.
    if (hWndInsertAfter == HWND_TOPMOST && !(uFlags & SWP_NOZORDER)) w->exStyle |= WS_EX_TOPMOST;
    if (hWndInsertAfter == HWND_NOTOPMOST && !(uFlags & SWP_NOZORDER)) w->exStyle &= ~WS_EX_TOPMOST;
  }
  if (uFlags & SWP_SHOWWINDOW) ShowWindow(hWnd, SW_SHOWNA);
  if (uFlags & SWP_HIDEWINDOW) ShowWindow(hWnd, SW_HIDE);
  RECT client;
  // Read after the move so WM_SIZE carries the new client size, not the window size.
  GetClientRect(hWnd, &client);
  // The position is the rect origin: parent client coordinates for a child, screen coordinates for
  // a top-level window.
  if (moved) Call(hWnd, WM_MOVE, 0, MAKELONG(static_cast<WORD>(w->rect.left), static_cast<WORD>(w->rect.top)));
  if (sized) Call(hWnd, WM_SIZE, SIZE_RESTORED, MAKELONG(static_cast<WORD>(client.right), static_cast<WORD>(client.bottom)));
  return TRUE;
}

// The repaint flag has no effect.
BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL) {
  return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL WINAPI BringWindowToTop(HWND hWnd) {
  return SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// The window's client origin in screen coordinates is added to the point.
BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  if (!lpPoint) return FALSE;
  std::lock_guard lock(Lock());
  if (!FindLocked(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  LONG x, y;
  ScreenOrigin(hWnd, x, y);
  lpPoint->x += x;
  lpPoint->y += y;
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  if (!lpPoint) return FALSE;
  std::lock_guard lock(Lock());
  if (!FindLocked(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  LONG x, y;
  ScreenOrigin(hWnd, x, y);
  lpPoint->x -= x;
  lpPoint->y -= y;
  return TRUE;
}

// Example: from a child with client origin (114, 97) to null (the screen), dx is 114 and dy 97,
// and the result packs them as MAKELONG(114, 97).
int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints) {
  std::lock_guard lock(Lock());
  LONG fx = 0, fy = 0, tx = 0, ty = 0;
  if (hWndFrom && !FindLocked(hWndFrom)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (hWndTo && !FindLocked(hWndTo)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (hWndFrom) ScreenOrigin(hWndFrom, fx, fy);
  if (hWndTo) ScreenOrigin(hWndTo, tx, ty);
  LONG dx = fx - tx, dy = fy - ty;
  for (UINT i = 0; lpPoints && i < cPoints; ++i) {
    lpPoints[i].x += dx;
    lpPoints[i].y += dy;
  }
  SetLastError(0);
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

// Returns the previous visibility, not success.
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
  auto w = Find(hWnd);
  if (!w) {
    // Another process's window is shown or hidden by that process, as Windows sends it there.
    BOOL wasVisible = FALSE;
    if (IsForeignWindow(hWnd)) return ForeignShowWindow(hWnd, nCmdShow, wasVisible) ? wasVisible : FALSE;
    SetLastError(MissingWindowError(hWnd));
    return FALSE;
  }
  // Every command other than SW_HIDE and SW_MINIMIZE shows the window.
  bool show = nCmdShow != SW_HIDE && nCmdShow != SW_MINIMIZE;
  bool was;
  {
    std::lock_guard lock(Lock());
    was = (w->style & WS_VISIBLE) != 0;
    // Nothing changes and no message is sent when the window is already in the wanted state.
    if (was == show) return was;
  }
  // WM_SHOWWINDOW arrives before the visible bit changes.
  Call(hWnd, WM_SHOWWINDOW, show, 0);
  {
    std::lock_guard lock(Lock());
    if (show) w->style |= WS_VISIBLE;
    else w->style &= ~WS_VISIBLE;
  }
  if (!(w->style & WS_CHILD)) PublishWindows();
  // Only a top-level window of the calling thread is activated, and not for SW_SHOWNA or
  // SW_SHOWNOACTIVATE.
  if (show && !(w->style & WS_CHILD) && nCmdShow != SW_SHOWNA && nCmdShow != SW_SHOWNOACTIVATE &&
      w->tid == GetCurrentThreadId())
    SetActiveWindow(hWnd);
  // What comes into view is painted by its thread's message loop.
  if (show) InvalidateTree(hWnd);
  return was;
}

// Visible only if the window and every parent up to its top-level window have WS_VISIBLE.
BOOL WINAPI IsWindowVisible(HWND hWnd) {
  if (ForeignInfo foreign; !Find(hWnd) && ForeignWindowInfo(hWnd, foreign)) return foreign.visible;
  std::lock_guard lock(Lock());
  for (auto w = FindLocked(hWnd); w; w = (w->style & WS_CHILD) ? FindLocked(w->parent) : nullptr) {
    if (!(w->style & WS_VISIBLE)) return FALSE;
    if (!(w->style & WS_CHILD)) return TRUE;
  }
  return FALSE;
}

// Returns whether the window was disabled before.
BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
  auto w = Find(hWnd);
  if (!w) {
    SetLastError(MissingWindowError(hWnd));
    return FALSE;
  }
  bool wasDisabled;
  {
    std::lock_guard lock(Lock());
    wasDisabled = (w->style & WS_DISABLED) != 0;
    // No message is sent when the state already matches.
    if (wasDisabled == !bEnable) return wasDisabled;
    if (bEnable) w->style &= ~WS_DISABLED;
    else w->style |= WS_DISABLED;
  }
  // A disabled window cannot keep the focus.
  if (!bEnable && GetFocus() == hWnd) SetFocus(nullptr);
  Call(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd) {
  auto w = Find(hWnd);
  return w && !(w->style & WS_DISABLED);
}


BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom) {
  if (!lprc) return FALSE;
  *lprc = RECT{xLeft, yTop, xRight, yBottom};
  return TRUE;
}
BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy) {
  if (!lprc) return FALSE;
  lprc->left += dx;
  lprc->right += dx;
  lprc->top += dy;
  lprc->bottom += dy;
  return TRUE;
}
// Right and bottom edges are outside: {0, 0, 10, 10} contains (9, 9) but not (10, 0).
BOOL WINAPI PtInRect(const RECT* lprc, POINT pt) {
  return lprc && pt.x >= lprc->left && pt.x < lprc->right && pt.y >= lprc->top && pt.y < lprc->bottom;
}

// Focus is per thread: only a window of the calling thread that is not disabled can take it, and
// null clears it.
HWND WINAPI SetFocus(HWND hWnd) {
  auto q = CurrentQueue();
  if (hWnd) {
    auto w = Find(hWnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    if (w->tid != q->tid || (w->style & WS_DISABLED)) return nullptr;
  }
  HWND old;
  {
    std::lock_guard lock(Lock());
    old = q->focus;
  }
  if (old == hWnd) return old;
  // A nonzero hook result leaves the focus unchanged.
  if (RunHooks(WH_CBT, HCBT_SETFOCUS, reinterpret_cast<WPARAM>(hWnd), reinterpret_cast<LPARAM>(old)))
    return nullptr;
  {
    std::lock_guard lock(Lock());
    q->focus = hWnd;
  }
  // The old window hears WM_KILLFOCUS before the new one hears WM_SETFOCUS; either message is
  // skipped if that window is gone.
  if (old && IsWindow(old)) Call(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
  if (hWnd && IsWindow(hWnd)) Call(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND WINAPI GetFocus() {
  auto q = CurrentQueue();
  std::lock_guard lock(Lock());
  return q->focus && FindLocked(q->focus) ? q->focus : nullptr;
}

// The hook is asked only when a window is being activated, not when activation is cleared.
HWND WINAPI SetActiveWindow(HWND hWnd) {
  auto q = CurrentQueue();
  HWND old;
  {
    std::lock_guard lock(Lock());
    old = q->active;
  }
  if (old == hWnd) return old;
  if (hWnd && RunHooks(WH_CBT, HCBT_ACTIVATE, reinterpret_cast<WPARAM>(hWnd), 0)) return nullptr;
  {
    std::lock_guard lock(Lock());
    q->active = hWnd;
  }
  if (old && IsWindow(old)) Call(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hWnd));
  if (hWnd && IsWindow(hWnd)) Call(hWnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
  return old;
}

HWND WINAPI GetActiveWindow() {
  auto q = CurrentQueue();
  std::lock_guard lock(Lock());
  return q->active && FindLocked(q->active) ? q->active : nullptr;
}

// Only a window of the calling thread is also made active; any top-level window is recorded as
// foreground.
BOOL WINAPI SetForegroundWindow(HWND hWnd) {
  auto w = Find(hWnd);
  if (!w) {
    if (IsForeignWindow(hWnd)) return ForeignSetForegroundWindow(hWnd) ? TRUE : FALSE;
    SetLastError(MissingWindowError(hWnd));
    return FALSE;
  }
  if (w->tid == GetCurrentThreadId()) SetActiveWindow(hWnd);
  if (!(w->style & WS_CHILD)) RecordForegroundWindow(hWnd);
  return TRUE;
}

// A recorded foreground window wins over the thread's active window.
HWND WINAPI GetForegroundWindow() {
  if (HWND recorded = RecordedForegroundWindow()) return recorded;
  return GetActiveWindow();
}

LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  bool ok = false;
  return Send(hWnd, Msg, wParam, lParam, SMTO_NORMAL, INFINITE, ok);
}

// Returns 1 on success, with the result through lpdwResult; failures and timeouts return 0.
LRESULT WINAPI SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags,
                                   UINT uTimeout, DWORD_PTR* lpdwResult) {
  if (lpdwResult) *lpdwResult = 0;
  bool ok = false;
  // INFINITE becomes the largest finite timeout, so Send takes its timed path.
  UINT timeout = uTimeout == INFINITE ? INFINITE - 1 : uTimeout;
  LRESULT r = Send(hWnd, Msg, wParam, lParam, fuFlags, timeout, ok);
  if (!ok) return 0;
  if (lpdwResult) *lpdwResult = static_cast<DWORD_PTR>(r);
  return 1;
}

BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (!hWnd) return PostThreadMessageW(GetCurrentThreadId(), Msg, wParam, lParam);
  // HWND_BROADCAST reaches every top-level window of this process and always reports success.
  if (hWnd == HWND_BROADCAST) {
    for (HWND h : TopLevel(0)) PostMessageW(h, Msg, wParam, lParam);
    return TRUE;
  }
  {
    std::lock_guard lock(Lock());
    auto w = FindLocked(hWnd);
    // A window whose thread has ended refuses posts.
    if (w && w->queue && w->queue->alive) {
      w->queue->posted.push_back(MSG{hWnd, Msg, wParam, lParam, GetTickCount(), {}});
      w->queue->changed.notify_all();
      return TRUE;
    }
  }
  // The poster keeps what it meant to hand over.
  SetLastError(MissingWindowError(hWnd));
  return FALSE;
}

BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // Creates the caller's own queue first, so a thread can post to itself before it has any queue.
  if (idThread == GetCurrentThreadId()) CurrentQueue();
  std::lock_guard lock(Lock());
  auto it = T().queues.find(idThread);
  auto q = it == T().queues.end() ? nullptr : it->second.lock();
  if (!q || !q->alive) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  q->posted.push_back(MSG{nullptr, Msg, wParam, lParam, GetTickCount(), {}});
  q->changed.notify_all();
  return TRUE;
}

// Sets a flag instead of queueing a message, so WM_QUIT is returned only after the messages
// already posted.
void WINAPI PostQuitMessage(int nExitCode) {
  auto q = CurrentQueue();
  std::lock_guard lock(Lock());
  q->quit = true;
  q->quitCode = nExitCode;
  q->changed.notify_all();
}

// Returns -1 for bad arguments, FALSE for WM_QUIT and TRUE otherwise; it waits until a message is
// available.
BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  if (hWnd && hWnd != reinterpret_cast<HWND>(-1) && !IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  NextMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, PM_REMOVE, true);
  return lpMsg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  if (!lpMsg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return NextMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg, false);
}

BOOL WINAPI TranslateMessage(const MSG*) { return FALSE; }

// A timer message carrying a procedure calls that procedure directly, with the tick count, instead
// of the window procedure.
LRESULT WINAPI DispatchMessageW(const MSG* lpMsg) {
  if (!lpMsg) return 0;
  if (lpMsg->message == WM_TIMER && lpMsg->lParam) {
    reinterpret_cast<TIMERPROC>(lpMsg->lParam)(lpMsg->hwnd, WM_TIMER, lpMsg->wParam, GetTickCount());
    return 0;
  }
  if (!lpMsg->hwnd) return 0;
  auto w = Find(lpMsg->hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Only the owning thread's messages are dispatched here.
  if (w->tid != GetCurrentThreadId()) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return 0;
  }
  return Call(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

// Returns at once if anything posted or a quit is pending; otherwise waits for a notify or the
// earliest timer.
BOOL WINAPI WaitMessage() {
  auto q = CurrentQueue();
  std::unique_lock lock(Lock());
  q->lastLook = Clock::now();
  while (!q->sent.empty()) Deliver(lock, *q);
  if (!q->posted.empty() || q->quit) return TRUE;
  auto next = Clock::time_point::max();
  for (auto& tm : q->timers) next = std::min(next, tm.due);
  q->waiting = true;
  if (next == Clock::time_point::max()) q->changed.wait(lock);
  else q->changed.wait_until(lock, next);
  q->waiting = false;
  return TRUE;
}

// Returns WAIT_OBJECT_0 + nCount for queue input, otherwise the result of waiting on the handles.
DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                       DWORD dwWakeMask) {
  if (nCount >= MAXIMUM_WAIT_OBJECTS || (nCount && !pHandles)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // The objects live in the machine-wide table and the queue in this process: the wait looks at
  // both in turn, in slices short enough that a message is not kept waiting.
  constexpr DWORD kSliceRealMs = 10;
  // Example: with TimeScale() of 1 and a 25 ms timeout, the handles are waited on for 10, 10 and
  // then 5 ms.
  const DWORD slice = kSliceRealMs * winlayer::kernel::TimeScale();
  const ULONGLONG start = GetTickCount64();
  auto q = CurrentQueue();
  for (;;) {
    {
      std::unique_lock lock(Lock());
      while (!q->sent.empty()) Deliver(lock, *q);
      bool input = false;
      // Queue input is checked before the handles on each pass, so pending input wins over a
      // signalled handle.
      if (dwWakeMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE | QS_KEY | QS_MOUSEMOVE | QS_MOUSEBUTTON))
        input = !q->posted.empty() || q->quit;
      if (!input && (dwWakeMask & QS_TIMER)) {
        const auto now = Clock::now();
        for (auto& tm : q->timers) input = input || tm.due <= now;
      }
      if (input) return WAIT_OBJECT_0 + nCount;
    }
    const ULONGLONG spent = GetTickCount64() - start;
    DWORD wait = slice;
    if (dwMilliseconds != INFINITE) {
      if (spent >= dwMilliseconds) wait = 0;
      else wait = static_cast<DWORD>(std::min<ULONGLONG>(slice, dwMilliseconds - spent));
    }
    // Without handles the slice is slept instead.
    if (nCount) {
      const DWORD result = WaitForMultipleObjects(nCount, pHandles, fWaitAll, wait);
      if (result != WAIT_TIMEOUT) return result;
    } else if (wait) {
      Sleep(wait);
    }
    // Checked after each slice, so the timeout ends the loop even when every wait was short.
    if (dwMilliseconds != INFINITE && GetTickCount64() - start >= dwMilliseconds) return WAIT_TIMEOUT;
  }
}

BOOL WINAPI InSendMessage() {
  auto q = CurrentQueue();
  std::lock_guard lock(Lock());
  return q->inSend > 0;
}

// A window timer returns 1; a thread timer returns its id. Only the owning thread can set a timer
// on a window.
UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  auto q = CurrentQueue();
  if (hWnd) {
    auto w = Find(hWnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (w->tid != q->tid) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
  }
  // Periods outside USER_TIMER_MINIMUM to USER_TIMER_MAXIMUM are clamped to the nearer bound.
  uElapse = std::clamp(uElapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  std::lock_guard lock(Lock());
  if (!hWnd) {
    // A thread timer gets an id of its own; an id given with it names an existing one.
    bool known = nIDEvent && std::any_of(q->timers.begin(), q->timers.end(), [&](const Timer& t) {
                   return !t.hwnd && t.id == nIDEvent;
                 });
    // Unknown or zero ids get a new id from the shared counter.
    if (!known) nIDEvent = ++T().nextTimerId;
  }
  auto due = Clock::now() + std::chrono::milliseconds(uElapse);
  for (auto& t : q->timers) {
    // Setting an existing timer again replaces its period and procedure and restarts it from now.
    if (t.hwnd == hWnd && t.id == nIDEvent) {
      t.elapse = uElapse;
      t.proc = lpTimerFunc;
      t.due = due;
      return hWnd ? 1 : nIDEvent;
    }
  }
  q->timers.push_back(Timer{hWnd, nIDEvent, uElapse, lpTimerFunc, due});
  q->changed.notify_all();
  return hWnd ? 1 : nIDEvent;
}

// Only the calling thread's timers are searched; both window and id must match.
BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  auto q = CurrentQueue();
  std::lock_guard lock(Lock());
  auto n = std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hWnd && t.id == uIDEvent; });
  // A WM_TIMER already queued is not taken back on Windows either; nothing is queued here.
  if (!n) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

// Names match ignoring case, so "MyMsg" and "MYMSG" give the same id. The first name is 0xC000,
// the next 0xC001.
UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString) {
  if (!lpString || !*lpString) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard lock(Lock());
  auto& list = T().registeredMessages;
  for (size_t i = 0; i < list.size(); ++i)
    if (EqualNoCase(list[i], lpString)) return static_cast<UINT>(0xC000 + i);
  // At most 0x3FFF names can be registered, ending at 0xC000 + 0x3FFE; further names get 0.
  if (list.size() >= 0x3FFF) return 0;
  list.emplace_back(lpString);
  return static_cast<UINT>(0xC000 + list.size() - 1);
}

BOOL WINAPI MessageBeep(UINT) { return TRUE; }

// Only WH_CBT hooks are accepted. A thread id of 0 applies to every thread of the process.
HHOOK WINAPI SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD dwThreadId) {
  if (idHook != WH_CBT || !lpfn) {
    SetLastError(idHook != WH_CBT ? ERROR_INVALID_HOOK_FILTER : ERROR_INVALID_FILTER_PROC);
    return nullptr;
  }
  std::lock_guard lock(Lock());
  auto& t = T();
  std::uintptr_t handle = t.nextHook;
  t.nextHook += 2;
  t.hooks.push_back({handle, idHook, lpfn, dwThreadId});
  return reinterpret_cast<HHOOK>(handle);
}

BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk) {
  std::lock_guard lock(Lock());
  auto n = std::erase_if(T().hooks, [&](const Tables::Hook& h) { return h.handle == reinterpret_cast<std::uintptr_t>(hhk); });
  if (!n) {
    SetLastError(ERROR_INVALID_HOOK_HANDLE);
    return FALSE;
  }
  return TRUE;
}

// Returns 0 when there is no older hook or the handle is unknown.
LRESULT WINAPI CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam) {
  HOOKPROC next = nullptr;
  {
    std::lock_guard lock(Lock());
    auto& hooks = T().hooks;
    DWORD tid = GetCurrentThreadId();
    auto self = std::find_if(hooks.begin(), hooks.end(), [&](const Tables::Hook& h) {
      return h.handle == reinterpret_cast<std::uintptr_t>(hhk);
    });
    if (self != hooks.end()) {
      // The search continues with older hooks of the same id that apply to this thread.
      int id = self->id;
      // Hooks are called newest first: the next one is the one installed before.
      for (auto it = std::make_reverse_iterator(self); it != hooks.rend(); ++it)
        if (it->id == id && (it->tid == 0 || it->tid == tid)) {
          next = it->proc;
          break;
        }
    }
  }
  return next ? next(nCode, wParam, lParam) : 0;
}

}  // extern "C"

namespace winlayer::user {
std::vector<HWND> TopLevelWindows() { return TopLevel(0); }

// Takes a value from the same counter as CreateWindowExW, so it never equals a live window's
// handle.
std::uint32_t ReserveHandleValue() {
  std::lock_guard lock(Lock());
  auto& t = T();
  std::uint32_t value;
  do {
    value = t.nextHandle;
    t.nextHandle += kHandleStep;
    if (t.nextHandle < kFirstHandle) t.nextHandle = kFirstHandle;
  } while (t.windows.count(value));
  return value;
}
}  // namespace winlayer::user
