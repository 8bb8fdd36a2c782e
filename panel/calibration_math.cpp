// The direction check and the calibration values.
#include <windows.h>

#include <string.h>

#include "calibration_math.h"

namespace {

// The four patterns of a panel whose first axis runs along the screen's X, in the order they are
// tried (targets 1 top left, 2 top right, 3 bottom right, 4 bottom left; a1 b1 a2 b2 ...).
const char* const kDirectionPatterns[] = {
    "00101101",  // 0: both axes run with the screen
    "10000111",  // 1: X mirrored
    "01111000",  // 2: Y mirrored
    "11010010",  // 3: X and Y mirrored
};

const WORD kHalfRange = 512;

void ExchangeAxes(RawSamples* samples) {
  for (int i = 0; i < 4; ++i) {
    WORD a = samples->a[i];
    samples->a[i] = samples->b[i];
    samples->b[i] = a;
  }
}

BOOL WithinRange(const RawSamples* samples) {
  for (int i = 0; i < 4; ++i) {
    if (samples->a[i] > RAW_VALUE_MAX || samples->b[i] > RAW_VALUE_MAX) return FALSE;
  }
  return TRUE;
}

// The raw distance that 16 pixels cover: the targets sit 16 pixels in from each edge, so the span
// between two target lines covers size - 32 pixels. Signed, the quotient truncated toward zero,
// then reduced to 16 bits.
WORD Step(LONG from, LONG to, int size) { return static_cast<WORD>(((to - from + 1) * 16) / (size - 32)); }

}  // namespace

void BuildDirectionPattern(const RawSamples* samples, char pattern[DIRECTION_PATTERN_CHARS]) {
  for (int i = 0; i < 4; ++i) {
    pattern[2 * i] = samples->a[i] >= kHalfRange ? '1' : '0';
    pattern[2 * i + 1] = samples->b[i] >= kHalfRange ? '1' : '0';
  }
  pattern[8] = 0;
}

int MatchDirectionPattern(const char* pattern) {
  for (int code = 0; code < 4; ++code) {
    if (strcmp(pattern, kDirectionPatterns[code]) == 0) return code;
  }
  return NO_DIRECTION_MATCH;
}

BOOL FindPanelDirection(RawSamples* samples, OrientationCode* code, char first[DIRECTION_PATTERN_CHARS],
                        char second[DIRECTION_PATTERN_CHARS]) {
  BOOL in_range = WithinRange(samples);
  second[0] = 0;
  BuildDirectionPattern(samples, first);
  int match = MatchDirectionPattern(first);
  if (match != NO_DIRECTION_MATCH && in_range) {
    *code = static_cast<OrientationCode>(match);
    return TRUE;
  }
  RawSamples exchanged = *samples;
  ExchangeAxes(&exchanged);
  BuildDirectionPattern(&exchanged, second);
  match = MatchDirectionPattern(second);
  if (match != NO_DIRECTION_MATCH && in_range) {
    *samples = exchanged;  // they stay exchanged for ComputeCalibration
    *code = static_cast<OrientationCode>(match + 4);
    return TRUE;
  }
  return FALSE;
}

void FormatDirectionMessage(const char* first, const char* second, WCHAR text[DIRECTION_MESSAGE_CHARS]) {
  wsprintfW(text,
            TEXT("Incorrect Panel Direction! ( %c%c%c%c%c%c%c%c - %c%c%c%c%c%c%c%c )\nIt may be caused by the Pinout ")
                TEXT("of Touch Panel is not supported or touched on incorrect position during the calibration."),
            first[0], first[1], first[2], first[3], first[4], first[5], first[6], first[7], second[0], second[1],
            second[2], second[3], second[4], second[5], second[6], second[7]);
}

BOOL CheckPanelDirection(RawSamples* samples, HWND owner, OrientationCode* code) {
  char first[DIRECTION_PATTERN_CHARS];
  char second[DIRECTION_PATTERN_CHARS];
  if (FindPanelDirection(samples, code, first, second)) return TRUE;
  WCHAR text[DIRECTION_MESSAGE_CHARS];
  FormatDirectionMessage(first, second, text);
  MessageBoxW(owner, text, TEXT("Calibration"), MB_OK);
  return FALSE;
}

void ComputeCalibration(const RawSamples* samples, OrientationCode code, int width, int height,
                        CalibrationValues* values) {
  WORD x[4];
  WORD y[4];
  for (int i = 0; i < 4; ++i) {
    x[i] = samples->a[i];
    y[i] = samples->b[i];
    if (code & 2) y[i] = static_cast<WORD>(RAW_VALUE_MAX - y[i]);
    if (code & 1) x[i] = static_cast<WORD>(RAW_VALUE_MAX - x[i]);
  }
  // The target lines: left (targets 1, 4), right (2, 3), top (1, 2), bottom (3, 4).
  LONG left = (static_cast<LONG>(x[0]) + x[3]) / 2;
  LONG right = (static_cast<LONG>(x[1]) + x[2]) / 2;
  LONG top = (static_cast<LONG>(y[0]) + y[1]) / 2;
  LONG bottom = (static_cast<LONG>(y[2]) + y[3]) / 2;
  LONG sx = Step(left, right, width);
  LONG sy = Step(top, bottom, height);
  // The screen edges lie one step beyond the target lines; each value keeps its low 16 bits.
  values->xMin = static_cast<WORD>(left - sx);
  values->xCenter = static_cast<WORD>(left + (right - left) / 2);
  values->xMax = static_cast<WORD>(right + sx);
  values->yMin = static_cast<WORD>(top - sy);
  values->yCenter = static_cast<WORD>(top + (bottom - top) / 2);
  values->yMax = static_cast<WORD>(bottom + sy);
}
