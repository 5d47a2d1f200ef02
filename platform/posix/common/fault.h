// The points where the test seam can make a call of the layer fail, listed once. A test arms
// one by its enumerator, so a misspelt point does not compile.
#pragma once

namespace posix {

// X(name, what fails when it is armed)
#define POSIX_FAULT_POINTS(X)                                                                      \
    X(GetDC, "GetDC gives no device context")                                                      \
    X(SelectBrush, "SelectObject of a brush")                                                      \
    X(SelectFont, "SelectObject of a font")                                                        \
    X(SelectPen, "SelectObject of a pen")                                                          \
    X(CreateSolidBrush, "CreateSolidBrush")                                                        \
    X(CreateFontIndirectA, "CreateFontIndirectA")                                                  \
    X(GetTextExtentPointA, "GetTextExtentPointA")                                                  \
    X(RegAccessDenied, "the hive's directory is not writable for the next open asking for "        \
                       "write rights, or a write through a predefined key")                        \
    X(RegWrite, "writing the hive's temporary file")                                               \
    X(RegRename, "the temporary file is written but cannot replace the hive")                      \
    X(FindResourceA, "FindResourceA")                                                              \
    X(LoadResource, "LoadResource")                                                                \
    X(PostMessageA, "PostMessageA: the queue is full")                                             \
    X(SetWindowsHookExA, "SetWindowsHookExA")

enum class FaultPoint {
#define POSIX_FAULT_ENUMERATOR(name, what) name,
    POSIX_FAULT_POINTS(POSIX_FAULT_ENUMERATOR)
#undef POSIX_FAULT_ENUMERATOR
        Count
};

// The enumerator's name, for test names and messages.
const char* fault_point_name(FaultPoint point);

} // namespace posix
