#pragma once
// CFile: a file over the kernel's file calls (ZwCreateFile and friends), typically a disk file
// such as "\??\C:\log.txt" or "\SystemRoot\x.dat" (they live in the machine's state folder).
// Every call works synchronously on the caller's thread at PASSIVE_LEVEL and leaves its status
// in the file's status; Read, GetLength, GetPosition and Seek report 0xFFFFFFFF on failure.
// Not thread-safe: the owner serialises its use.

#include "framework/handle.h"
#include "framework/unicode_string.h"
#include "platform/kernel/zw_file.h"
#include "framework/ruxen_namespace.h"

RUXEN_BEGIN_NAMESPACE

class CFile : public RuxenPoolAllocated {
public:
    static constexpr ULONG kFailed = 0xFFFFFFFF;
    // An offset of Read and Write that means the current position.
    static constexpr ULONG kCurrentPosition = 0xFFFFFFFF;

    // Opens at once when a name is given.
    CFile(const WCHAR* name = nullptr, ULONG access = GENERIC_READ | GENERIC_WRITE,
          ULONG share = FILE_SHARE_READ, ULONG disposition = FILE_OPEN_IF,
          ULONG attributes = FILE_ATTRIBUTE_NORMAL, ULONG options = 0);
    // A copy opens a handle of its own to the same file.
    CFile(const CFile& source);
    CFile& operator=(const CFile& source);
    virtual ~CFile();

    // Closes first; records the name.
    BOOLEAN Open(const WCHAR* name, ULONG access = GENERIC_READ | GENERIC_WRITE,
                 ULONG share = FILE_SHARE_READ, ULONG disposition = FILE_OPEN_IF,
                 ULONG attributes = FILE_ATTRIBUTE_NORMAL, ULONG options = 0);
    void Close();

    // Bytes read at `offset` (kCurrentPosition: at the position), or kFailed.
    ULONG Read(PVOID buffer, ULONG length, ULONG offset = kCurrentPosition);
    void Write(const void* buffer, ULONG length, ULONG offset = kCurrentPosition);
    ULONG GetLength();
    ULONG GetPosition();
    void SetLength(ULONG length);
    // The new position: the position + offset (origin 0), offset (origin 1), the length +
    // offset (origin 2), 0 (any other origin); kFailed when it could not be set.
    ULONG Seek(LONG offset, unsigned int origin);
    ULONG SeekToEnd() { return Seek(0, 2); }
    void SeekToBegin() { Seek(0, 1); }
    // Sends the file's device a flush and waits for it; its status becomes the file's.
    void Flush();

    CUnicodeString GetFileName() const { return m_fileName; }
    FILE_OBJECT* GetFileObject() const { return static_cast<FILE_OBJECT*>(m_handle.GetObject()); }
    NTSTATUS GetStatus() const { return m_handle.m_status; }
    BOOLEAN IsOpen() const { return m_handle.IsOpen(); }

private:
    NTSTATUS& Status() { return m_handle.m_status; }
    // LARGE_INTEGER of a Read or Write offset; NULL for the current position.
    static LARGE_INTEGER* OffsetOf(ULONG offset, LARGE_INTEGER* storage);

    CHandle m_handle; // its object is the FILE_OBJECT
    CUnicodeString m_fileName;
};

RUXEN_END_NAMESPACE
