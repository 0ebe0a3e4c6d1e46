/*
 * Keeps each SAFEARRAY in two calloc blocks. The header block puts the element VARTYPE just in
 * front of the SAFEARRAY and holds every dimension bound. A separate data block holds the
 * elements, with the rightmost index varying fastest. SafeArrayCreate takes bounds leftmost first
 * and stores them reversed. BoundOf maps a 1-based leftmost dimension number back to its stored
 * slot, and OffsetOf uses it to turn an index list into a byte offset. cLocks is a plain counter:
 * Lock and AccessData raise it, Unlock and UnaccessData lower it, and Destroy and PutElement
 * refuse while it is nonzero.
 */
#include "platform/com/safearray.h"

#include "platform/com/variant.h"

#include <cstdlib>
#include <cstring>

namespace {

// The block in front of a SAFEARRAY holds its element type, as the platform keeps it.
struct ArrayBlock {
    // Sits at a fixed offset before array, which BlockOf relies on to find it from a SAFEARRAY
    // pointer.
    VARTYPE vt;
    std::uint16_t reserved[3];
    // Must stay the last member, because the bounds past rgsabound[0] are allocated beyond the end
    // of the block.
    SAFEARRAY array;
};

ULONG ElementSize(VARTYPE vt) {
    switch (vt) {
    case VT_UI1:
    case VT_I1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
        return 4;
    case VT_R8:
        return 8;
    default:
        // Every other type, including strings, variants and interfaces, gives 0, which makes
        // SafeArrayCreate refuse it.
        return 0;
    }
}

ArrayBlock* BlockOf(SAFEARRAY* psa) {
    return reinterpret_cast<ArrayBlock*>(reinterpret_cast<unsigned char*>(psa) -
                                         offsetof(ArrayBlock, array));
}

ULONG DataBytes(const SAFEARRAY* psa) {
    ULONG bytes = psa->cbElements;
    for (USHORT i = 0; i < psa->cDims; ++i)
        bytes *= psa->rgsabound[i].cElements;
    return bytes;
}

// The bound of dimension `nDim` (1 = leftmost), or null.
const SAFEARRAYBOUND* BoundOf(SAFEARRAY* psa, UINT nDim) {
    if (psa == nullptr || nDim < 1 || nDim > psa->cDims)
        return nullptr;
    // With three dimensions, nDim 1 maps to rgsabound[2] and nDim 3 maps to rgsabound[0].
    return &psa->rgsabound[psa->cDims - nDim];
}

// The byte offset of the element at `indices` (leftmost dimension first), or -1.
long long OffsetOf(SAFEARRAY* psa, const LONG* indices) {
    long long offset = 0;
    for (UINT dimension = 1; dimension <= psa->cDims; ++dimension) {
        const SAFEARRAYBOUND* bound = BoundOf(psa, dimension);
        long long index = static_cast<long long>(indices[dimension - 1]) - bound->lLbound;
        if (index < 0 || index >= bound->cElements)
            return -1;
        // Row-major order: for bounds 2 by 3 with lower bounds 0 and 4-byte elements, indices {1,
        // 2} give (1 * 3 + 2) * 4 = 20.
        offset = offset * bound->cElements + index;
    }
    return offset * psa->cbElements;
}

} // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound) {
    ULONG elementSize = ElementSize(vt);
    if (elementSize == 0 || cDims == 0 || cDims > kSafeArrayMaximumDimensions ||
        rgsabound == nullptr)
        return nullptr;
    // The product is checked after every factor, in 64 bits, so it cannot wrap. For example, VT_R8
    // with 1024 by 4096 elements reaches 33554432 bytes, which is above kSafeArrayMaximumBytes, so
    // creation fails.
    unsigned long long bytes = elementSize;
    for (UINT i = 0; i < cDims; ++i) {
        bytes *= rgsabound[i].cElements;
        if (bytes > kSafeArrayMaximumBytes)
            return nullptr;
    }
    // sizeof(ArrayBlock) already holds one bound, so only cDims - 1 more are added.
    size_t header = sizeof(ArrayBlock) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
    auto* block = static_cast<ArrayBlock*>(std::calloc(1, header));
    if (block == nullptr)
        return nullptr;
    block->vt = vt;
    SAFEARRAY* psa = &block->array;
    psa->cDims = static_cast<USHORT>(cDims);
    psa->fFeatures = FADF_HAVEVARTYPE;
    psa->cbElements = elementSize;
    // The caller's bounds are leftmost first; the array keeps them reversed.
    for (UINT i = 0; i < cDims; ++i)
        psa->rgsabound[i] = rgsabound[cDims - 1 - i];
    // An array with zero elements still gets one byte, so its pvData is not null.
    psa->pvData = std::calloc(1, bytes == 0 ? 1 : static_cast<size_t>(bytes));
    if (psa->pvData == nullptr) {
        std::free(block);
        return nullptr;
    }
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    SAFEARRAYBOUND bound{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (psa == nullptr)
        return S_OK;
    // A locked array is refused here; otherwise the data block and the header block are both
    // freed.
    if (psa->cLocks != 0)
        return DISP_E_ARRAYISLOCKED;
    std::free(psa->pvData);
    std::free(BlockOf(psa));
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) {
    return psa == nullptr ? 0 : psa->cDims;
}

