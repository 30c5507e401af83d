// Declarations of the window area of the platform layer. Windows are headless: a window is an
// object with a procedure and data, messages go through per-thread queues, and the screen is a
// fixed 1920x1080 surface at 96 DPI. Window handles are 32-bit values from a table that hands
// out fresh values rather than reusing those of closed windows.
#pragma once

#include <win/base.h>
#include <win/kernel.h>

// An incomplete struct used only through pointers, so a hook handle is its own type and does not
// convert to or from another kind of handle without a cast.
struct HHOOK__;
using HHOOK = HHOOK__*;
// Same pattern as HHOOK__: a distinct pointer type for a deferred-position handle, kept apart from
// window and hook handles at compile time.
struct HDWP__;
using HDWP = HDWP__*;

using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void(CALLBACK*)(HWND, UINT, UINT_PTR, DWORD);
using HOOKPROC = LRESULT(CALLBACK*)(int code, WPARAM wParam, LPARAM lParam);
using WNDENUMPROC = BOOL(CALLBACK*)(HWND, LPARAM);

// Resource names: an ordinal below 0x10000 stands in the pointer itself.
inline bool IS_INTRESOURCE(const void* p) { return reinterpret_cast<ULONG_PTR>(p) >> 16 == 0; }
// The pointer's value is the id itself, so every WORD from 0 to 0xFFFF gives a pointer that
// IS_INTRESOURCE accepts: MAKEINTRESOURCEW(5) is the value 5, and 5 >> 16 is 0.
inline LPWSTR MAKEINTRESOURCEW(WORD id) { return reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(id)); }
// Resource types are ordinals built with MAKEINTRESOURCEW, so code that takes a type or name must
// test IS_INTRESOURCE before reading it as a string.
inline LPCWSTR const RT_CURSOR = MAKEINTRESOURCEW(1);
inline LPCWSTR const RT_BITMAP = MAKEINTRESOURCEW(2);
inline LPCWSTR const RT_ICON = MAKEINTRESOURCEW(3);
inline LPCWSTR const RT_MENU = MAKEINTRESOURCEW(4);
inline LPCWSTR const RT_DIALOG = MAKEINTRESOURCEW(5);
inline LPCWSTR const RT_STRING = MAKEINTRESOURCEW(6);
// The numbering has gaps (10, 11, 12, 14, 16); the values are fixed by the resource format the
// compiler writes, not by their order here.
inline LPCWSTR const RT_RCDATA = MAKEINTRESOURCEW(10);
inline LPCWSTR const RT_MESSAGETABLE = MAKEINTRESOURCEW(11);
inline LPCWSTR const RT_GROUP_CURSOR = MAKEINTRESOURCEW(12);
inline LPCWSTR const RT_GROUP_ICON = MAKEINTRESOURCEW(14);
inline LPCWSTR const RT_VERSION = MAKEINTRESOURCEW(16);

// Registration data with its own size field in front; callers set cbSize to sizeof(WNDCLASSEXW)
// and may give a separate small icon in hIconSm, which WNDCLASSW lacks.
struct WNDCLASSEXW {
  // Set by the caller before RegisterClassExW or GetClassInfoExW, as Win32 requires for this
  // struct.
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  // Bytes of class data shared by every window of the class.
  int cbClsExtra;
  // Bytes of per-window data, read and written at non-negative byte offsets through
  // GetWindowLongPtrW and SetWindowLongPtrW; dialog classes reserve DLGWINDOWEXTRA here.
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  // May be an ordinal made with MAKEINTRESOURCEW rather than a string.
  LPCWSTR lpszMenuName;
  // May also be an ordinal (an atom), which IS_INTRESOURCE tells apart from a string pointer.
  LPCWSTR lpszClassName;
  HICON hIconSm;
};
// The older registration form: WNDCLASSEXW without cbSize and hIconSm, passed to RegisterClassW.
struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};

// One queued message as GetMessageW or PeekMessageW hands it back and DispatchMessageW takes it.
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  // The time and cursor position when the message was queued, not when it is read.
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;

// Reaches WM_NCCREATE and WM_CREATE through lParam; the geometry fields run cy, cx, y, x, the
// reverse of CreateWindowExW's X, Y, nWidth, nHeight, so copy them by name, never by position.
struct CREATESTRUCTW {
  // The lpParam given to CreateWindowExW, unchanged.
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  // Already resolved from CW_USEDEFAULT when the caller asked for a default, so handlers see the
  // size and place the window will get.
  int cy;
  int cx;
  int y;
  int x;
  // A signed LONG while CreateWindowExW takes a DWORD: a style holding WS_POPUP (0x80000000) reads
  // as a negative number here.
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};
using LPCREATESTRUCTW = CREATESTRUCTW*;

// What a WH_CBT hook gets in lParam with HCBT_CREATEWND, before the window's procedure sees any
// message.
struct CBT_CREATEWNDW {
  CREATESTRUCTW* lpcs;
  // The window the new one will follow in its siblings' order, one of the HWND_ sentinels or a
  // real sibling.
  HWND hwndInsertAfter;
};

// The header that every WM_NOTIFY notification starts with; a larger notification struct begins
// with it, so lParam can first be read as an NMHDR and then cast once code is known.
struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  // Notification codes of different control classes overlap, so code is only meaningful together
  // with the class of hwndFrom.
  UINT code;
};
using LPNMHDR = NMHDR*;

// Passed by pointer with WM_WINDOWPOSCHANGING, where a handler may still change x, y, cx and cy,
// and with WM_WINDOWPOSCHANGED, where it reports what was done.
struct WINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  // SWP_ flags; SWP_NOSIZE or SWP_NOMOVE tell a handler to ignore cx, cy or x, y.
  UINT flags;
};

// Filled with defaults and passed with WM_GETMINMAXINFO; the handler narrows the track sizes to
// limit how the window can be resized.
struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

// Carried by WM_STYLECHANGED, whose wParam says whether GWL_STYLE or GWL_EXSTYLE changed.
struct STYLESTRUCT {
  DWORD styleOld;
  DWORD styleNew;
};

// Sent with WM_MEASUREITEM for owner-drawn controls; the owner writes itemHeight (and itemWidth)
// before returning.
struct MEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  // The one output a fixed-height owner-drawn list box needs: the height used for every item.
  UINT itemHeight;
  ULONG_PTR itemData;
};
// Sent with WM_DRAWITEM; the owner paints one item of an owner-drawn control into hDC within
// rcItem.
struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  // What to draw (ODA_ values), apart from itemState, which says how the item looks (ODS_ values,
  // combined as bits).
  UINT itemAction;
  // Bits: ODS_SELECTED 0x1, ODS_DISABLED 0x4, ODS_FOCUS 0x10 can be set together.
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  // In the coordinates of hDC; painting outside it may overwrite neighbouring items.
  RECT rcItem;
  ULONG_PTR itemData;
};

