// Identifiers of KRPANEL's resources and of the controls of its two dialogs, shared by panel.rc
// and the code.
#pragma once

#define IDC_STATIC (-1)

// Icon group, strings and dialog templates
#define IDI_KRPANEL 100
#define IDS_APP_TITLE 101     // the main window's title
#define IDS_WINDOW_CLASS 102  // the main window's class name
#define IDD_MAIN_DIALOG 104
#define IDD_OPTIONS_DIALOG 105

// Main dialog
#define IDC_DEVICE_LIST 1001
#define IDC_CALIBRATION 1002
#define IDC_OPTIONS 1003
#define IDC_EXIT 1004

// Options dialog
#define IDC_TOGGLE_ON_TIME 1006
#define IDC_TOGGLE_OFF_TIME 1007
#define IDC_NOTIFY_MODE 1008
#define IDC_TONE_VALUE 1011
#define IDC_DURATION_VALUE 1012
#define IDC_OPTIONS_CANCEL 2000
#define IDC_OPTIONS_APPLY 2001
#define IDC_OPTIONS_OK 2002
#define IDC_AUTO_RIGHT_BUTTON 2003
#define IDC_SOUND_NONE 2004
#define IDC_SOUND_TOUCH_DOWN 2005
#define IDC_SOUND_LIFT_OFF 2006
#define IDC_SOUND_BOTH 2007
#define IDC_TONE 2008
#define IDC_DURATION 2009