UINT SafeArrayGetElemsize(SAFEARRAY* psa) {
    return psa == nullptr ? 0 : psa->cbElements;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
    if (psa == nullptr || pvt == nullptr)
        return E_INVALIDARG;
    if ((psa->fFeatures & FADF_HAVEVARTYPE) == 0)
        return E_INVALIDARG;
    *pvt = BlockOf(psa)->vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    if (plLbound == nullptr || psa == nullptr)
        return E_INVALIDARG;
    const SAFEARRAYBOUND* bound = BoundOf(psa, nDim);
    if (bound == nullptr)
        return DISP_E_BADINDEX;
    *plLbound = bound->lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    if (plUbound == nullptr || psa == nullptr)
        return E_INVALIDARG;
    const SAFEARRAYBOUND* bound = BoundOf(psa, nDim);
    if (bound == nullptr)
        return DISP_E_BADINDEX;
    *plUbound = static_cast<LONG>(static_cast<long long>(bound->lLbound) + bound->cElements - 1);
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (psa == nullptr)
        return E_INVALIDARG;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (psa == nullptr)
        return E_INVALIDARG;
    if (psa->cLocks == 0)
        return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (psa == nullptr || ppvData == nullptr)
        return E_INVALIDARG;
    // Counts as a lock, so until SafeArrayUnaccessData the array cannot be destroyed or written
    // through SafeArrayPutElement.
    ++psa->cLocks;
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
    return SafeArrayUnlock(psa);
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (ppsaOut == nullptr)
        return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (psa == nullptr)
        return S_OK;
    VARTYPE vt = VT_EMPTY;
    if (FAILED(SafeArrayGetVartype(psa, &vt)))
        return E_INVALIDARG;
    SAFEARRAYBOUND bounds[kSafeArrayMaximumDimensions];
    // BoundOf reads the stored bounds back leftmost first, the order SafeArrayCreate expects, so
    // the copy ends up with the same layout.
    for (UINT dimension = 1; dimension <= psa->cDims; ++dimension)
        bounds[dimension - 1] = *BoundOf(psa, dimension);
    SAFEARRAY* copy = SafeArrayCreate(vt, psa->cDims, bounds);
    if (copy == nullptr)
        return E_OUTOFMEMORY;
    // For an array made by SafeArrayCreate, DataBytes fits in a ULONG because creation capped the
    // size at kSafeArrayMaximumBytes.
    std::memcpy(copy->pvData, psa->pvData, DataBytes(psa));
    *ppsaOut = copy;
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (psa == nullptr || rgIndices == nullptr || pv == nullptr)
        return E_INVALIDARG;
    // Every dimension needs an index in rgIndices, leftmost first, and any index outside its bound
    // gives DISP_E_BADINDEX.
    long long offset = OffsetOf(psa, rgIndices);
    if (offset < 0)
        return DISP_E_BADINDEX;
    // Reading is allowed while the array is locked; only writes check cLocks.
    std::memcpy(pv, static_cast<unsigned char*>(psa->pvData) + offset, psa->cbElements);
    return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
    if (psa == nullptr || rgIndices == nullptr || pv == nullptr)
        return E_INVALIDARG;
    if (psa->cLocks != 0)
        return DISP_E_ARRAYISLOCKED;
    long long offset = OffsetOf(psa, rgIndices);
    if (offset < 0)
        return DISP_E_BADINDEX;
    std::memcpy(static_cast<unsigned char*>(psa->pvData) + offset, pv, psa->cbElements);
    return S_OK;
}