// Dialog templates as the resource compiler writes them: WORD-aligned, item headers on DWORDs.
#pragma pack(push, 2)
struct DLGTEMPLATE {
  // The template's header: style and extended style, then the item count and the box in dialog
  // units; variable-length arrays (menu, class, title, font when DS_SETFONT) follow it.
  DWORD style;
  DWORD dwExtendedStyle;
  // How many DLGITEMTEMPLATE entries follow the header; it is a WORD, so a template holds at most
  // 65535 controls.
  WORD cdit;
  // Dialog units, not pixels: MapDialogRect converts them with the dialog's font.
  short x;
  short y;
  short cx;
  short cy;
};
// One control's header; its class, title and creation-data arrays follow it before the next item.
struct DLGITEMTEMPLATE {
  DWORD style;
  DWORD dwExtendedStyle;
  short x;
  short y;
  short cx;
  short cy;
  // A WORD, so an id of IDC_STATIC (-1) stored here reads back as 65535.
  WORD id;
};
#pragma pack(pop)
// Packing at 2 keeps both headers at the file's byte count: 4 + 4 + 2 + 2 + 2 + 2 + 2 = 18, where
// default alignment of the DWORD members would pad each to 20.
static_assert(sizeof(DLGTEMPLATE) == 18 && sizeof(DLGITEMTEMPLATE) == 18);
using LPCDLGTEMPLATEW = const DLGTEMPLATE*;

// Window styles.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
// WS_POPUP, WS_CHILD and neither (WS_OVERLAPPED, which is 0) are the three kinds of window;
// WS_OVERLAPPED cannot be tested with &, only by the absence of the other two bits.
inline constexpr DWORD WS_POPUP = 0x80000000;
// A child's hMenu argument to CreateWindowExW carries its control id rather than a menu.
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
// Two bits, WS_BORDER | WS_DLGFRAME (0x00800000 | 0x00400000); test (style & WS_CAPTION) ==
// WS_CAPTION, since a bordered window without a caption already has one of them.
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
// The UI driver's scroll and drag steps act on a window's own bar, checking WS_VSCROLL first and
// WS_HSCROLL only when it is absent.
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
// The same bit as WS_MINIMIZEBOX: on a control it starts a group (radio buttons, arrow-key
// navigation), on a captioned top-level window it is the minimize box.
inline constexpr DWORD WS_GROUP = 0x00020000;
// The same bit as WS_MAXIMIZEBOX; on a control it makes the control a stop for Tab and Shift+Tab,
// which the UI driver's tab step walks.
inline constexpr DWORD WS_TABSTOP = 0x00010000;
// Shares bits with WS_GROUP and WS_TABSTOP, so the meaning depends on whether the window is a
// control or a top-level frame.
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
// Works out to 0x00CF0000: caption 0x00C00000, system menu 0x00080000, thick frame 0x00040000, and
// the two boxes 0x00030000.
inline constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// Works out to 0x80880000: popup, thin border and system menu, with no caption bits beyond
// WS_BORDER.
inline constexpr DWORD WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;
inline constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr DWORD WS_EX_NOPARENTNOTIFY = 0x00000004;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;
inline constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr DWORD WS_EX_CONTEXTHELP = 0x00000400;
// Marks a window whose children take part in the parent dialog's Tab order, as a nested panel
// dialog needs.
inline constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;
inline constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
// Only windows of a class with this style get WM_LBUTTONDBLCLK; others see a second button-down
// instead.
inline constexpr UINT CS_DBLCLKS = 0x0008;
// A class registered with this style can be found by name whatever module handle a caller passes.
inline constexpr UINT CS_GLOBALCLASS = 0x4000;

// INT_MIN, -2147483648: a sentinel for X and nWidth that asks CreateWindowExW for a default
// placement or size.
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);
// HWND_DESKTOP and HWND_TOP are both null; which one a null means depends on the argument it is
// passed as.
inline HWND const HWND_DESKTOP = nullptr;
inline HWND const HWND_TOP = nullptr;
// HWND_BOTTOM, HWND_TOPMOST and HWND_NOTOPMOST are sentinels for SetWindowPos's hWndInsertAfter
// and are compared by value, not looked up as windows.
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);
inline HWND const HWND_MESSAGE = reinterpret_cast<HWND>(-3);
// As a target of PostMessageW or SendMessageW it stands for every top-level window rather than
// one.
inline HWND const HWND_BROADCAST = reinterpret_cast<HWND>(0xffff);

// Window data indexes.
inline constexpr int GWLP_WNDPROC = -4;
// Negative indexes name the built-in slots of every window; non-negative ones are byte offsets
// into the cbWndExtra area.
inline constexpr int GWLP_HINSTANCE = -6;
// For a top-level window this slot holds its owner rather than a parent.
inline constexpr int GWLP_HWNDPARENT = -8;
// A child's control id, the one GetDlgItem and GetDlgCtrlID use.
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
// A pointer-sized slot owned by the program, often set on WM_NCCREATE or WM_INITDIALOG to reach
// per-window state.
inline constexpr int GWLP_USERDATA = -21;
// Setting this slot subclasses a window: SetWindowLongPtrW returns the previous procedure, which
// the new one calls through CallWindowProcW for messages it leaves alone.
inline constexpr int GWL_WNDPROC = GWLP_WNDPROC;
// The only class index GetClassLongPtrW and SetClassLongPtrW accept here.
inline constexpr int GCL_STYLE = -26;
inline constexpr int GWL_ID = GWLP_ID;
inline constexpr int GWL_USERDATA = GWLP_USERDATA;
// A dialog's own data. On this 64-bit host the 32-bit names stand for the same slots.
inline constexpr int DWLP_MSGRESULT = 0;
// The dialog slots follow each other by pointer size: on this host DWLP_MSGRESULT is 0,
// DWLP_DLGPROC 0 + 8 = 8, and DWLP_USER 8 + 8 = 16, ending at byte 24.
inline constexpr int DWLP_DLGPROC = DWLP_MSGRESULT + static_cast<int>(sizeof(LRESULT));
// A dialog procedure returns only handled or not; a message that needs a value has it stored at
// DWLP_MSGRESULT with SetWindowLongPtrW before returning TRUE.
inline constexpr int DWLP_USER = DWLP_DLGPROC + static_cast<int>(sizeof(DLGPROC));
inline constexpr int DWL_MSGRESULT = DWLP_MSGRESULT;
inline constexpr int DWL_DLGPROC = DWLP_DLGPROC;
inline constexpr int DWL_USER = DWLP_USER;
// The cbWndExtra a dialog class reserves; the three slots above end at byte 24, inside these 30
// bytes.
inline constexpr int DLGWINDOWEXTRA = 30;

