// Click modes: which buttons a report presses, and the right-button emulation's one-shot timer.
//
// A touch screen presses only one way, so each report's click-mode step decides what the pointer
// event says about the buttons; a one-shot timer per touch screen presses and releases buttons
// between reports. The step and the timer callback both run under the instance's state lock.
#include <windows.h>

#include <assert.h>

#include "touch_instance.h"

namespace {

const DWORD kClickDelayMs = 55;  // mode 2's press after lift-off, mode 3's position hold

DWORD HalfSecondsMs(BYTE n) { return (static_cast<DWORD>(n) + 1) * 500; }

void SetReportXY(BYTE* report, WORD x, WORD y) {
  report[2] = LOBYTE(x);
  report[3] = HIBYTE(x);
  report[4] = LOBYTE(y);
  report[5] = HIBYTE(y);
}

void HoldPreviousPosition(TouchInstance* t) {
  SetReportXY(t->CurrentReport, ReportX(t->PreviousReport), ReportY(t->PreviousReport));
}

// Cancels the pending expiry, if any: an arming that NDIS cancelled never calls back, so it is
// consumed here. One whose callback has started is consumed by that callback.
void CancelExpiry(TouchInstance* t) {
  BOOLEAN cancelled = FALSE;
  NdisCancelTimer(&t->RightButtonTimer, &cancelled);
  if (cancelled) {
    LONG left = InterlockedDecrement(&t->TimerArmings);
    assert(left >= 0);
    (void)left;
  }
}

// Arming replaces an earlier expiry; that one is cancelled first, so that every arming ends in
// exactly one cancel or one callback. Once the removal has begun the timer is never armed again.
void ArmTimer(TouchInstance* t, DWORD ms) KR_REQUIRES(t->StateLock) {
  if (t->Removing) return;
  CancelExpiry(t);
  t->TimerArmed = TRUE;
  t->TimerDue = GetTickCount() + ms;
  InterlockedIncrement(&t->TimerArmings);  // before the callback can run and consume it
  NdisSetTimer(&t->RightButtonTimer, ms);
}

// Does not wait for a callback that has started: that callback waits for the state lock, which
// the caller holds, and then finds the timer disarmed.
void CancelTimer(TouchInstance* t) KR_REQUIRES(t->StateLock) {
  t->TimerArmed = FALSE;
  CancelExpiry(t);
}

void SendButtons(TouchInstance* t, BYTE buttons) KR_REQUIRES(t->StateLock) {
  DWORD flags = 0;
  ButtonChangeFlags(&flags, t, buttons);
  EmitPointer(flags, 0, 0);  // button flags only: they act where the pointer is
}

// Mode 2: a click follows the lift-off after 55 ms.
BYTE ClickAfterLiftOff(TouchInstance* t, BYTE touch_button, BOOL touch_down, BOOL lift_off) KR_REQUIRES(t->StateLock) {
  RightButtonState& rb = t->RightButton;
  if (lift_off) {
    rb.PendingButtons = touch_button;
    rb.State = kClickPending;
    ArmTimer(t, kClickDelayMs);
    return 0;
  }
  if (touch_down && rb.State != kIdle) CancelTimer(t);
  switch (rb.State) {
    case kClickPending:  // a report came before the timer: it carries the press
      HoldPreviousPosition(t);
      rb.State = kPositionHold;
      return rb.PendingButtons;
    case kPositionHold:  // and the report after it the release
      HoldPreviousPosition(t);
      rb.State = kIdle;
      rb.PendingButtons = 0;
      return 0;
    default:
      return 0;
  }
}

// Mode 3: pressed at touch-down, released with the next report, the position held for 55 ms.
BYTE ClickAtTouchDown(TouchInstance* t, BYTE touch_button, BOOL touch_down) KR_REQUIRES(t->StateLock) {
  RightButtonState& rb = t->RightButton;
  if (touch_down) {
    rb.RightMode = FALSE;
    rb.State = kPositionHold;
    ArmTimer(t, kClickDelayMs);
    return touch_button;
  }
  if (rb.State == kPositionHold) HoldPreviousPosition(t);
  return 0;
}

BOOL InHoldSquare(const RightButtonState& rb, WORD x, WORD y) {
  return x >= rb.HoldLeft && x <= rb.HoldRight && y >= rb.HoldTop && y <= rb.HoldBottom;
}

// Mode 4's press-and-hold emulation, ahead of the button decision.
void RightButtonEmulation(TouchInstance* t, BYTE* touch_button, BOOL touch_down) KR_REQUIRES(t->StateLock) {
  RightButtonState& rb = t->RightButton;
  const WorkingOptions o = t->Options;
  WORD x = ReportX(t->CurrentReport);
  WORD y = ReportY(t->CurrentReport);
  if (touch_down && rb.State == kRightLinger) {  // the next touch during the linger: right again
    CancelTimer(t);
    rb.State = kIdle;
    *touch_button = BUTTON_RIGHT;
    rb.ToggleEvent = kToggleLingerTouch;
    rb.RightMode = TRUE;
    rb.HoldCheck = kHoldNone;
  } else if (touch_down) {  // start timing the hold within a square around the touch point
    WORD tol = o.HoldTolerance;
    rb.HoldLeft = x > tol ? static_cast<WORD>(x - tol) : 0;
    rb.HoldTop = y > tol ? static_cast<WORD>(y - tol) : 0;
    rb.HoldRight = x < 65535 - tol ? static_cast<WORD>(x + tol) : 65535;
    rb.HoldBottom = y < 65535 - tol ? static_cast<WORD>(y + tol) : 65535;
    rb.HoldCheck = kHoldNone;
    rb.ToggleEvent = kToggleNone;
    rb.State = kHoldTiming;
    ArmTimer(t, HalfSecondsMs(o.ToggleOnTime));
  } else if (rb.HoldCheck == kHoldTimeOver) {  // still in the square?
    if (InHoldSquare(rb, x, y)) {
      *touch_button = BUTTON_LEFT | BUTTON_RIGHT;
      rb.HoldCheck = kHoldConfirmed;
    } else {
      rb.HoldCheck = kHoldNone;  // the finger moved away: no right button for this touch
    }
  } else if (rb.HoldCheck == kHoldConfirmed) {  // the touch becomes a right-button touch
    *touch_button = BUTTON_RIGHT;
    rb.HoldCheck = kHoldNone;
    rb.ToggleEvent = kToggleStartingTouch;
    rb.RightMode = TRUE;
    if (o.NotifyMode == OPTION_ON) PlayToggleOnSound();
  }
}

// Mode 4: the button is held while touching.
BYTE ButtonWhileTouching(TouchInstance* t, BYTE touch_button, BOOL touched, BOOL touch_down) KR_REQUIRES(t->StateLock) {
  RightButtonState& rb = t->RightButton;
  const WorkingOptions o = t->Options;
  if (o.AutoRightButtonMirror == OPTION_ON && o.AutoRightButton == OPTION_ON && !rb.RightMode) {
    RightButtonEmulation(t, &touch_button, touch_down);
  }
  if (touched) return touch_button;
  rb.RightMode = FALSE;
  if (rb.State == kHoldTiming) {  // lifted before the hold time ran out: a plain touch
    CancelTimer(t);
    rb.State = kIdle;
  } else if (rb.ToggleEvent == kToggleStartingTouch) {  // the right click is complete: linger
    rb.ToggleEvent = kToggleNone;
    rb.State = kRightLinger;
    ArmTimer(t, HalfSecondsMs(o.ToggleOffTime));
  } else if (rb.ToggleEvent == kToggleLingerTouch) {  // the touch in the linger has ended
    rb.ToggleEvent = kToggleNone;
    if (o.NotifyMode == OPTION_ON) PlayToggleOffSound();
  }
  // A hold decided on a lift-off does not carry over to the reports after it.
  rb.HoldCheck = kHoldNone;
  return 0;
}

// The timer's work, by the state it finds.
void RunTimerStep(TouchInstance* t) KR_REQUIRES(t->StateLock) {
  RightButtonState& rb = t->RightButton;
  switch (rb.State) {
    case kHoldTiming:  // the next report decides whether the touch became a right-button touch
      rb.HoldCheck = kHoldTimeOver;
      rb.State = kIdle;
      break;
    case kRightLinger:  // nothing touched in the linger time
      rb.ToggleEvent = kToggleNone;
      if (t->Options.NotifyMode == OPTION_ON) PlayToggleOffSound();
      rb.State = kIdle;
      break;
    case kClickPending:  // mode 2: the press where the pointer is, the release 55 ms later
      SendButtons(t, rb.PendingButtons);
      ArmTimer(t, kClickDelayMs);
      rb.State = kReleasePending;
      break;
    case kReleasePending:
      rb.RightMode = FALSE;
      // fall through
    default:  // kPositionHold, kIdle: every button up
      SendButtons(t, 0);
      rb.PendingButtons = 0;
      rb.State = kIdle;
      break;
  }
}

}  // namespace

