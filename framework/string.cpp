// CString operations that are not inline.
#include "afxwin.h"

int CString::Find(char ch, int start) const {
    if (start < 0) {
        start = 0;
    }
    size_t pos = m_str.find(ch, static_cast<size_t>(start));
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(char ch) const {
    size_t pos = m_str.rfind(ch);
    return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

CString CString::Left(int count) const {
    if (count < 0) {
        count = 0;
    }
    return CString(m_str.substr(0, static_cast<size_t>(count)).c_str());
}

CString CString::Mid(int first) const {
    if (first < 0) {
        first = 0;
    }
    if (static_cast<size_t>(first) >= m_str.size()) {
        return CString();
    }
    return CString(m_str.substr(static_cast<size_t>(first)).c_str());
}