// Messages.
inline constexpr UINT WM_NULL = 0x0000;
// Arrives after WM_NCCREATE; returning -1 from it makes CreateWindowExW fail and return null.
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
// wParam FALSE stops a window from repainting while it is filled, TRUE starts it again; the caller
// then invalidates it to show the changes.
inline constexpr UINT WM_SETREDRAW = 0x000B;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
// GetMessageW returns 0 when it takes this message, which is posted by PostQuitMessage and not
// dispatched to any window.
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
// Listed out of numeric order; the value, not its place in this list, is what messages are matched
// on.
inline constexpr UINT WM_NCPAINT = 0x0085;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;
inline constexpr UINT WM_MOUSEACTIVATE = 0x0021;
// Sent to the owner of an owner-drawn control with a DRAWITEMSTRUCT in lParam, and WM_MEASUREITEM
// before it with a MEASUREITEMSTRUCT.
inline constexpr UINT WM_DRAWITEM = 0x002B;
inline constexpr UINT WM_MEASUREITEM = 0x002C;
inline constexpr UINT WM_DELETEITEM = 0x002D;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
inline constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
// lParam points to an NMHDR (or a larger struct starting with one); wParam repeats the control id.
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_HELP = 0x0053;
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
inline constexpr UINT WM_STYLECHANGED = 0x007D;
inline constexpr UINT WM_GETICON = 0x007F;
inline constexpr UINT WM_SETICON = 0x0080;
// The first message a window gets, before WM_CREATE; returning FALSE makes creation fail.
inline constexpr UINT WM_NCCREATE = 0x0081;
// The last message a window gets, after WM_DESTROY and after its children are gone; per-window
// state is freed here.
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_NCCALCSIZE = 0x0083;
// A dialog asks the focused control which keys it wants before handling Tab, arrows or Enter
// itself; the control answers with DLGC_ bits.
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
// Sent before the dialog is shown; lParam is the dwInitParam of the call that made the dialog, and
// returning TRUE lets the dialog set the focus.
inline constexpr UINT WM_INITDIALOG = 0x0110;
// wParam carries the control id in its low word and the notification code (BN_, EN_, LBN_, CBN_)
// in its high word; lParam is the control's handle.
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
// The WM_CTLCOLOR messages let a parent return a brush (and set colours on the DC in wParam) for
// the control in lParam before it paints.
inline constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
inline constexpr UINT WM_CTLCOLOREDIT = 0x0133;
inline constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
inline constexpr UINT WM_CTLCOLORBTN = 0x0135;
inline constexpr UINT WM_CTLCOLORDLG = 0x0136;
inline constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_PARENTNOTIFY = 0x0210;
// Comes only after TrackMouseEvent with TME_HOVER and once the mouse has rested; the UI driver's
// hover step waits for it.
inline constexpr UINT WM_MOUSEHOVER = 0x02A1;
inline constexpr UINT WM_MOUSELEAVE = 0x02A3;
// Values from WM_USER up are private to a window class; dialogs use the first two themselves
// (DM_GETDEFID, DM_SETDEFID).
inline constexpr UINT WM_USER = 0x0400;
// Values from WM_APP up are private to the program, so they do not collide with any class's
// WM_USER range.
inline constexpr UINT WM_APP = 0x8000;

// A dialog procedure that numbers its own messages from WM_USER shares WM_USER + 0 and + 1 with
// these two and should start higher.
inline constexpr UINT DM_GETDEFID = WM_USER + 0;
inline constexpr UINT DM_SETDEFID = WM_USER + 1;
// Set in the high word of DM_GETDEFID's result when the dialog has a default button; the low word
// is that button's id.
inline constexpr UINT DC_HASDEFID = 0x534B;

// WM_SETICON and WM_GETICON: which of a window's two icons.
inline constexpr WPARAM ICON_SMALL = 0;
// Which of a window's two icons WM_SETICON sets and WM_GETICON returns.
inline constexpr WPARAM ICON_BIG = 1;

// WM_MOUSEWHEEL: the wheel's turn in the high word of wParam (a multiple of WHEEL_DELTA per
// notch, negative towards the user), the keys and buttons held (MK_*) in the low word.
inline constexpr int WHEEL_DELTA = 120;
// Example: a wParam of 0xFF880008 gives HIWORD 0xFF88, which as short is -120, one notch towards
// the user, while GET_KEYSTATE_WPARAM gives 0x0008, MK_CONTROL.
constexpr short GET_WHEEL_DELTA_WPARAM(WPARAM w) { return static_cast<short>(HIWORD(w)); }
constexpr WORD GET_KEYSTATE_WPARAM(WPARAM w) { return LOWORD(w); }
// Packs the low word then the high word, the reverse of the argument order some expect:
// MAKEWPARAM(MK_SHIFT, 240) is Shift held and two notches away from the user.
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return static_cast<WPARAM>(MAKELONG(lo, hi)); }

inline constexpr UINT WMSZ_LEFT = 1;
inline constexpr UINT SIZE_RESTORED = 0;
inline constexpr UINT WA_INACTIVE = 0;
inline constexpr UINT WA_ACTIVE = 1;

// Bits a control returns from WM_GETDLGCODE, combined with |; a control that sets DLGC_WANTTAB
// keeps Tab from moving the focus.
inline constexpr UINT DLGC_WANTARROWS = 0x0001;
inline constexpr UINT DLGC_WANTTAB = 0x0002;
inline constexpr UINT DLGC_WANTALLKEYS = 0x0004;
// The same bit as DLGC_WANTALLKEYS: a control returning it takes every key, Enter and Escape
// included.
inline constexpr UINT DLGC_WANTMESSAGE = 0x0004;
inline constexpr UINT DLGC_HASSETSEL = 0x0008;
inline constexpr UINT DLGC_DEFPUSHBUTTON = 0x0010;
inline constexpr UINT DLGC_UNDEFPUSHBUTTON = 0x0020;
inline constexpr UINT DLGC_RADIOBUTTON = 0x0040;
inline constexpr UINT DLGC_WANTCHARS = 0x0080;
inline constexpr UINT DLGC_STATIC = 0x0100;
inline constexpr UINT DLGC_BUTTON = 0x2000;

// Virtual keys that dialogs act on.
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
// GetKeyState(VK_SHIFT) or (VK_CONTROL) says whether that key is down while a message is handled,
// as with Shift+Tab.
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;

// Message queue.
inline constexpr UINT PM_NOREMOVE = 0x0000;
// PM_NOREMOVE is 0, so PeekMessageW leaves the message queued unless PM_REMOVE is passed.
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT PM_NOYIELD = 0x0002;
// SMTO_ flags are bits combined with |; SMTO_NORMAL (0) adds none.
inline constexpr UINT SMTO_NORMAL = 0x0000;
inline constexpr UINT SMTO_BLOCK = 0x0001;
inline constexpr UINT SMTO_ABORTIFHUNG = 0x0002;
inline constexpr UINT SMTO_NOTIMEOUTIFNOTHUNG = 0x0008;
inline constexpr UINT SMTO_ERRORONEXIT = 0x0020;
// The bounds of a timer's period in milliseconds: 10 ms and 0x7FFFFFFF ms, about 24.8 days.
inline constexpr UINT USER_TIMER_MINIMUM = 0x0000000A;
inline constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;
inline constexpr DWORD QS_KEY = 0x0001;
inline constexpr DWORD QS_MOUSEMOVE = 0x0002;
inline constexpr DWORD QS_MOUSEBUTTON = 0x0004;
inline constexpr DWORD QS_POSTMESSAGE = 0x0008;
inline constexpr DWORD QS_TIMER = 0x0010;
inline constexpr DWORD QS_PAINT = 0x0020;
inline constexpr DWORD QS_SENDMESSAGE = 0x0040;
inline constexpr DWORD QS_HOTKEY = 0x0080;
inline constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;
// Covers all of QS_KEY through QS_ALLPOSTMESSAGE above (0x01 to 0x100), so a wait with this mask
// ends on any kind of message, sent, posted or timer.
inline constexpr DWORD QS_ALLINPUT = 0x04FF;

// Hooks.
inline constexpr int WH_CBT = 5;
// The nCode a WH_CBT hook procedure receives; its wParam and lParam mean different things for each
// code.
inline constexpr int HCBT_MOVESIZE = 0;
inline constexpr int HCBT_MINMAX = 1;
inline constexpr int HCBT_ACTIVATE = 5;
// With this code wParam is the new window and lParam a CBT_CREATEWNDW; a hook can rename a message
// box's buttons at this point, as the UI driver notes.
inline constexpr int HCBT_CREATEWND = 3;
inline constexpr int HCBT_DESTROYWND = 4;
inline constexpr int HCBT_SETFOCUS = 9;

