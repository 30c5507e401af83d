// One connection of the preview pipe: a record, its follow-ups, and what the window gets.
// Everything read is the peer's word: record sizes, text fields, payload lengths and page
// images are checked before they are used.
#include "pipe_reader.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace jobstarter {
namespace {

// Frees a global-memory block unless it was handed on.
class Block {
 public:
  explicit Block(HGLOBAL h = nullptr) : h_(h) {}
  ~Block() {
    if (h_) GlobalFree(h_);
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  HGLOBAL get() const { return h_; }
  HGLOBAL release() {
    HGLOBAL h = h_;
    h_ = nullptr;
    return h;
  }

 private:
  HGLOBAL h_;
};

// The rest of a message whose start was read: dropped.
void Drain(PipeConnection& connection) {
  std::vector<BYTE> sink(4096);
  for (;;) {
    DWORD read = 0;
    if (connection.Read(sink.data(), static_cast<DWORD>(sink.size()), &read)) return;
    if (GetLastError() != ERROR_MORE_DATA) return;
  }
}

// Reads exactly `size` bytes, over as many messages or parts as they come in. A read that
// ends a message leaves the rest for the next read; a part (ERROR_MORE_DATA) is no failure.
bool ReadExact(PipeConnection& connection, BYTE* buffer, DWORD size) {
  DWORD have = 0;
  while (have < size) {
    DWORD read = 0;
    const DWORD want = std::min(size - have, kPipePieceSize);
    if (!connection.Read(buffer + have, want, &read) && GetLastError() != ERROR_MORE_DATA) return false;
    if (read == 0 && want > 0) return false;
    have += read;
  }
  return true;
}

// Each DEVMODE exchange has a slot of its own for the DEVMODE, whose address goes to the window
// as lParam: the window may change the DEVMODE there, and the address names the exchange. The
// record's handle alone would not: once the reader has freed a record, its value can come back
// with the record of a later exchange while a window late for the first still holds it. So a
// slot is used again only when no window can come to it any more: its exchange was answered, or
// the late window came and was told to leave the record alone. Exchanges that ran out of time
// and were never settled are kept up to kMaxUnsettledExchanges, the oldest given up beyond that
// (a client could otherwise make the set grow without end with a time-out of 0). Readers are
// never joined and may still run while the process exits, so the set is never destroyed.
constexpr std::size_t kMaxUnsettledExchanges = 64;

struct ExchangeSlot {
  enum class State {
    kFree,
    kSent,       // the reader waits for the window; `record` is taken by neither side yet
    kGivenUp,    // the reader ran out of time and freed `record`; its window may still come
    kTakenLate,  // the window took the record, but answered after the time ran out
  };
  BYTE devMode[kPipeDevModeSize] = {};
  State state = State::kFree;
  HGLOBAL record = nullptr;
};

struct Exchanges {
  std::mutex lock;
  std::vector<std::unique_ptr<ExchangeSlot>> slots;
  std::deque<ExchangeSlot*> unsettled;  // oldest first
};
Exchanges& AllExchanges() {
  static auto* exchanges = new Exchanges;
  return *exchanges;
}

// A free slot for the record, holding the DEVMODE that came with it.
ExchangeSlot& BeginExchange(HGLOBAL record, const BYTE* devMode) {
  Exchanges& all = AllExchanges();
  std::lock_guard lock(all.lock);
  ExchangeSlot* slot = nullptr;
  for (auto& s : all.slots)
    if (s->state == ExchangeSlot::State::kFree) {
      slot = s.get();
      break;
    }
  if (!slot) slot = all.slots.emplace_back(std::make_unique<ExchangeSlot>()).get();
  std::memcpy(slot->devMode, devMode, kPipeDevModeSize);
  slot->state = ExchangeSlot::State::kSent;
  slot->record = record;
  return *slot;
}

// Settles the exchange once the window answered or the time ran out. True when the record is
// still the reader's (the window never took it). An answered exchange's DEVMODE, as the window
// left it, goes to `devMode`; a late window may still be changing it otherwise.
bool EndExchange(ExchangeSlot& slot, bool answered, BYTE* devMode) {
  Exchanges& all = AllExchanges();
  std::lock_guard lock(all.lock);
  const bool ours = slot.record != nullptr;
  slot.record = nullptr;
  if (answered) {
    std::memcpy(devMode, slot.devMode, kPipeDevModeSize);
    slot.state = ExchangeSlot::State::kFree;
    return ours;
  }
  slot.state = ours ? ExchangeSlot::State::kGivenUp : ExchangeSlot::State::kTakenLate;
  all.unsettled.push_back(&slot);
  if (all.unsettled.size() > kMaxUnsettledExchanges) {
    all.unsettled.front()->state = ExchangeSlot::State::kFree;
    all.unsettled.pop_front();
  }
  return ours;
}

// A record the server makes itself, for an error of the DEVMODE exchange.
void PostError(PipeTarget& target, LPARAM code) {
  if (code == kPipeErrorDevModeRead) target.Trace(" ===> Error: Receiving Devmode from Printer failed.");
  if (code == kPipeErrorWriteBack) target.Trace(" ===> Error: Printer driver did not receive the message.");
  PipeMessage record{};
  record.type = kPipeMessageError;
  Block block(MakePipeRecord({reinterpret_cast<const BYTE*>(&record), sizeof record}));
  if (block.get() && target.Post(block.get(), code)) block.release();
}

PipeOutcome HandleSimpleMessage(PipeTarget& target, Block& record, std::uint32_t type) {
  if (type == kPipeMessageEndDoc) target.EndOfDocument();
  if (!target.Post(record.get(), 0)) return PipeOutcome::Dropped;
  record.release();
  return PipeOutcome::Dispatched;
}

PipeOutcome HandleDevModeMessage(PipeConnection& connection, PipeTarget& target, Block& record) {
  // The follow-up is one message of exactly one DEVMODE: shorter or longer is not one.
  DWORD read = 0;
  std::vector<BYTE> incoming(kPipeDevModeSize);
  const BOOL whole = connection.Read(incoming.data(), kPipeDevModeSize, &read);
  if (!whole && GetLastError() == ERROR_MORE_DATA) Drain(connection);
  if (!whole || read != kPipeDevModeSize) {
    PostError(target, kPipeErrorDevModeRead);
    return PipeOutcome::Failed;
  }
  ExchangeSlot& slot = BeginExchange(record.get(), incoming.data());
  const DWORD timeout = target.DevModeTimeout(slot.devMode);
  const BOOL answered = target.SendDevMode(record.get(), slot.devMode, timeout);
  // Not taken when the window never came to it (or the time ran out first): it stays ours and is
  // freed here. Taken by the window: the window frees it, even after the time ran out.
  if (!EndExchange(slot, answered, incoming.data())) record.release();
  if (!answered) {
    PostError(target, kPipeErrorNotProcessed);
    return PipeOutcome::Failed;
  }
  // A window that answered without taking the record has freed it, as for any other message.
  record.release();
  if (!connection.Write(incoming.data(), kPipeDevModeSize)) {
    PostError(target, kPipeErrorWriteBack);
    return PipeOutcome::Failed;
  }
  return PipeOutcome::Dispatched;
}

PipeOutcome HandlePayloadMessage(PipeConnection& connection, PipeTarget& target, Block& record, std::uint32_t type) {
  std::uint32_t length = 0;
  if (!ReadExact(connection, reinterpret_cast<BYTE*>(&length), sizeof length)) return PipeOutcome::Failed;
  if (length == 0 || length > kMaxPipePayload) return PipeOutcome::Dropped;
  Block payload(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, length));
  if (!payload.get()) return PipeOutcome::Dropped;
  auto* bytes = static_cast<BYTE*>(GlobalLock(payload.get()));
  if (!bytes) return PipeOutcome::Dropped;
  const bool complete = ReadExact(connection, bytes, length);
  const bool usable = complete && (type != QUORVANE_MESSAGE_MEMIMAGE || IsPackedDib({bytes, length}));
  GlobalUnlock(payload.get());
  if (!usable) return complete ? PipeOutcome::Dropped : PipeOutcome::Failed;
  if (!target.Post(record.get(), reinterpret_cast<LPARAM>(payload.get()))) return PipeOutcome::Dropped;
  record.release();
  payload.release();
  return PipeOutcome::Dispatched;
}

template <std::size_t N>
void Terminate(WCHAR (&field)[N]) {
  field[N - 1] = 0;
}

}  // namespace

