// The calibration's arithmetic: from the raw values sampled at the four targets, the panel's
// orientation (the direction check) and the six calibration values the controller stores.
//
// Pure computation, but for the one message box of CheckPanelDirection.
#pragma once

#include <windows.h>

// Raw (first axis, second axis) at targets 1 (top left), 2 (top right), 3 (bottom right) and
// 4 (bottom left), indexes 0 to 3. The direction check may exchange a and b in place; from then
// on a runs along the screen's X.
typedef struct RawSamples {
  WORD a[4];  // RawAxis1 at the capture
  WORD b[4];  // RawAxis2 at the capture
} RawSamples;

// Bit 0 X mirrored, bit 1 Y mirrored, bit 2 axes exchanged.
typedef BYTE OrientationCode;

typedef struct CalibrationValues {
  WORD xMin;     // raw X at the left screen edge
  WORD xCenter;  // raw X midway between the left and right targets
  WORD xMax;     // raw X at the right screen edge
  WORD yMin;     // raw Y at the top edge
  WORD yCenter;
  WORD yMax;     // raw Y at the bottom edge
} CalibrationValues;

#define DIRECTION_PATTERN_CHARS 9  // 8 characters '0' or '1' and the terminator
#define NO_DIRECTION_MATCH (-1)
#define RAW_VALUE_MAX 1023

// a1 b1 a2 b2 a3 b3 a4 b4, each '1' when the value is at least 512.
void BuildDirectionPattern(const RawSamples* samples, char pattern[DIRECTION_PATTERN_CHARS]);
// 0 to 3 for the four patterns of a panel whose axes run along the screen's, or NO_DIRECTION_MATCH.
int MatchDirectionPattern(const char* pattern);

// The direction check without its message: TRUE with the code (the samples exchanged for codes
// 4 to 7), or FALSE. first gets the pattern as sampled; second the one with the axes exchanged
// when the first matched nothing (else it is left empty). A raw value beyond 1023 makes the check
// fail: mirroring it would wrap.
BOOL FindPanelDirection(RawSamples* samples, OrientationCode* code, char first[DIRECTION_PATTERN_CHARS],
                        char second[DIRECTION_PATTERN_CHARS]);
// The text of the failed check's message, with both patterns.
#define DIRECTION_MESSAGE_CHARS 260
void FormatDirectionMessage(const char* first, const char* second, WCHAR text[DIRECTION_MESSAGE_CHARS]);
// The direction check; on failure shows its message (caption "Calibration") owned by `owner`.
BOOL CheckPanelDirection(RawSamples* samples, HWND owner, OrientationCode* code);

// The six values, in raw units after the orientation correction, each the low 16 bits of its
// signed result. width and height are the screen's, both above 32.
void ComputeCalibration(const RawSamples* samples, OrientationCode code, int width, int height,
                        CalibrationValues* values);
