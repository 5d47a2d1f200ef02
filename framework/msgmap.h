// Message maps: per-class tables from a window message to the handler that answers it.
#pragma once

#include <windows.h>

class CCmdTarget;

// Calls one handler with the message's parameters; *pResult is what the window procedure
// returns (it starts as 0).
typedef void (*AFX_MSGTHUNK)(CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam, LRESULT* pResult);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nCode; // WM_COMMAND only: the notification code
    UINT nID;   // WM_COMMAND only: the command id
    AFX_MSGTHUNK pfnThunk;
};

// A class's own entries and the way to its base class's map; the chain ends at CCmdTarget.
struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Marks a message handler in a class declaration.
#define afx_msg

#define DECLARE_MESSAGE_MAP()                                                                      \
  protected:                                                                                       \
    static const AFX_MSGMAP* GetThisMessageMap();                                                  \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const {                                            \
        return GetThisMessageMap();                                                                \
    }                                                                                              \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                              \
        using ThisClass [[maybe_unused]] = theClass;                                               \
        using TheBaseClass = baseClass;                                                            \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                          \
    { 0, 0, 0, nullptr }                                                                           \
    }                                                                                              \
    ;                                                                                              \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]};  \
    return &messageMap;                                                                            \
    }

// Each entry's thunk assigns the handler to a member pointer of the handler's documented
// signature first, so a handler with the wrong signature does not compile.
#define AFX_THUNK_CALL(type, fn, call)                                                             \
    using AfxHandlerType = type;                                                                   \
    AfxHandlerType pfn = &fn;                                                                      \
    ThisClass* pThis = static_cast<ThisClass*>(pTarget);                                           \
    call

#define ON_COMMAND(id, memberFxn)                                                                  \
    {WM_COMMAND, 0, static_cast<UINT>(id), [](CCmdTarget* pTarget, WPARAM, LPARAM, LRESULT*) {     \
         AFX_THUNK_CALL(void (ThisClass::*)(), memberFxn, (pThis->*pfn)();)                        \
     }},

#define ON_MESSAGE(message, memberFxn)                                                             \
    {static_cast<UINT>(message), 0, 0,                                                             \
     [](CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {                     \
         AFX_THUNK_CALL(LRESULT (ThisClass::*)(WPARAM, LPARAM), memberFxn,                         \
                        *pResult = (pThis->*pfn)(wParam, lParam);)                                 \
     }},

#define ON_WM_PAINT()                                                                              \
    {WM_PAINT, 0, 0, [](CCmdTarget* pTarget, WPARAM, LPARAM, LRESULT*) {                           \
         AFX_THUNK_CALL(void (ThisClass::*)(), ThisClass::OnPaint, (pThis->*pfn)();)               \
     }},

#define ON_WM_QUERYDRAGICON()                                                                      \
    {WM_QUERYDRAGICON, 0, 0, [](CCmdTarget* pTarget, WPARAM, LPARAM, LRESULT* pResult) {           \
         AFX_THUNK_CALL(HCURSOR (ThisClass::*)(), ThisClass::OnQueryDragIcon,                      \
                        *pResult = reinterpret_cast<LRESULT>((pThis->*pfn)());)                    \
     }},

#define ON_WM_KEYDOWN()                                                                            \
    {WM_KEYDOWN, 0, 0, [](CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam, LRESULT*) {           \
         AFX_THUNK_CALL(void (ThisClass::*)(UINT, UINT, UINT), ThisClass::OnKeyDown,               \
                        (pThis->*pfn)(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));) \
     }},

#define ON_WM_CLOSE()                                                                              \
    {WM_CLOSE, 0, 0, [](CCmdTarget* pTarget, WPARAM, LPARAM, LRESULT*) {                           \
         AFX_THUNK_CALL(void (ThisClass::*)(), ThisClass::OnClose, (pThis->*pfn)();)               \
     }},

// The pointer's client coordinates are signed: a point left of or above the window is negative.
#define ON_WM_MOUSEMOVE()                                                                          \
    {WM_MOUSEMOVE, 0, 0, [](CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam, LRESULT*) {         \
         AFX_THUNK_CALL(void (ThisClass::*)(UINT, CPoint), ThisClass::OnMouseMove,                 \
                        (pThis->*pfn)(static_cast<UINT>(wParam),                                   \
                                      CPoint(static_cast<SHORT>(LOWORD(lParam)),                   \
                                             static_cast<SHORT>(HIWORD(lParam))));)                \
     }},

#define ON_WM_HELPINFO()                                                                           \
    {WM_HELP, 0, 0, [](CCmdTarget* pTarget, WPARAM, LPARAM lParam, LRESULT* pResult) {             \
         AFX_THUNK_CALL(BOOL (ThisClass::*)(HELPINFO*), ThisClass::OnHelpInfo,                     \
                        *pResult = (pThis->*pfn)(reinterpret_cast<HELPINFO*>(lParam));)            \
     }},

#define ON_WM_NCDESTROY()                                                                          \
    {WM_NCDESTROY, 0, 0, [](CCmdTarget* pTarget, WPARAM, LPARAM, LRESULT*) {                       \
         AFX_THUNK_CALL(void (ThisClass::*)(), ThisClass::OnNcDestroy, (pThis->*pfn)();)           \
     }},