HGLOBAL MakePipeRecord(std::span<const BYTE> bytes) {
  const std::size_t size = std::max(bytes.size(), sizeof(PipeMessage));
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!block) return nullptr;
  auto* p = static_cast<BYTE*>(GlobalLock(block));
  if (!p) {
    GlobalFree(block);
    return nullptr;
  }
  if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  PipeMessage record;
  std::memcpy(&record, p, sizeof record);
  Terminate(record.unread);
  Terminate(record.outputFile1);
  Terminate(record.outputFile2);
  Terminate(record.outputFile3);
  Terminate(record.outputFile4);
  std::memcpy(p, &record, sizeof record);
  GlobalUnlock(block);
  return block;
}

bool IsPackedDib(std::span<const BYTE> bytes) {
  BITMAPINFOHEADER h;
  if (bytes.size() < sizeof h) return false;
  std::memcpy(&h, bytes.data(), sizeof h);
  if (h.biSize < sizeof h || h.biSize > bytes.size()) return false;
  if (h.biWidth <= 0 || h.biWidth > kMaxDibSide || h.biHeight == 0 || h.biHeight < -kMaxDibSide ||
      h.biHeight > kMaxDibSide || h.biPlanes != 1)
    return false;
  const WORD bits = h.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  std::uint64_t table = 0;
  if (h.biCompression == BI_RGB) {
    if (bits <= 8) {
      const std::uint64_t most = 1u << bits;
      if (h.biClrUsed > most) return false;
      table = 4ull * (h.biClrUsed ? h.biClrUsed : most);
    } else if (h.biClrUsed > 256) {
      return false;
    } else {
      table = 4ull * h.biClrUsed;
    }
  } else if (h.biCompression == BI_BITFIELDS) {
    if (bits != 16 && bits != 32) return false;
    // The three masks follow a 40-byte header; a larger header holds them itself.
    if (h.biSize == sizeof h) table = 12;
    if (h.biClrUsed > 256) return false;
    table += 4ull * h.biClrUsed;
    std::uint32_t masks[3];
    if (sizeof h + 12 > bytes.size()) return false;
    std::memcpy(masks, bytes.data() + sizeof h, sizeof masks);
    if (!masks[0] || !masks[1] || !masks[2] || (masks[0] & masks[1]) || (masks[1] & masks[2]) ||
        (masks[0] & masks[2]))
      return false;
  } else {
    return false;
  }
  const std::uint64_t height = h.biHeight < 0 ? -static_cast<std::int64_t>(h.biHeight) : h.biHeight;
  const std::uint64_t stride = ((static_cast<std::uint64_t>(h.biWidth) * bits + 31) / 32) * 4;
  const std::uint64_t need = h.biSize + table + stride * height;
  return need <= bytes.size();
}

