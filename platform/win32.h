// The Win32 subset the module, the host and the tests use.
//
// On Windows this is the real system header. Everywhere else it declares the same
// names, types and constants, implemented by our software platform library
// (platform/soft/), which behaves as the real GDI/USER/KERNEL subset was measured to.
// Code in module/ includes only this header and never knows which one is beneath it.
#pragma once

#if defined(_WIN32)

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#ifndef DIBINDEX
// Missing from MinGW's headers: a COLORREF naming raw index n of a DIB's colour table.
#define DIBINDEX(n) ((COLORREF)(0x10FF0000 | (DWORD)(WORD)(n)))
#endif

#else  // software platform

#include <cstddef>
#include <cstdint>

#if defined(SSWIN_BUILDING)
// Default visibility keeps these functions exported even when the library is built with hidden
// symbols, and extern "C" keeps their names unmangled so that both sides link by the plain Win32
// name.
#define SSWIN_API extern "C" __attribute__((visibility("default")))
#else
#define SSWIN_API extern "C"
#endif
#define WINAPI
#define CALLBACK

typedef uint8_t BYTE;
typedef uint16_t WORD;
// Fixed at 32 bits because unsigned long, which Windows uses here, is 64 bits wide on most 64-bit
// Unix systems and would change every structure below.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t UINT;
typedef int32_t INT;
// An int, not a bool: any nonzero value means success, so test against 0 rather than compare with
// TRUE.
typedef int BOOL;
typedef int16_t SHORT;
typedef char CHAR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef DWORD COLORREF;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;

// Handles are opaque values issued by the platform; a stale handle is recognised.
typedef void* HGDIOBJ;  // as in the system header: every GDI handle converts to it
// Each handle points to its own incomplete struct, so passing an HDC where an HBITMAP is wanted
// fails to compile. Conversion to HGDIOBJ is implicit, but C++ needs a cast to come back, as with
// the result of SelectObject.
typedef struct HBITMAP__* HBITMAP;
typedef struct HDC__* HDC;
typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;
typedef void* HANDLE;
typedef struct HICON__* HICON;
typedef struct HCURSOR__* HCURSOR;
typedef struct HBRUSH__* HBRUSH;
typedef struct HMENU__* HMENU;

#define TRUE 1
#define FALSE 0

// Blue comes first in memory, the reverse of a COLORREF, whose low byte is red. Copying one into
// the other as a whole DWORD swaps red and blue.
typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFOHEADER {
    // The size of this header, 40 bytes, filled in by the caller.
    DWORD biSize;
    LONG biWidth;
    // Positive for a bottom-up image, whose first row in memory is the lowest; negative for a
    // top-down one.
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    // Zero stands for the full table of the bit depth, 256 entries at 8 bits per pixel.
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    // Declared with one entry but used as the start of a longer table, so the caller allocates the
    // rest: 256 colours need 40 + 256 * 4 = 1064 bytes, while sizeof(BITMAPINFO) is 44.
    RGBQUAD bmiColors[1];
} BITMAPINFO;

typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    // Bytes from one row to the next, padding included. Rows of a DIB section are padded to 4
    // bytes: 5 pixels at 24 bits take 15 bytes and occupy 16.
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP;

// What GetObjectA gives for a DIB section when the buffer has room for it.
typedef struct tagDIBSECTION {
    // Stays first, so that a buffer holding a DIBSECTION can also be read as a plain BITMAP.
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];  // red, green and blue masks of a 16-bit section
    HANDLE dshSection;
    DWORD dsOffset;
} DIBSECTION;

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT;

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagWNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASSA;
typedef WORD ATOM;
// A class named by an atom instead of a string: the atom in the pointer's low word.
#define MAKEINTATOM(i) ((LPCSTR)(uintptr_t)(WORD)(i))

#define BI_RGB 0L
#define BI_BITFIELDS 3L
#define DIB_RGB_COLORS 0

// In these codes bits 16 to 23 are the truth table of the operation, with source 0xCC and
// destination 0xAA: SRCPAINT has 0xCC | 0xAA = 0xEE, SRCAND has 0xCC & 0xAA = 0x88, and NOTSRCCOPY
// has the complement 0x33.
#define SRCCOPY ((DWORD)0x00CC0020)
#define SRCPAINT ((DWORD)0x00EE0086)
#define SRCAND ((DWORD)0x008800C6)
#define NOTSRCCOPY ((DWORD)0x00330008)

// Cannot be mistaken for a colour made by RGB, which leaves the top byte zero.
#define CLR_INVALID 0xFFFFFFFF
// Each part is cut to 8 bits, so 256 becomes 0 rather than spilling into its neighbour. RGB(0x12,
// 0x34, 0x56) gives 0x12 | 0x3400 | 0x560000 = 0x00563412.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))
// The top byte marks the value as a palette index, not a colour: PALETTEINDEX(5) is 0x01000005,
// from which GetRValue would merely return the index.
#define PALETTEINDEX(i) ((COLORREF)(0x01000000 | (DWORD)(WORD)(i)))
// The high word 0x10FF is the mark and the low word the index, so DIBINDEX(5) is 0x10FF0005.
#define DIBINDEX(n) ((COLORREF)(0x10FF0000 | (DWORD)(WORD)(n)))