// Showing and placing.
inline constexpr int SW_HIDE = 0;
// SW_NORMAL is the same value; ShowWindow's nCmdShow takes one of these numbers, not a
// combination.
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_NORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;
inline constexpr int SW_SHOWDEFAULT = 10;
// SWP_ flags are combined with |; each one tells SetWindowPos to skip one change, leaving the
// matching arguments unread.
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
// GetWindow's uCmd values are single choices, not bits.
inline constexpr UINT GW_HWNDFIRST = 0;
inline constexpr UINT GW_HWNDLAST = 1;
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
inline constexpr UINT GW_OWNER = 4;
inline constexpr UINT GW_CHILD = 5;
// GA_PARENT stops at the first parent, GA_ROOT climbs parents to the top-level window,
// GA_ROOTOWNER also follows owners.
inline constexpr UINT GA_PARENT = 1;
inline constexpr UINT GA_ROOT = 2;
inline constexpr UINT GA_ROOTOWNER = 3;

// Indexes of GetSystemMetrics, not sizes themselves.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYHSCROLL = 3;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXFRAME = 32;
inline constexpr int SM_CYFRAME = 33;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;
inline constexpr int SM_CXVIRTUALSCREEN = 78;
inline constexpr int SM_CYVIRTUALSCREEN = 79;
inline constexpr int SM_CMONITORS = 80;

// Dialogs.
inline constexpr DWORD DS_ABSALIGN = 0x01;
// Dialog template style bits; several share values with unrelated style groups, so they are read
// only from a dialog's style.
inline constexpr DWORD DS_SYSMODAL = 0x02;
inline constexpr DWORD DS_LOCALEDIT = 0x20;
inline constexpr DWORD DS_SETFONT = 0x40;
inline constexpr DWORD DS_MODALFRAME = 0x80;
inline constexpr DWORD DS_NOIDLEMSG = 0x100;
inline constexpr DWORD DS_SETFOREGROUND = 0x200;
// DS_3DLOOK, DS_FIXEDSYS and DS_NOFAILCREATE are listed out of numeric order; each is one bit of
// its own.
inline constexpr DWORD DS_3DLOOK = 0x0004;
inline constexpr DWORD DS_FIXEDSYS = 0x0008;
inline constexpr DWORD DS_NOFAILCREATE = 0x0010;
// A dialog with this style is made to sit inside another window as a child, such as a page of a
// property sheet.
inline constexpr DWORD DS_CONTROL = 0x0400;
inline constexpr DWORD DS_CENTER = 0x0800;
inline constexpr DWORD DS_CENTERMOUSE = 0x1000;
inline constexpr DWORD DS_CONTEXTHELP = 0x2000;
// Two bits, 0x40 | 0x08 = 0x48: a font is given and the fixed system font is asked for; testing it
// needs (style & DS_SHELLFONT) == DS_SHELLFONT.
inline constexpr DWORD DS_SHELLFONT = DS_SETFONT | DS_FIXEDSYS;

// The results of MessageBoxW and the ids of the standard buttons; the UI driver's answer step
// names them or takes the number.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDCLOSE = 8;
inline constexpr int IDHELP = 9;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;
// Many controls may carry it, so it does not name one control; stored in a DLGITEMTEMPLATE's WORD
// id it becomes 65535.
inline constexpr int IDC_STATIC = -1;

// Message boxes.
inline constexpr UINT MB_OK = 0x00000000;
// The button sets fill the low four bits as one value, not as flags: MB_YESNOCANCEL is 3, not
// MB_OKCANCEL | MB_ABORTRETRYIGNORE by intent.
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005;
inline constexpr UINT MB_CANCELTRYCONTINUE = 0x00000006;
// Compare (uType & MB_TYPEMASK) with one set; testing a single set's bits would also match others,
// as 3 & 1 is 1.
inline constexpr UINT MB_TYPEMASK = 0x0000000F;
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONERROR = MB_ICONHAND;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
// 0x30 holds both 0x10 and 0x20, so (uType & MB_ICONHAND) is true for an exclamation too; compare
// the icon field as a whole.
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
inline constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr UINT MB_DEFBUTTON1 = 0x00000000;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200;
// (uType & MB_DEFMASK) >> 8 gives the default button's place from 0: MB_DEFBUTTON2 (0x100) is 1,
// the second button.
inline constexpr UINT MB_DEFMASK = 0x00000F00;
inline constexpr UINT MB_APPLMODAL = 0x00000000;
inline constexpr UINT MB_SYSTEMMODAL = 0x00001000;
inline constexpr UINT MB_TASKMODAL = 0x00002000;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000;
inline constexpr UINT MB_TOPMOST = 0x00040000;

// Buttons.
inline constexpr DWORD BS_PUSHBUTTON = 0x0;
// Button types occupy the low four bits as one value; BS_AUTORADIOBUTTON (0x9) & BS_DEFPUSHBUTTON
// (0x1) is 1, so a type is found only with (style & BS_TYPEMASK) == type.
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
inline constexpr DWORD BS_CHECKBOX = 0x2;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x3;
inline constexpr DWORD BS_RADIOBUTTON = 0x4;
inline constexpr DWORD BS_3STATE = 0x5;
inline constexpr DWORD BS_AUTO3STATE = 0x6;
inline constexpr DWORD BS_GROUPBOX = 0x7;
inline constexpr DWORD BS_USERBUTTON = 0x8;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
inline constexpr DWORD BS_OWNERDRAW = 0xB;
// BS_ICON, BS_BITMAP and BS_NOTIFY lie outside this mask and can be added to any type.
inline constexpr DWORD BS_TYPEMASK = 0xF;
inline constexpr DWORD BS_ICON = 0x40;
inline constexpr DWORD BS_BITMAP = 0x80;
// Without it a button sends BN_CLICKED only; BN_SETFOCUS, BN_KILLFOCUS and BN_DBLCLK need this
// style.
inline constexpr DWORD BS_NOTIFY = 0x4000;
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_GETSTATE = 0x00F2;
inline constexpr UINT BM_SETSTATE = 0x00F3;
inline constexpr UINT BM_SETSTYLE = 0x00F4;
// Makes the button act as if clicked, so its parent gets the same BN_CLICKED a mouse click would
// send.
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr UINT BM_GETIMAGE = 0x00F6;
inline constexpr UINT BM_SETIMAGE = 0x00F7;
// BST_ check states are values, but BST_PUSHED and BST_FOCUS are bits that BM_GETSTATE adds on top
// of the check state.
inline constexpr UINT BST_UNCHECKED = 0;
inline constexpr UINT BST_CHECKED = 1;
inline constexpr UINT BST_INDETERMINATE = 2;
inline constexpr UINT BST_PUSHED = 4;
inline constexpr UINT BST_FOCUS = 8;
// Button notifications share numbers with other classes (BN_CLICKED and STN_CLICKED are both 0);
// the control's class decides which it is.
inline constexpr UINT BN_CLICKED = 0;
inline constexpr UINT BN_DBLCLK = 5;
inline constexpr UINT BN_SETFOCUS = 6;
inline constexpr UINT BN_KILLFOCUS = 7;

