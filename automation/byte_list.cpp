/*
 * Converts COM byte arrays into std::vector<BYTE> lists and back. The inbound path checks the
 * shape, the element size and the kMaximumByteList cap before it copies anything. The outbound
 * path builds a zero-based VT_UI1 vector and fills it under SafeArrayAccessData.
 */
#include "automation/byte_list.h"

#include <cstring>

namespace portman {

HRESULT ByteListFromArray(SAFEARRAY* array, EmptyList empty, std::vector<BYTE>* list) {
    if (array == nullptr) {
        if (empty == EmptyList::Refused)
            return E_INVALIDARG;
        list->clear();
        return S_OK;
    }
    if (SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 1)
        return E_INVALIDARG;
    LONG lower = 0;
    LONG upper = 0;
    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array, 1, &upper)))
        return E_FAIL;
    // The length is computed in 64 bits so that extreme bounds cannot wrap: bounds 1..3 give 3,
    // and an empty array's bounds 0..-1 give 0.
    long long length = static_cast<long long>(upper) - lower + 1;
    if (length < 0)
        return E_FAIL;
    if ((length == 0 && empty == EmptyList::Refused) ||
        length > static_cast<long long>(kMaximumByteList))
        return E_INVALIDARG;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data)))
        return E_FAIL;
    const auto* bytes = static_cast<const BYTE*>(data);
    // This line is reached only after every check passes, so a failed call leaves the list
    // untouched.
    list->assign(bytes, bytes + length);
    SafeArrayUnaccessData(array);
    return S_OK;
}

HRESULT ArrayFromByteList(const std::vector<BYTE>& list, SAFEARRAY** array) {
    *array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(list.size()));
    if (*array == nullptr)
        return list.empty() ? S_OK : E_FAIL;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(*array, &data))) {
        SafeArrayDestroy(*array);
        *array = nullptr;
        return E_FAIL;
    }
    if (!list.empty())
        std::memcpy(data, list.data(), list.size());
    SafeArrayUnaccessData(*array);
    return S_OK;
}

} // namespace portman
