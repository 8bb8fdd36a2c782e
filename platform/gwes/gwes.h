// The window system's core: window classes, windows, one message queue per thread, posted and
// sent messages, and window and thread timers, all on the machine's clock.
//
// The window system's state is guarded by one host mutex that is never held while a window
// procedure runs or while a thread waits; a thread that waits for messages waits on its queue's
// kernel event, which is a scheduling point like any other wait.
#pragma once

#include <windows.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/machine.h"

namespace sim {

struct WindowClass {
  std::u16string name;
  WNDCLASSW wc{};  // lpszClassName and lpszMenuName are not kept
  HINSTANCE instance = nullptr;
};

struct Window {
  uint32_t handle = 0;
  const WindowClass* cls = nullptr;
  std::u16string text;
  DWORD style = 0;
  DWORD ex_style = 0;
  HWND parent = nullptr;
  HWND owner = nullptr;
  UINT_PTR id = 0;  // the control identifier of a child window
  HINSTANCE instance = nullptr;
  WNDPROC proc = nullptr;
  RECT rect{};  // in screen coordinates
  LONG user_data = 0;
  LONG_PTR dialog_longs[3] = {};  // DWL_MSGRESULT, DWL_DLGPROC, DWL_USER
  DWORD thread_id = 0;  // the thread that created it and receives its messages
  std::vector<uint32_t> children;  // in creation order
};

class Gwes final : public Service {
 public:
  explicit Gwes(Machine& machine);
  ~Gwes() override;

  // ---- Classes and windows ----
  ATOM RegisterClass(const WNDCLASSW& wc);
  HWND CreateWindow(DWORD ex_style, LPCWSTR class_name, LPCWSTR title, DWORD style, RECT rect, HWND parent,
                    HMENU menu, HINSTANCE instance, LPVOID param);
  bool DestroyWindow(HWND hwnd);
  bool IsWindow(HWND hwnd);
  // A copy of the window's record (empty handle when there is none).
  Window Snapshot(HWND hwnd);
  // Runs `fn` on the live record under the lock; false when there is no such window.
  bool Update(HWND hwnd, const std::function<void(Window&)>& fn);
  std::vector<HWND> Windows();  // every live window, in creation order

  // ---- Messages ----
  LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  bool Post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  bool PostToThread(DWORD thread_id, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  // GetMessageW: 1, 0 for WM_QUIT, -1 for a bad window filter.
  int Get(MSG* out, HWND filter, UINT min, UINT max);
  bool Peek(MSG* out, HWND filter, UINT min, UINT max, bool remove);
  LRESULT Dispatch(const MSG& msg);
  void PostQuit(int code);
  const MSG& LastMessage();

  // ---- Timers ----
  UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, TIMERPROC proc);
  bool KillTimer(HWND hwnd, UINT_PTR id);

 private:
  struct SentMessage {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT result = 0;
    bool done = false;
    HANDLE done_event = nullptr;
  };
  struct Queue {
    DWORD thread_id = 0;
    HANDLE wake = nullptr;  // auto-reset; set when something arrives
    std::deque<MSG> posted;
    std::deque<SentMessage*> sent;
    bool quit = false;
    int quit_code = 0;
    MSG last{};
  };
  struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse_ms;
    TIMERPROC proc;
    DWORD thread_id;
    int64_t due_us;
  };
  using Lock = std::unique_lock<std::mutex>;

  Queue& QueueOf(DWORD thread_id);  // mu_ held
  Queue& OwnQueue();                                     // mu_ held
  Window* Find(HWND hwnd);                               // mu_ held
  bool Matches(const MSG& m, HWND filter, UINT min, UINT max) const;
  void Wake(Queue& q);  // mu_ held
  bool DeliverSentMessages();
  // Takes the next message for the calling thread; false when none.
  bool TakeMessage(MSG* out, HWND filter, UINT min, UINT max, bool remove, int64_t* next_due_us);
  void DestroyTree(HWND hwnd);
  HWND HandleOf(uint32_t value) const { return reinterpret_cast<HWND>(static_cast<uintptr_t>(value)); }

  Machine& machine_;
  std::mutex mu_;
  std::map<std::u16string, std::unique_ptr<WindowClass>> classes_;  // by folded name
  std::map<uint32_t, std::unique_ptr<Window>> windows_;              // by handle: creation order
  std::unordered_map<DWORD, std::unique_ptr<Queue>> queues_;
  std::vector<Timer> timers_;
  uint32_t next_window_ = 0x20000;
  UINT_PTR next_thread_timer_ = 1;
  ATOM next_atom_ = 0xC000;
};

}  // namespace sim