// Edits.
inline constexpr DWORD ES_LEFT = 0x0000;
// ES_LEFT is 0, so alignment is read as (style & 3) rather than by testing ES_LEFT.
inline constexpr DWORD ES_CENTER = 0x0001;
inline constexpr DWORD ES_RIGHT = 0x0002;
inline constexpr DWORD ES_MULTILINE = 0x0004;
inline constexpr DWORD ES_UPPERCASE = 0x0008;
inline constexpr DWORD ES_LOWERCASE = 0x0010;
// The UI driver masks text typed into an edit of this style in its record.
inline constexpr DWORD ES_PASSWORD = 0x0020;
inline constexpr DWORD ES_AUTOVSCROLL = 0x0040;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD ES_NOHIDESEL = 0x0100;
inline constexpr DWORD ES_READONLY = 0x0800;
inline constexpr DWORD ES_WANTRETURN = 0x1000;
// The edit refuses characters other than digits as typed; text set through WM_SETTEXT is not
// filtered this way.
inline constexpr DWORD ES_NUMBER = 0x2000;
inline constexpr UINT EM_GETSEL = 0x00B0;
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_GETMODIFY = 0x00B8;
inline constexpr UINT EM_SETMODIFY = 0x00B9;
inline constexpr UINT EM_GETLINECOUNT = 0x00BA;
inline constexpr UINT EM_REPLACESEL = 0x00C2;
inline constexpr UINT EM_LIMITTEXT = 0x00C5;
// Two names for one message; the limit counts characters.
inline constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;
inline constexpr UINT EM_SETPASSWORDCHAR = 0x00CC;
inline constexpr UINT EM_SETREADONLY = 0x00CF;
inline constexpr UINT EM_GETPASSWORDCHAR = 0x00D2;
inline constexpr UINT EM_GETLIMITTEXT = 0x00D5;
// Edit notifications are multiples of 0x100, apart from the button, list and combo codes that
// start at 0 or 1.
inline constexpr UINT EN_SETFOCUS = 0x0100;
inline constexpr UINT EN_KILLFOCUS = 0x0200;
inline constexpr UINT EN_CHANGE = 0x0300;
inline constexpr UINT EN_UPDATE = 0x0400;
inline constexpr UINT EN_ERRSPACE = 0x0500;
inline constexpr UINT EN_MAXTEXT = 0x0501;

// Statics.
inline constexpr DWORD SS_LEFT = 0x00;
inline constexpr DWORD SS_CENTER = 0x01;
inline constexpr DWORD SS_RIGHT = 0x02;
inline constexpr DWORD SS_ICON = 0x03;
inline constexpr DWORD SS_BLACKRECT = 0x04;
// Lies inside SS_TYPEMASK (0x1F): it is a type value, not a flag.
inline constexpr DWORD SS_ETCHEDHORZ = 0x10;
inline constexpr DWORD SS_OWNERDRAW = 0x0D;
inline constexpr DWORD SS_BITMAP = 0x0E;
// Static types are one value in the low five bits: SS_BITMAP (0xE) & SS_ICON (0x3) is 2, so types
// are compared after masking.
inline constexpr DWORD SS_TYPEMASK = 0x1F;
// A static without it sends no STN_CLICKED; the UI driver's click then passes the mouse to the
// dialog behind a non-notifying picture.
inline constexpr DWORD SS_NOTIFY = 0x0100;
inline constexpr DWORD SS_CENTERIMAGE = 0x0200;
inline constexpr DWORD SS_REALSIZEIMAGE = 0x0800;
inline constexpr DWORD SS_REALSIZECONTROL = 0x0040;
inline constexpr UINT STM_SETICON = 0x0170;
inline constexpr UINT STM_GETICON = 0x0171;
inline constexpr UINT STM_SETIMAGE = 0x0172;
inline constexpr UINT STM_GETIMAGE = 0x0173;
// The same value as BN_CLICKED; told apart by the sending control's class.
inline constexpr UINT STN_CLICKED = 0;

// List boxes.
inline constexpr DWORD LBS_NOTIFY = 0x0001;
inline constexpr DWORD LBS_SORT = 0x0002;
inline constexpr DWORD LBS_MULTIPLESEL = 0x0008;
inline constexpr DWORD LBS_OWNERDRAWFIXED = 0x0010;
inline constexpr DWORD LBS_OWNERDRAWVARIABLE = 0x0020;
// An owner-drawn list box without this style keeps only item data, no text; the UI driver's choose
// step then takes "#n", the item's place from 0.
inline constexpr DWORD LBS_HASSTRINGS = 0x0040;
inline constexpr DWORD LBS_EXTENDEDSEL = 0x0800;
inline constexpr DWORD LBS_NOSEL = 0x4000;
inline constexpr UINT LB_ADDSTRING = 0x0180;
inline constexpr UINT LB_INSERTSTRING = 0x0181;
inline constexpr UINT LB_DELETESTRING = 0x0182;
inline constexpr UINT LB_RESETCONTENT = 0x0184;
inline constexpr UINT LB_SETSEL = 0x0185;
inline constexpr UINT LB_SETCURSEL = 0x0186;
inline constexpr UINT LB_GETSEL = 0x0187;
inline constexpr UINT LB_GETCURSEL = 0x0188;
inline constexpr UINT LB_GETTEXT = 0x0189;
inline constexpr UINT LB_GETTEXTLEN = 0x018A;
inline constexpr UINT LB_GETCOUNT = 0x018B;
inline constexpr UINT LB_GETSELCOUNT = 0x0190;
inline constexpr UINT LB_GETSELITEMS = 0x0191;
inline constexpr UINT LB_GETITEMDATA = 0x0199;
inline constexpr UINT LB_SETITEMDATA = 0x019A;
inline constexpr UINT LB_SETITEMHEIGHT = 0x01A0;
inline constexpr UINT LB_GETITEMHEIGHT = 0x01A1;
inline constexpr UINT LB_FINDSTRING = 0x018F;
inline constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;
inline constexpr int LB_OKAY = 0;
// Item indexes are 0 or more, so any negative result means failure; LB_ERRSPACE means out of
// memory.
inline constexpr int LB_ERR = -1;
inline constexpr int LB_ERRSPACE = -2;
// Sent only when the list box has LBS_NOTIFY.
inline constexpr UINT LBN_SELCHANGE = 1;
inline constexpr UINT LBN_DBLCLK = 2;
inline constexpr UINT LBN_SELCANCEL = 3;
inline constexpr UINT LBN_SETFOCUS = 4;
inline constexpr UINT LBN_KILLFOCUS = 5;

// Combo boxes.
inline constexpr DWORD CBS_SIMPLE = 0x0001;
inline constexpr DWORD CBS_DROPDOWN = 0x0002;
inline constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
inline constexpr DWORD CBS_OWNERDRAWFIXED = 0x0010;
inline constexpr DWORD CBS_AUTOHSCROLL = 0x0040;
inline constexpr DWORD CBS_SORT = 0x0100;
// As with LBS_HASSTRINGS, an owner-drawn combo box without it has no item text, and the UI
// driver's choose step picks by "#n".
inline constexpr DWORD CBS_HASSTRINGS = 0x0200;
inline constexpr UINT CB_GETEDITSEL = 0x0140;
inline constexpr UINT CB_LIMITTEXT = 0x0141;
inline constexpr UINT CB_SETEDITSEL = 0x0142;
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_DELETESTRING = 0x0144;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_INSERTSTRING = 0x014A;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_FINDSTRING = 0x014C;
inline constexpr UINT CB_SELECTSTRING = 0x014D;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_GETITEMDATA = 0x0150;
inline constexpr UINT CB_SETITEMDATA = 0x0151;
inline constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
inline constexpr int CB_OKAY = 0;
// Indexes are 0 or more; CB_ERR also means no current selection from CB_GETCURSEL.
inline constexpr int CB_ERR = -1;
inline constexpr int CB_ERRSPACE = -2;
inline constexpr UINT CBN_SELCHANGE = 1;
inline constexpr UINT CBN_DBLCLK = 2;
inline constexpr UINT CBN_SETFOCUS = 3;
inline constexpr UINT CBN_KILLFOCUS = 4;
inline constexpr UINT CBN_EDITCHANGE = 5;
inline constexpr UINT CBN_EDITUPDATE = 6;
inline constexpr UINT CBN_DROPDOWN = 7;
inline constexpr UINT CBN_CLOSEUP = 8;
inline constexpr UINT CBN_SELENDOK = 9;
inline constexpr UINT CBN_SELENDCANCEL = 10;

