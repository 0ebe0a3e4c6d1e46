#pragma once
// IUnknown, the root of every COM interface, and a counted pointer to an interface.
//
// An interface is a struct of pure virtual operations in slot order, with a static `kIid`.
// Interfaces have no virtual destructor (the slots are the platform's); an object is
// destroyed by its own Release.

#include "platform/com/types.h"

#include <utility>

struct IUnknown {
    static constexpr IID kIid = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

constexpr IID IID_IUnknown = IUnknown::kIid;

namespace vsp::com {

// Holds one reference on an interface (like the class libraries' counted pointers).
template <typename T> class ComPtr {
public:
    ComPtr() = default;
    // Takes a new reference on `pointer`.
    ComPtr(T* pointer) : m_pointer(pointer) {
        if (m_pointer != nullptr)
            m_pointer->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.m_pointer) {}
    ComPtr(ComPtr&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
    ~ComPtr() { Reset(); }
    ComPtr& operator=(const ComPtr& other) {
        ComPtr copy(other);
        std::swap(m_pointer, copy.m_pointer);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept {
        ComPtr moved(std::move(other));
        std::swap(m_pointer, moved.m_pointer);
        return *this;
    }

    // Adopts a reference the caller owns (an out pointer's).
    static ComPtr Adopt(T* pointer) {
        ComPtr result;
        result.m_pointer = pointer;
        return result;
    }
    // Gives the reference to the caller.
    T* Detach() { return std::exchange(m_pointer, nullptr); }
    void Reset() {
        if (T* pointer = std::exchange(m_pointer, nullptr))
            pointer->Release();
    }
    // For out parameters: releases what is held and returns the slot.
    T** Receive() {
        Reset();
        return &m_pointer;
    }

    T* Get() const { return m_pointer; }
    T* operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }

    // QueryInterface for another interface; null when the object has none.
    template <typename U> ComPtr<U> As() const {
        ComPtr<U> result;
        if (m_pointer != nullptr)
            m_pointer->QueryInterface(U::kIid, reinterpret_cast<void**>(result.Receive()));
        return result;
    }

private:
    T* m_pointer = nullptr;
};

// True when both pointers are the same COM object (their IUnknown is the same).
bool SameObject(IUnknown* a, IUnknown* b);

} // namespace vsp::com