BYTE ApplyClickMode(TouchInstance* instance, BYTE touchButton) {
  BOOL touched = IsTouched(instance->CurrentReport);
  BOOL was_touched = IsTouched(instance->PreviousReport);
  BOOL touch_down = touched && !was_touched;
  BOOL lift_off = !touched && was_touched;
  switch (instance->Options.ClickMode) {
    case kClickPointerOnly:
      instance->RightButton.RightMode = FALSE;
      return 0;
    case kClickAfterLiftOff:
      return ClickAfterLiftOff(instance, touchButton, touch_down, lift_off);
    case kClickAtTouchDown:
      return ClickAtTouchDown(instance, touchButton, touch_down);
    case kClickWhileTouching:
      return ButtonWhileTouching(instance, touchButton, touched, touch_down);
    default:  // like pointer only, but the right-button mode stays as it is
      return 0;
  }
}

// A callback that started while a report held the state lock and finds the timer cancelled, or
// armed again for a later time, belongs to an arming that no longer counts.
void RightButtonTimerProc(PVOID, PVOID context, PVOID, PVOID) {
  TouchInstance* t = static_cast<TouchInstance*>(context);
  EnterCriticalSection(&t->StateLock);
  if (t->TimerArmed && static_cast<LONG>(GetTickCount() - t->TimerDue) >= 0) {
    t->TimerArmed = FALSE;
    RunTimerStep(t);
  }
  LeaveCriticalSection(&t->StateLock);
  LONG left = InterlockedDecrement(&t->TimerArmings);  // the last touch of the instance: it may go now
  assert(left >= 0);
  (void)left;
}

// The removal's timer step: no arming from now on, the pending expiry cancelled, and every
// arming that was not cancelled seen to the end of its callback (which finds the timer
// disarmed), also one whose callback the timer thread has begun but not yet entered.
void StopRightButtonTimer(TouchInstance* instance) {
  EnterCriticalSection(&instance->StateLock);
  instance->Removing = TRUE;
  CancelTimer(instance);
  LeaveCriticalSection(&instance->StateLock);
  while (InterlockedCompareExchange(&instance->TimerArmings, 0, 0) != 0) Sleep(1);
}