// Scroll bars.
inline constexpr DWORD SBS_HORZ = 0x0;
inline constexpr DWORD SBS_VERT = 0x1;
// SB_CTL is for a scroll-bar control itself; SB_HORZ and SB_VERT for a window's own bars.
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_CTL = 2;
// One code serves both orientations: the message (WM_VSCROLL or WM_HSCROLL) says which axis, so a
// handler reads the same number for up and left.
inline constexpr UINT SB_LINEUP = 0;
inline constexpr UINT SB_LINELEFT = 0;
inline constexpr UINT SB_LINEDOWN = 1;
inline constexpr UINT SB_LINERIGHT = 1;
inline constexpr UINT SB_PAGEUP = 2;
inline constexpr UINT SB_PAGEDOWN = 3;
inline constexpr UINT SB_PAGELEFT = 2;
inline constexpr UINT SB_PAGERIGHT = 3;
// Sent once when a thumb drag ends, after the SB_THUMBTRACK messages of the drag.
inline constexpr UINT SB_THUMBPOSITION = 4;
// Sent for every position while the thumb moves; the UI driver's drag step goes through each
// position between the old one and the target.
inline constexpr UINT SB_THUMBTRACK = 5;
inline constexpr UINT SB_TOP = 6;
inline constexpr UINT SB_BOTTOM = 7;
inline constexpr UINT SB_ENDSCROLL = 8;
inline constexpr UINT SBM_SETPOS = 0x00E0;
inline constexpr UINT SBM_GETPOS = 0x00E1;
inline constexpr UINT SBM_SETRANGE = 0x00E2;
inline constexpr UINT SBM_GETRANGE = 0x00E3;
inline constexpr int SB_BOTH = 3;
// A window's own scroll bars (WS_HSCROLL, WS_VSCROLL).
struct SCROLLINFO {
  // Set to sizeof(SCROLLINFO), 28, before calling GetScrollInfo or SetScrollInfo.
  UINT cbSize;
  UINT fMask;
  int nMin;
  int nMax;
  // Example: with nMin 0, nMax 99 and nPage 10, SetScrollInfo keeps nPos within 0..90, since 99 -
  // 10 + 1 is 90.
  UINT nPage;
  int nPos;
  // Read with SIF_TRACKPOS while a thumb is dragged, when nPos still holds the position from
  // before the drag.
  int nTrackPos;
};
using LPSCROLLINFO = SCROLLINFO*;
using LPCSCROLLINFO = const SCROLLINFO*;
// Seven 4-byte members with no padding: 7 × 4 = 28.
static_assert(sizeof(SCROLLINFO) == 28);
inline constexpr UINT SIF_RANGE = 0x0001;
inline constexpr UINT SIF_PAGE = 0x0002;
inline constexpr UINT SIF_POS = 0x0004;
// A flag that changes how SetScrollInfo treats a bar that cannot scroll; it lies outside SIF_ALL.
inline constexpr UINT SIF_DISABLENOSCROLL = 0x0008;
inline constexpr UINT SIF_TRACKPOS = 0x0010;
// Works out to 0x17: range 0x1, page 0x2, position 0x4 and track position 0x10, leaving out
// SIF_DISABLENOSCROLL.
inline constexpr UINT SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

// Images.
inline constexpr UINT IMAGE_BITMAP = 0;
inline constexpr UINT IMAGE_ICON = 1;
inline constexpr UINT IMAGE_CURSOR = 2;
inline constexpr UINT LR_DEFAULTCOLOR = 0x0000;
inline constexpr UINT LR_LOADFROMFILE = 0x0010;
inline constexpr UINT LR_DEFAULTSIZE = 0x0040;
// An image loaded with this flag belongs to the loader and is not to be destroyed by its user.
inline constexpr UINT LR_SHARED = 0x8000;
inline constexpr UINT LR_CREATEDIBSECTION = 0x2000;
inline constexpr UINT DI_NORMAL = 0x0003;
// The system's own icons: LoadIconW or LoadImageW with no module.
inline LPCWSTR const IDI_APPLICATION = MAKEINTRESOURCEW(32512);
// Standard icon ids share numbers with the cursor ids: IDI_APPLICATION and IDC_ARROW are both
// 32512, so LoadIconW or LoadCursorW decides which is meant.
inline LPCWSTR const IDI_HAND = MAKEINTRESOURCEW(32513);
inline LPCWSTR const IDI_ERROR = IDI_HAND;
inline LPCWSTR const IDI_QUESTION = MAKEINTRESOURCEW(32514);
inline LPCWSTR const IDI_EXCLAMATION = MAKEINTRESOURCEW(32515);
inline LPCWSTR const IDI_WARNING = IDI_EXCLAMATION;
inline LPCWSTR const IDI_ASTERISK = MAKEINTRESOURCEW(32516);
inline LPCWSTR const IDI_INFORMATION = IDI_ASTERISK;
// Looked up with a null module, as the comment above the list says; with a module the same ids
// name that module's own resources.
inline LPCWSTR const IDI_WINLOGO = MAKEINTRESOURCEW(32517);
inline LPCWSTR const IDI_SHIELD = MAKEINTRESOURCEW(32518);

// The DPI of a window (0 for a handle that names none) and of the system: $WINLAYER_DPI when a
// test sets it, else 96.
extern "C" {
// The per-window value may differ from the system's when $WINLAYER_DPI is set; code that scales
// layout reads the window's.
UINT WINAPI GetDpiForWindow(HWND hwnd);
UINT WINAPI GetDpiForSystem();
}

extern "C" {
// Classes and windows.
ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* wc);
// The WNDCLASSW form of RegisterClassExW, without a small icon.
ATOM WINAPI RegisterClassW(const WNDCLASSW* wc);
BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);
BOOL WINAPI GetClassInfoExW(HINSTANCE hInstance, LPCWSTR lpszClass, WNDCLASSEXW* lpwcx);
int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount);
// Sends WM_NCCREATE then WM_CREATE with a CREATESTRUCTW built from these arguments; a failure in
// either gives null.
HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle,
                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                            HINSTANCE hInstance, LPVOID lpParam);
