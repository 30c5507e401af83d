/* Style and id values that resource scripts of the project use, as the resource compiler
   needs them as plain preprocessor numbers (the C++ declarations live in <win/user.h>). */
#ifndef QVRC_H
#define QVRC_H

#define IDOK 1
#define IDCANCEL 2
#define IDC_STATIC (-1)

#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L

#define DS_MODALFRAME 0x80L
#define DS_SETFONT 0x40L
#define DS_FIXEDSYS 0x08L
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)
#define DS_CENTER 0x0800L

#define BS_PUSHBUTTON 0x0L
#define BS_DEFPUSHBUTTON 0x1L
#define BS_CHECKBOX 0x2L
#define BS_AUTOCHECKBOX 0x3L
#define BS_RADIOBUTTON 0x4L
#define BS_AUTORADIOBUTTON 0x9L
#define BS_GROUPBOX 0x7L
#define BS_NOTIFY 0x4000L

#define ES_LEFT 0x0L
#define ES_MULTILINE 0x4L
#define ES_PASSWORD 0x20L
#define ES_AUTOHSCROLL 0x80L
#define ES_NUMBER 0x2000L

#define SS_LEFT 0x0L
#define SS_ICON 0x3L
#define SS_NOTIFY 0x100L

#define LBS_NOTIFY 0x1L
#define LBS_SORT 0x2L
#define LBS_MULTIPLESEL 0x8L
#define LBS_OWNERDRAWFIXED 0x10L
#define LBS_HASSTRINGS 0x40L
#define LBS_EXTENDEDSEL 0x800L

#define CBS_DROPDOWN 0x2L
#define CBS_DROPDOWNLIST 0x3L
#define CBS_SORT 0x100L

#define SBS_HORZ 0x0L
#define SBS_VERT 0x1L

#define UDS_SETBUDDYINT 0x2L
#define UDS_ALIGNRIGHT 0x4L
#define UDS_AUTOBUDDY 0x10L
#define LVS_REPORT 0x1L
#define LVS_SHOWSELALWAYS 0x8L
#define TBS_HORZ 0x0L

/* Further styles of the driver's resource library. */
#define WS_THICKFRAME 0x00040000L
#define WS_CLIPSIBLINGS 0x04000000L
#define DS_3DLOOK 0x0004L
#define DS_CONTROL 0x0400L
#define ES_CENTER 0x1L
#define ES_RIGHT 0x2L
#define ES_READONLY 0x0800L
#define ES_AUTOVSCROLL 0x40L
#define ES_WANTRETURN 0x1000L
#define SS_CENTER 0x1L
#define SS_RIGHT 0x2L
#define SS_BITMAP 0xEL
#define SS_ETCHEDHORZ 0x10L
#define SS_REALSIZEIMAGE 0x800L
#define SS_NOPREFIX 0x80L
#define SS_SUNKEN 0x1000L
#define BS_ICON 0x40L
#define BS_BITMAP 0x80L
#define BS_OWNERDRAW 0xBL
#define LBS_NOINTEGRALHEIGHT 0x100L
#define UDS_ARROWKEYS 0x20L
#define UDS_NOTHOUSANDS 0x80L
#define TBS_AUTOTICKS 0x1L
#define LVS_SINGLESEL 0x4L
#define LVS_NOSORTHEADER 0x8000L
#define PBS_SMOOTH 0x1L

#endif