bool TakeDevModeRecord(HGLOBAL record, const BYTE* devMode) {
  if (!record || !devMode) return false;
  Exchanges& all = AllExchanges();
  std::lock_guard lock(all.lock);
  for (auto& slot : all.slots) {
    if (slot->devMode != devMode) continue;
    if (slot->state == ExchangeSlot::State::kSent && slot->record == record) {
      slot->record = nullptr;
      return true;
    }
    if (slot->state == ExchangeSlot::State::kGivenUp) {
      // The late window has come: nobody else will, and the slot may serve again.
      slot->state = ExchangeSlot::State::kFree;
      std::erase(all.unsettled, slot.get());
    }
    return false;
  }
  return false;
}

PipeOutcome ReadPipeConnection(PipeConnection& connection, PipeTarget& target) {
  std::vector<BYTE> first(kPipeReadSize);
  DWORD read = 0;
  if (!connection.Read(first.data(), kPipeReadSize, &read)) {
    // A longer message is read as far as the buffer goes; the rest is dropped.
    if (GetLastError() != ERROR_MORE_DATA) return PipeOutcome::Failed;
    Drain(connection);
  }
  if (read == 0) return PipeOutcome::Failed;
  Block record(MakePipeRecord({first.data(), read}));
  if (!record.get()) return PipeOutcome::Dropped;
  std::uint32_t type = 0;
  std::memcpy(&type, first.data(), std::min<DWORD>(read, sizeof type));
  switch (type) {
    case kPipeMessageStop:
      return PipeOutcome::Stop;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
      return HandleSimpleMessage(target, record, type);
    case QUORVANE_MESSAGE_DEVMODE:
      return HandleDevModeMessage(connection, target, record);
    case QUORVANE_MESSAGE_MEMIMAGE:
    case QUORVANE_MESSAGE_OCR:
    case QUORVANE_MESSAGE_TEXT:
      return HandlePayloadMessage(connection, target, record, type);
    default:
      return PipeOutcome::Dropped;
  }
}

}  // namespace jobstarter