// The window gets WM_DESTROY then WM_NCDESTROY, with its children destroyed before its own
// WM_NCDESTROY.
BOOL WINAPI DestroyWindow(HWND hWnd);
BOOL WINAPI IsWindow(HWND hWnd);
BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd);
LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// The way a subclass procedure passes a message to the procedure it replaced through GWLP_WNDPROC.
LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// A class's data, through one of its windows: GCL_STYLE only. Changing a class's style changes
// it for every window of the class, as on Windows.
ULONG_PTR WINAPI GetClassLongPtrW(HWND hWnd, int nIndex);
// Returns the previous value, as SetWindowLongPtrW does.
ULONG_PTR WINAPI SetClassLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
// A window's own scroll bars: SB_HORZ or SB_VERT (SB_BOTH for ShowScrollBar). SetScrollInfo
// keeps the position within nMin..nMax - nPage + 1 and gives the position it kept.
int WINAPI SetScrollInfo(HWND hwnd, int nBar, LPCSCROLLINFO lpsi, BOOL redraw);
// Fills only the fields named in lpsi->fMask, so callers set cbSize and fMask first.
BOOL WINAPI GetScrollInfo(HWND hwnd, int nBar, LPSCROLLINFO lpsi);
// Shows or hides the bar itself without changing its range or position.
BOOL WINAPI ShowScrollBar(HWND hWnd, int wBar, BOOL bShow);
LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex);
// Returns the slot's previous value; for GWLP_WNDPROC that is the procedure to chain to.
LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex);
LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong);
// Properties are found by string; the handle stored is kept as given, and RemovePropW hands it
// back.
BOOL WINAPI SetPropW(HWND hWnd, LPCWSTR lpString, HANDLE hData);
HANDLE WINAPI GetPropW(HWND hWnd, LPCWSTR lpString);
HANDLE WINAPI RemovePropW(HWND hWnd, LPCWSTR lpString);
DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
// The callback returns FALSE to stop the enumeration early.
BOOL WINAPI EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
BOOL WINAPI EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam);
BOOL WINAPI EnumThreadWindows(DWORD dwThreadId, WNDENUMPROC lpfn, LPARAM lParam);
HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName);
// For a top-level window this gives its owner when it has one.
HWND WINAPI GetParent(HWND hWnd);
HWND WINAPI SetParent(HWND hWndChild, HWND hWndNewParent);
// gaFlags takes one GA_ value.
HWND WINAPI GetAncestor(HWND hwnd, UINT gaFlags);
HWND WINAPI GetWindow(HWND hWnd, UINT uCmd);
HWND WINAPI GetDesktopWindow();
BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString);
// Copies at most nMaxCount - 1 characters plus a terminating null and returns the number copied.
int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
int WINAPI GetWindowTextLengthW(HWND hWnd);

// Geometry.
int WINAPI GetSystemMetrics(int nIndex);
// Screen coordinates, frame included; GetClientRect gives the client area from (0, 0).
BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect);
// left and top are always 0, so right and bottom are the client width and height.
BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
// Moves the window to the top of its siblings' order, as SetWindowPos with HWND_TOP does.
BOOL WINAPI BringWindowToTop(HWND hWnd);
BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint);
BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint);
// Converts in place from one window's client coordinates to another's; a null window means screen
// coordinates.
int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints);
// Grows the client rectangle in place by the frame and caption that the given styles add, giving
// the window size to pass to CreateWindowExW.
BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle);
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
BOOL WINAPI IsWindowVisible(HWND hWnd);
BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable);
BOOL WINAPI IsWindowEnabled(HWND hWnd);
// Marks an area to repaint on the next WM_PAINT; a null lpRect invalidates the whole client area.
BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
// ---- Painting ----------------------------------------------------------------------------
struct PAINTSTRUCT {
  // The DC to paint with between BeginPaint and EndPaint, not to be kept past EndPaint.
  HDC hdc;
  // Whether the background still needs erasing, when WM_ERASEBKGND did not erase it.
  BOOL fErase;
  // The part to repaint, in client coordinates; painting outside it is clipped away.
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};
// Drawn text then shows '&' as it is instead of underlining the next character.
inline constexpr DWORD SS_NOPREFIX = 0x0080;
// CtlType values of MEASUREITEMSTRUCT and DRAWITEMSTRUCT.
inline constexpr UINT ODT_LISTBOX = 2;
inline constexpr UINT ODT_BUTTON = 4;
inline constexpr UINT ODS_DISABLED = 0x0004;
inline constexpr UINT ODS_FOCUS = 0x0010;
// An itemAction value: draw the whole item.
inline constexpr UINT ODA_DRAWENTIRE = 0x0001;
// An itemState bit: the item is selected.
inline constexpr UINT ODS_SELECTED = 0x0001;
inline constexpr UINT LB_GETTOPINDEX = 0x018E;
// DT_TOP and DT_LEFT are 0, the placement used when no other is asked for.
inline constexpr UINT DT_TOP = 0x0000;
inline constexpr UINT DT_LEFT = 0x0000;
inline constexpr UINT DT_CENTER = 0x0001;
inline constexpr UINT DT_RIGHT = 0x0002;
// DT_VCENTER and DT_BOTTOM apply to text drawn with DT_SINGLELINE.
inline constexpr UINT DT_VCENTER = 0x0004;
inline constexpr UINT DT_BOTTOM = 0x0008;
inline constexpr UINT DT_WORDBREAK = 0x0010;
inline constexpr UINT DT_SINGLELINE = 0x0020;
// Measures instead of drawing: DrawTextW widens or lowers lprc to fit the text and returns the
// height.
inline constexpr UINT DT_CALCRECT = 0x0400;
inline constexpr UINT DT_NOPREFIX = 0x0800;
// Cuts text that does not fit and ends it with an ellipsis.
inline constexpr UINT DT_END_ELLIPSIS = 0x00008000;
// System colours of the classic look the layer paints.
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
// An index from the COLOR_ list gives a COLORREF.
DWORD WINAPI GetSysColor(int nIndex);
// A brush that belongs to the system: never deleted by its users.
HBRUSH WINAPI GetSysColorBrush(int nIndex);
// A DC of the client area; each GetDC needs its ReleaseDC.
HDC WINAPI GetDC(HWND hWnd);
// A DC of the whole window, frame and caption included.
HDC WINAPI GetWindowDC(HWND hWnd);
// Pairs with GetDC or GetWindowDC, not with BeginPaint.
int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
// Used only while handling WM_PAINT; it validates the update area, and without it WM_PAINT keeps
// coming.
HDC WINAPI BeginPaint(HWND hWnd, PAINTSTRUCT* lpPaint);
BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
// A negative cchText means the text runs to its terminating null.
int WINAPI DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format);
BOOL WINAPI DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth, UINT istepIfAniCur,
                       HBRUSH hbrFlickerFreeDraw, UINT diFlags);

// Sends WM_PAINT now when the window has an invalid area, rather than leaving it to the queue.
BOOL WINAPI UpdateWindow(HWND hWnd);
BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom);
BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy);
// The right and bottom edges are outside the rectangle: a point at x == right does not count.
BOOL WINAPI PtInRect(const RECT* lprc, POINT pt);

// Focus and activation.
HWND WINAPI SetFocus(HWND hWnd);
// The focused window of the calling thread.
HWND WINAPI GetFocus();
HWND WINAPI SetActiveWindow(HWND hWnd);
HWND WINAPI GetActiveWindow();
// Returns FALSE when the process may not bring a window to the front; AllowSetForegroundWindow
// grants that.
BOOL WINAPI SetForegroundWindow(HWND hWnd);
HWND WINAPI GetForegroundWindow();

// Messages.
LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// lpdwResult receives the window's reply when the call returns in time.
LRESULT WINAPI SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags,
                                   UINT uTimeout, DWORD_PTR* lpdwResult);