// The message stays in the queue, so a loop that only peeks this way meets the same one again.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

#define WM_NULL 0x0000
#define WM_DESTROY 0x0002
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
// Produced by TranslateMessage from a WM_KEYDOWN, so a loop that skips that call gets no
// characters.
#define WM_CHAR 0x0102
#define WM_USER 0x0400

// As the parent in CreateWindowExA it asks for a message-only window. The cast through intptr_t
// sign-extends -3 to the full pointer width.
#define HWND_MESSAGE ((HWND)(intptr_t)-3)
// Negative indexes name the window's built-in slots; those from 0 up address the cbWndExtra bytes.
#define GWLP_USERDATA (-21)

// Virtual-key codes.
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
// The Alt key.
#define VK_MENU 0x12
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
// Page Up; VK_NEXT is Page Down.
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_NUMPAD0 0x60
#define VK_NUMPAD1 0x61
#define VK_NUMPAD2 0x62
#define VK_NUMPAD3 0x63
#define VK_NUMPAD4 0x64
#define VK_NUMPAD5 0x65
#define VK_NUMPAD6 0x66
#define VK_NUMPAD7 0x67
#define VK_NUMPAD8 0x68
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
// 0x6C is not defined here, so the keypad operators are not an unbroken run.
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_F13 0x7C
#define VK_F14 0x7D
#define VK_F15 0x7E
#define VK_NUMLOCK 0x90
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE

// GDI
SSWIN_API HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits,
                                          HANDLE section, DWORD offset);
SSWIN_API HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel,
                                      const void* bits);
SSWIN_API HDC WINAPI CreateCompatibleDC(HDC hdc);
// Returns the object that was selected before; callers put it back before deleting the new one,
// since a bitmap still selected into a DC cannot be deleted properly.
SSWIN_API HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ object);
SSWIN_API BOOL WINAPI DeleteDC(HDC hdc);
SSWIN_API BOOL WINAPI DeleteObject(HGDIOBJ object);
SSWIN_API BOOL WINAPI BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy,
                             DWORD rop);
SSWIN_API COLORREF WINAPI GetPixel(HDC hdc, int x, int y);
SSWIN_API COLORREF WINAPI SetBkColor(HDC hdc, COLORREF colour);
SSWIN_API COLORREF WINAPI GetBkColor(HDC hdc);
SSWIN_API COLORREF WINAPI SetTextColor(HDC hdc, COLORREF colour);
SSWIN_API COLORREF WINAPI GetTextColor(HDC hdc);
// GDI may batch its drawing, so call this before touching the bits of a DIB section directly.
SSWIN_API BOOL WINAPI GdiFlush(void);
SSWIN_API int WINAPI GetObjectA(HGDIOBJ object, int size, void* out);
SSWIN_API UINT WINAPI GetDIBColorTable(HDC hdc, UINT start, UINT count, RGBQUAD* out);

// USER
SSWIN_API BOOL WINAPI PeekMessageA(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove);
SSWIN_API BOOL WINAPI TranslateMessage(const MSG* msg);
SSWIN_API LRESULT WINAPI DispatchMessageA(const MSG* msg);
// Only asks for the end: the loop goes on until it retrieves WM_QUIT, whose wParam is the exit
// code.
SSWIN_API void WINAPI PostQuitMessage(int exitCode);
SSWIN_API BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
SSWIN_API BOOL WINAPI PostThreadMessageA(DWORD thread, UINT message, WPARAM wParam, LPARAM lParam);
SSWIN_API DWORD WINAPI GetCurrentThreadId(void);
SSWIN_API ATOM WINAPI RegisterClassA(const WNDCLASSA* wc);
SSWIN_API HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style,
                                      int x, int y, int width, int height, HWND parent, HMENU menu,
                                      HINSTANCE instance, LPVOID param);
SSWIN_API BOOL WINAPI DestroyWindow(HWND hwnd);
SSWIN_API LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
SSWIN_API LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
SSWIN_API LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index);
// The top bit means the key is down now, which makes the SHORT negative. GetKeyState instead
// follows the messages the thread has retrieved, and its low bit is the toggle state.
SSWIN_API SHORT WINAPI GetAsyncKeyState(int vk);
SSWIN_API SHORT WINAPI GetKeyState(int vk);
// The buffer must hold 256 bytes, one for each virtual-key code.
SSWIN_API BOOL WINAPI GetKeyboardState(PBYTE state);
SSWIN_API BOOL WINAPI SetKeyboardState(PBYTE state);

// KERNEL
SSWIN_API DWORD WINAPI GetTickCount(void);
SSWIN_API void WINAPI OutputDebugStringA(LPCSTR text);
SSWIN_API DWORD WINAPI GetLastError(void);
SSWIN_API void WINAPI Sleep(DWORD ms);

#endif
