// What the window system and GDI do when a program ends: everything its threads made goes.
#include <algorithm>
#include <cstdio>

#include "gdi_service.h"
#include "gwes.h"
#include "kernel/text.h"

namespace sim {
namespace {

std::string HexAddress(uintptr_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%lX", static_cast<unsigned long>(v));
  return buf;
}

}  // namespace

// Windows go first, then timers, queues and, when an instance is given, its classes. The returned
// list describes the windows and thread timers removed; queues and classes are dropped without an
// entry.
std::vector<std::string> Gwes::EndThreads(const std::set<uint32_t>& thread_ids, HINSTANCE instance) {
  std::vector<std::string> removed;
  // Top-level windows first (their children and owned windows go with them), newest first.
  for (;;) {
    HWND next = nullptr;
    std::string what;
    {
      // The lock covers just the search and is released before DestroyTree. As destroying can
      // change windows_, no iterator is kept: every round searches again from the newest window
      // until none qualifies.
      Lock lk(mu_);
      for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
        Window* w = it->second.get();
        // A window already being destroyed is passed over, so the search cannot choose it again.
        if (w->destroying || thread_ids.count(w->thread_id) == 0) continue;
        if (w->parent != nullptr && Find(w->parent) != nullptr) continue;
        next = HandleOf(w->handle);
        // The description is built now, under the lock, because the window's text and class cannot
        // be read once DestroyTree has run.
        what = "window " + HexAddress(w->handle) + " '" + ToUtf8(w->text) + "' of class " + ToUtf8(w->cls->name);
        break;
      }
    }
    if (next == nullptr) break;
    removed.push_back(what);
    DestroyTree(next);
  }
  std::vector<HANDLE> wakes;
  {
    Lock lk(mu_);
    // The timers are listed before the erase below, which would lose their ids.
    for (const Timer& t : timers_) {
      if (thread_ids.count(t.thread_id) != 0) removed.push_back("thread timer " + std::to_string(t.id));
    }
    std::erase_if(timers_, [&](const Timer& t) { return thread_ids.count(t.thread_id) != 0; });
    for (uint32_t id : thread_ids) {
      auto it = queues_.find(id);
      if (it == queues_.end()) continue;
      for (SentMessage* sm : it->second->sent) {  // a sender waiting for an answer gets 0
        // Marked done before the event is set, so a sender that wakes finds its message finished.
        sm->done = true;
        machine_.kernel().SetEvent(sm->done_event);
      }
      // The wake handles are only collected here and are closed after the lock is released.
      wakes.push_back(it->second->wake);
      queues_.erase(it);
    }
    if (instance != nullptr) {
      std::erase_if(classes_, [&](auto& entry) { return entry.second->instance == instance; });
    }
  }
  for (HANDLE h : wakes) machine_.kernel().Close(h);
  return removed;
}

namespace {

// The kind tag decides which derived type the object is cast to, so it must match the object's
// real type. The last return serves a kind outside the listed ones.
std::string DescribeObject(const GdiObject& o) {
  switch (o.kind) {
    case GdiKind::kPen: return "pen";
    case GdiKind::kBrush: return "brush";
    case GdiKind::kFont: {
      const LOGFONTW& lf = static_cast<const FontObject&>(o).lf;
      return "font '" + ToUtf8(std::u16string(lf.lfFaceName, std::char_traits<char16_t>::length(lf.lfFaceName))) + "'";
    }
    case GdiKind::kBitmap: {
      auto& bm = static_cast<const BitmapObject&>(o);
      return "bitmap " + std::to_string(bm.width) + " x " + std::to_string(bm.height);
    }
    case GdiKind::kDC: {
      auto& dc = static_cast<const DcObject&>(o);
      if (dc.type == DcObject::Type::kMemory) return "memory DC";
      if (dc.type == DcObject::Type::kScreen) return "DC of the screen";
      return "DC of window " + HexAddress(reinterpret_cast<uintptr_t>(dc.hwnd));
    }
  }
  return "object";
}

}  // namespace

std::vector<std::string> Gdi::ObjectsOf(const std::set<uint32_t>& thread_ids) {
  Lock lk(mu_);
  std::vector<std::pair<uint32_t, std::string>> found;
  for (auto& [h, o] : objects_) {
    if (!o->stock && thread_ids.count(o->thread_id) != 0) found.emplace_back(h, DescribeObject(*o));
  }
  // Sorting by handle value gives the report a fixed order, whatever order objects_ is walked in.
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& f : found) out.push_back(f.second);
  return out;
}

std::vector<std::string> Gdi::EndThreads(const std::set<uint32_t>& thread_ids) {
  // Must come before the lock below, as ObjectsOf takes mu_ itself.
  std::vector<std::string> gone = ObjectsOf(thread_ids);
  // Declared before lk on purpose: locals are destroyed in reverse order, so the lock is released
  // first and the objects die after it.
  std::vector<std::unique_ptr<GdiObject>> doomed;  // destroyed outside the lock
  Lock lk(mu_);
  for (auto it = objects_.begin(); it != objects_.end();) {
    GdiObject& o = *it->second;
    bool own_bitmap = false;  // a memory DC's 1 x 1 bitmap goes with its DC
    // This bitmap is marked stock, so the ordinary ownership test passes over it; its owner is
    // found through the DC it is selected in. ObjectsOf skips stock objects, so it goes without
    // being reported.
    if (o.kind == GdiKind::kBitmap && o.stock) {
      HDC in = static_cast<BitmapObject&>(o).selected_in;
      GdiObject* dc = in != nullptr ? FindLocked(in) : nullptr;
      own_bitmap = dc != nullptr && thread_ids.count(dc->thread_id) != 0;
    }
    if ((!o.stock && thread_ids.count(o.thread_id) != 0) || own_bitmap) {
      doomed.push_back(std::move(it->second));
      it = objects_.erase(it);
    } else {
      ++it;
    }
  }
  // What other threads' DCs still had selected of these falls back to the stock objects.
  for (auto& [h, o] : objects_) {
    if (o->kind != GdiKind::kDC) continue;
    auto* dc = static_cast<DcObject*>(o.get());
    if (FindLocked(dc->pen) == nullptr) dc->pen = stock_[BLACK_PEN];
    // BrushOf may still resolve a brush that FindLocked does not find, so the brush is replaced
    // only when both fail.
    if (FindLocked(dc->brush) == nullptr && BrushOf(static_cast<HBRUSH>(dc->brush)) == nullptr) dc->brush = stock_[WHITE_BRUSH];
    if (FindLocked(dc->font) == nullptr) dc->font = stock_[SYSTEM_FONT];
  }
  return gone;
}

}  // namespace sim