// Queues the message and returns without waiting for it to be handled.
BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
// Posts WM_QUIT with nExitCode as its wParam to the calling thread.
void WINAPI PostQuitMessage(int nExitCode);
// Returns 0 when it takes WM_QUIT and -1 on error, so a loop tests the result > 0 rather than
// non-zero.
BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
// Returns at once, FALSE when no message matches the filter.
BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
BOOL WINAPI TranslateMessage(const MSG* lpMsg);
LRESULT WINAPI DispatchMessageW(const MSG* lpMsg);
// Waits for a new message to arrive in the thread's queue.
BOOL WINAPI WaitMessage();
// Waits for the objects as WaitForMultipleObjects does, or for messages of the kinds in
// dwWakeMask in the calling thread's queue (WAIT_OBJECT_0 + nCount). Messages sent to the
// thread from other threads are handled while it waits, as on Windows. Messages still in the
// queue when it is called count as there: callers empty the queue before waiting.
DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll, DWORD dwMilliseconds,
                                       DWORD dwWakeMask);
// TRUE while the current message was sent from another thread, which waits for the reply.
BOOL WINAPI InSendMessage();
// A timer is named by hWnd with nIDEvent, and KillTimer takes the same pair; with a TIMERPROC it
// is called instead of WM_TIMER going to the window.
UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent);
// Every caller passing the same string gets the same message number.
UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString);
BOOL WINAPI MessageBeep(UINT uType);

// Hooks.
HHOOK WINAPI SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
// Hooks are removed through the handle SetWindowsHookExW returned.
BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk);
// A hook procedure passes the event on through this so that later hooks see it.
LRESULT WINAPI CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);

// Dialogs.
INT_PTR WINAPI DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam);
// Returns the nResult given to EndDialog; under the UI driver each step of the dialog comes from
// the script or the fixed answer.
INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate,
                                       HWND hWndParent, DLGPROC lpDialogFunc, LPARAM dwInitParam);
// Returns at once with a modeless dialog; the caller's message loop passes its messages through
// IsDialogMessageW for Tab, Enter and Escape to work.
HWND WINAPI CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam);
HWND WINAPI CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM dwInitParam);
// Does not destroy a modal dialog at once: the dialog's loop ends and DialogBoxParamW returns
// nResult.
BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult);
// The procedure of the dialog class: it calls the DLGPROC stored at DWLP_DLGPROC and handles what
// that leaves.
LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
// Returns TRUE when it took the message as dialog navigation; the loop must then not dispatch it
// again.
BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg);
// Converts dialog units to pixels in place with the dialog's font.
BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect);
LONG WINAPI GetDialogBaseUnits();
HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem);
int WINAPI GetDlgCtrlID(HWND hWnd);
LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL WINAPI SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString);
UINT WINAPI GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax);
BOOL WINAPI SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned);
// lpTranslated tells a parsed 0 apart from text that was not a number.
UINT WINAPI GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned);
BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton);
// Checks nIDCheckButton and clears the others with ids from nIDFirstButton to nIDLastButton.
BOOL WINAPI CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
// bPrevious TRUE gives the stop that Shift+Tab moves to.
HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
HWND WINAPI GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
// Returns one of the ID values, the button that ended it; under the UI driver it is answered by
// the answer step or the fixed answer.
int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

// Resources of a module.
int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
// type is one of IMAGE_BITMAP, IMAGE_ICON, IMAGE_CURSOR; fuLoad takes the LR_ flags.
HANDLE WINAPI LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad);
HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
// For icons the program owns, not those loaded with LR_SHARED.
BOOL WINAPI DestroyIcon(HICON hIcon);
}

// All bits set, the same value as (DWORD)-1.
inline constexpr DWORD ASFW_ANY = 0xFFFFFFFF;
extern "C" {
// Lets the process (or any, with ASFW_ANY) bring its window to the front; FALSE with
// ERROR_INVALID_PARAMETER for a process that does not run, ERROR_ACCESS_DENIED in session 0.
BOOL WINAPI AllowSetForegroundWindow(DWORD dwProcessId);
}

// The mouse cursor. LoadCursorW with no module gives the system's shared cursor of that id
// (NULL with ERROR_RESOURCE_NAME_NOT_FOUND for an unknown one); SetCursor returns the previous.
inline LPCWSTR const IDC_ARROW = MAKEINTRESOURCEW(32512);
// Looked up with no module, as the comment above says.
inline LPCWSTR const IDC_HAND = MAKEINTRESOURCEW(32649);
extern "C" {
// Returns the system's shared cursor when hInstance is null.
HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);
HCURSOR WINAPI SetCursor(HCURSOR hCursor);
HCURSOR WINAPI GetCursor();
}

// Keyboard and mouse state. There is one keyboard and one mouse for the process; they move
// only when the program or the UI driver moves them (there is no hardware). The cursor starts
// at the screen's top-left corner.
inline constexpr WPARAM MK_LBUTTON = 0x0001;
// MK_ bits are combined, in the low word of mouse messages' wParam.
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
// WM_MOUSEWHEEL carries these bits in its low word, as GET_KEYSTATE_WPARAM reads them.
inline constexpr WPARAM MK_CONTROL = 0x0008;

// cbSize is set to sizeof(TRACKMOUSEEVENT) before each call.
struct TRACKMOUSEEVENT {
  DWORD cbSize;
  DWORD dwFlags;
  HWND hwndTrack;
  // HOVER_DEFAULT uses the hover time from SPI_GETMOUSEHOVERTIME.
  DWORD dwHoverTime;
};
using LPTRACKMOUSEEVENT = TRACKMOUSEEVENT*;
inline constexpr DWORD TME_HOVER = 0x00000001;
inline constexpr DWORD TME_LEAVE = 0x00000002;
inline constexpr DWORD TME_NONCLIENT = 0x00000010;
// Fills the struct with the current tracking instead of changing it.
inline constexpr DWORD TME_QUERY = 0x40000000;
// Combined with TME_HOVER or TME_LEAVE, it ends that tracking.
inline constexpr DWORD TME_CANCEL = 0x80000000;
// All bits set, as ASFW_ANY is, but only meaningful in dwHoverTime.
inline constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;

// Each setting has a get and a set action, the set one being the get one plus 1.
inline constexpr UINT SPI_GETMOUSEHOVERWIDTH = 0x0062;
inline constexpr UINT SPI_SETMOUSEHOVERWIDTH = 0x0063;
inline constexpr UINT SPI_GETMOUSEHOVERHEIGHT = 0x0064;
inline constexpr UINT SPI_SETMOUSEHOVERHEIGHT = 0x0065;
inline constexpr UINT SPI_GETMOUSEHOVERTIME = 0x0066;
inline constexpr UINT SPI_SETMOUSEHOVERTIME = 0x0067;

extern "C" {
// The high bit of the SHORT is set while the key is down, so a negative result means pressed.
SHORT WINAPI GetKeyState(int nVirtKey);
// Screen coordinates; the position changes only through SetCursorPos or the UI driver.
BOOL WINAPI GetCursorPos(LPPOINT lpPoint);
// Moves the cursor: the window it comes over hears WM_MOUSEMOVE, a tracked window it leaves
// WM_MOUSELEAVE, as with a real mouse.
BOOL WINAPI SetCursorPos(int X, int Y);
// The deepest visible window of this process under the point (disabled children and group
// boxes let the point through to their parent); null over no window.
HWND WINAPI WindowFromPoint(POINT Point);
// Hover and leave tracking of the client area of a window of the calling thread (TME_NONCLIENT
// is refused: the layer's windows have no mouse-sensitive frame).
BOOL WINAPI TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack);
// The mouse hover settings only (time in milliseconds, rectangle in pixels).
BOOL WINAPI SystemParametersInfoW(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);
}
