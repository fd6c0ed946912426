// A growable string of characters in driver pool, NUL-terminated, owning its buffer.
#pragma once

#include "Diagnostics.h"
#include "PoolObject.h"

#include <cstdint>
#include <cstring>

template <class T> class StringBase
{
public:
    StringBase() = default;
    ~StringBase() { freeDriverPool(m_pText); }
    StringBase(const StringBase&) = delete;
    StringBase& operator=(const StringBase&) = delete;

    // Null for the empty string that never held a buffer.
    const T* getText() const { return m_pText; }
    uint64_t getLength() const { return m_nLength; }

    // Replaces the string by a copy of length characters of text. The text may lie in this
    // string's own buffer: the copy is made before the old buffer goes. On allocation failure
    // the string is left empty.
    StringBase& clone(const T* text, uint64_t length)
    {
        T* copy = allocate(length + 1);
        if (copy == nullptr)
        {
            reportDiagnostic("StringBase<unsigned short>::clone: Out of memory in "
                             "StringBase::clone (0x%08X bytes)!\n",
                             static_cast<unsigned>(length + 1));
            replace(nullptr, 0);
            return *this;
        }
        if (length > 0)
        {
            std::memcpy(copy, text, length * sizeof(T));
        }
        replace(copy, length);
        return *this;
    }

    // Appends length characters of text; on allocation failure the string is unchanged.
    StringBase& append(const T* text, uint64_t length)
    {
        uint64_t total = m_nLength + length;
        T* joined = allocate(total + 1);
        if (joined == nullptr)
        {
            reportDiagnostic("StringBase<unsigned short>::append: Out of memory in "
                             "StringBase::append (0x%08X bytes)!\n",
                             static_cast<unsigned>(total + 1));
            return *this;
        }
        if (m_nLength > 0)
        {
            std::memcpy(joined, m_pText, m_nLength * sizeof(T));
        }
        if (length > 0)
        {
            std::memcpy(joined + m_nLength, text, length * sizeof(T));
        }
        replace(joined, total);
        return *this;
    }

    // out := a followed by b (clone, then append). Built aside and then taken over, so out may
    // be a or b.
    static StringBase& concat(const StringBase& a, const StringBase& b, StringBase& out)
    {
        StringBase joined;
        joined.clone(a.m_pText, a.m_nLength);
        joined.append(b.m_pText, b.m_nLength);
        out.replace(joined.m_pText, joined.m_nLength);
        joined.m_pText = nullptr;
        joined.m_nLength = 0;
        return out;
    }

private:
    // A zero-filled buffer of count characters.
    static T* allocate(uint64_t count)
    {
        return static_cast<T*>(allocateDriverPool(count * sizeof(T)));
    }

    void replace(T* text, uint64_t length)
    {
        freeDriverPool(m_pText);
        m_pText = text;
        m_nLength = length;
    }

    T* m_pText = nullptr;
    uint64_t m_nLength = 0;
};
