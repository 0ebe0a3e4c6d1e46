#include "applet/ds/ds_upgrade.h"

#include "applet/common/product_settings.h"
#include "applet/ds/ds_config.h"
#include "applet/ds/ds_jobs.h"
#include "applet/ds/ds_pages.h"
#include "applet/ds/ds_strings.h"
#include "applet/ds/ds_xmodem.h"
#include "platform/win32/file.h"
#include "platform/win32/file_api.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kTrailerMagic[4] = {'O', 'B', 'I', 'N'};
constexpr DWORD kTrailerSize = 8;
// Firmware from this version on uploads in two steps.
constexpr DWORD kTwoStepVersion = 3u << 24 | 50u << 16;
constexpr DWORD kLoaderRestartPause = 10000;

// The firmware path remembered from the last upload (LastFirmware), or empty.
CString LastFirmware() {
    CString path;
    HKEY key = OpenSoftwareKey("Scoutel", FALSE);
    if (key == nullptr)
        return path;
    char buffer[260] = {};
    DWORD size = sizeof buffer - 1;
    DWORD type = 0;
    if (RegQueryValueExA(key, "LastFirmware", nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                         &size) == ERROR_SUCCESS &&
        type == REG_SZ)
        path = buffer;
    RegCloseKey(key);
    return path;
}

// The whole file, at most the largest image and one byte more (so that a larger file is
// seen to be larger); FALSE when it cannot be opened or read.
BOOL ReadWholeFile(LPCSTR path, std::vector<BYTE>* bytes) {
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    bytes->clear();
    BYTE chunk[4096];
    BOOL ok = TRUE;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &read, nullptr)) {
            ok = FALSE;
            break;
        }
        if (read == 0)
            break;
        bytes->insert(bytes->end(), chunk, chunk + read);
        if (bytes->size() > kMaxFirmwareSize)
            break;
    }
    CloseHandle(file);
    return ok;
}

// The browse page until a file is chosen that opens; its bytes, checked and split.
void ChooseFirmware(CDSExchange* exchange, FirmwareImages* images) {
    CString path = LastFirmware();
    std::vector<BYTE> bytes;
    exchange->AskUser(RUNTIME_CLASS(CDSBrowseForFirmwareDlg), &path, 0, {kAnswerOk, kAnswerCancel});
    while (!ReadWholeFile(path, &bytes)) {
        exchange->AskUser(RUNTIME_CLASS(CDSSimplePageDlg), nullptr, IDS_DS_FILE_NOT_OPENED,
                          {kAnswerYes, kAnswerCancel});
        exchange->AskUser(RUNTIME_CLASS(CDSBrowseForFirmwareDlg), &path, 0,
                          {kAnswerOk, kAnswerCancel});
    }
    CString reason;
    if (!CheckFirmwareFile(std::move(bytes), images, &reason))
        exchange->AskUser(RUNTIME_CLASS(CDSErrorDlg),
                          const_cast<LPSTR>(static_cast<LPCSTR>(reason)), IDS_DS_UPGRADE_FAILED,
                          {kAnswerClose});
}

BOOL WritePort(HANDLE port, const BYTE* bytes, DWORD length) {
    DWORD written = 0;
    return WriteFile(port, bytes, length, &written, nullptr) && written == length;
}

// One byte from the port within its read time-out; FALSE when none came.
BOOL ReadPortByte(HANDLE port, BYTE* byte) {
    DWORD read = 0;
    return ReadFile(port, byte, 1, &read, nullptr) && read == 1;
}

int Percent(int done, int total) {
    return total <= 0 ? 100 : std::min(done * 100 / total, 100);
}

// The serial loader as the XMODEM transfer reaches it: the exchange's COM port, with the
// exchange dialog for the person's cancel and the progress.
class SerialLoaderLink : public XmodemLink {
public:
    explicit SerialLoaderLink(CDSSerialExchange* exchange)
        : m_exchange(exchange), m_port(exchange->GetPortHandle()) {}

    void Write(const BYTE* bytes, DWORD length) override { WritePort(m_port, bytes, length); }
    BOOL ReadByte(BYTE* byte) override { return ReadPortByte(m_port, byte); }
    BOOL IsAborted() override { return m_exchange->IsAborted(); }
    void LoaderReady() override {
        m_exchange->ShowPage(RUNTIME_CLASS(CDSProgressPageDlg), nullptr, IDS_DS_PLEASE_WAIT);
    }
    void BlocksAccepted(int sent, int count) override {
        m_exchange->SetProgress(Percent(sent, count));
    }

private:
    CDSSerialExchange* m_exchange;
    HANDLE m_port;
};

// After either network procedure: firmware that needs initialising is initialised, as often
// as the person asks, or the run ends.
void HandleErrorMode(CDSNetworkExchange* exchange, DSStatus* status) {
    if (status->flags[kFlagErrorMode] != 'E')
        return;
    int answer = exchange->AskUser(nullptr, nullptr, IDS_DS_INIT_REQUIRED,
                                   {kAnswerYes, kAnswerNo, kAnswerCancel});
    if (answer != kAnswerYes)
        return;
    exchange->Login();
    InitializeUntilClean(exchange, status);
}

// Sends an image's whole blocks from index 0 and waits for the last reply.
void SendImage(CDSExchange* exchange, const BYTE* image, DWORD length) {
    int count = static_cast<int>(length / kFirmwareBlockSize);
    for (int index = 0; index < count; ++index)
        SendFirmwareBlock(exchange, index, count,
                          image + static_cast<std::size_t>(index) * kFirmwareBlockSize);
    exchange->WaitPending(1);
    exchange->SetProgress(100);
}

void RunOldProcedure(CDSNetworkExchange* exchange, int normalFirmware, const FirmwareImages& images,
                     BOOL* loaderReached) {
    DSStatus status;
    if (normalFirmware == 1) {
        for (BOOL first = TRUE;; first = FALSE) {
            if (!first)
                exchange->AskUser(nullptr, nullptr, IDS_DS_LOADER_ERROR,
                                  {kAnswerRetry, kAnswerCancel});
            exchange->Login();
            *loaderReached = TRUE;
            exchange->SwitchToLoader();
            exchange->QueryStatus(&status, 0, TRUE);
            if (status.flags[kFlagMode] == 'L')
                break;
        }
    }
    exchange->SetProgressText(IDS_DS_RESETTING_LOADER);
    DSRequestOptions reset;
    if (normalFirmware == 1) {
        reset.noReplyPage.pageClass = RUNTIME_CLASS(CDSErrorDlg);
        reset.noReplyPage.messageId = IDS_DS_LOST_IN_LOADER;
        reset.noReplyPage.data = const_cast<LPSTR>("");
    }
    exchange->SendCommand("Q", nullptr, &reset, TRUE);
    exchange->ShowPage(RUNTIME_CLASS(CDSProgressPageDlg), nullptr, IDS_DS_PLEASE_WAIT);
    SendImage(exchange, images.file.data(), static_cast<DWORD>(images.file.size()));
    exchange->RebootAndReselect(IDS_DS_LOST_AFTER_UPGRADE);
    exchange->QueryStatus(&status, IDS_DS_LOST_AFTER_UPGRADE, TRUE);
    if (status.flags[kFlagMode] == 'L')
        exchange->AskUser(nullptr, nullptr, IDS_DS_STILL_IN_LOADER, {kAnswerClose});
    HandleErrorMode(exchange, &status);
    exchange->AskUser(RUNTIME_CLASS(CDSSimplePageDlg), nullptr, IDS_DS_UPGRADE_DONE, {kAnswerOk});
}

void RunTwoStepProcedure(CDSNetworkExchange* exchange, const FirmwareImages& images,
                         BOOL* loaderReached) {
    const BYTE* file = images.file.data();
    exchange->ShowPage(RUNTIME_CLASS(CDSProgressPageDlg), nullptr, IDS_DS_UPLOADING_IMAGE1);
    SendImage(exchange, file, images.loaderLength);
    *loaderReached = TRUE;
    exchange->SendCommand("N", nullptr, nullptr, FALSE);
    exchange->RebootAndReselect(IDS_DS_LOST_AFTER_UPGRADE);
    // The loader takes its time to come up after the restart.
    exchange->Pause(kLoaderRestartPause);
    exchange->ShowPage(RUNTIME_CLASS(CDSProgressPageDlg), nullptr, IDS_DS_UPLOADING_IMAGE2);
    SendImage(exchange, file + images.loaderLength, images.firmwareLength);
    exchange->SendCommand("T", nullptr, nullptr, FALSE);
    DSStatus status;
    exchange->QueryStatus(&status, IDS_DS_LOST_AFTER_UPGRADE, TRUE);
    HandleErrorMode(exchange, &status);
    exchange->AskUser(RUNTIME_CLASS(CDSSimplePageDlg), nullptr, IDS_DS_UPGRADE_DONE, {kAnswerOk});
}

} // namespace

BOOL CheckFirmwareFile(std::vector<BYTE> bytes, FirmwareImages* images, CString* reason) {
    DWORD length = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kMaxFirmwareSize + 1));
    if (length == 0) {
        *reason = "The file is empty.";
        return FALSE;
    }
    if (length > kMaxFirmwareSize) {
        reason->Format("The file is larger than %u bytes.", kMaxFirmwareSize);
        return FALSE;
    }
    // The last block is filled up with zeros. The trailer is looked for at the end of the
    // padded bytes, so a file that is not whole blocks is one image: its zeros hide any
    // trailer it carried.
    length = (length + kFirmwareBlockSize - 1) / kFirmwareBlockSize * kFirmwareBlockSize;
    bytes.resize(length, 0);
    images->loaderLength = length;
    images->firmwareLength = 0;
    const BYTE* trailer = bytes.data() + length - kTrailerSize;
    if (length >= kTrailerSize && std::memcmp(trailer + 4, kTrailerMagic, 4) == 0) {
        DWORD firmware = static_cast<DWORD>(trailer[0]) | static_cast<DWORD>(trailer[1]) << 8 |
                         static_cast<DWORD>(trailer[2]) << 16 |
                         static_cast<DWORD>(trailer[3]) << 24;
        // The firmware image must be whole blocks and leave room for the loader image.
        if (firmware == 0 || firmware >= length || firmware % kFirmwareBlockSize != 0) {
            reason->Format("The file's trailer names a firmware image of %u bytes in a file of %u "
                           "bytes.",
                           firmware, length);
            return FALSE;
        }
        images->loaderLength = length - firmware;
        images->firmwareLength = firmware;
    }
    images->file = std::move(bytes);
    return TRUE;
}

void SendFirmwareBlock(CDSExchange* exchange, int index, int blockCount, const BYTE* data) {
    BYTE request[3 + kFirmwareBlockSize];
    request[0] = 'D';
    request[1] = static_cast<BYTE>(index >> 8);
    request[2] = static_cast<BYTE>(index);
    std::memcpy(request + 3, data, kFirmwareBlockSize);
    DSRequestOptions options;
    options.errorPage.messageId = IDS_DS_UPLOAD_ABORTED;
    exchange->QueueRequest(0, request, sizeof request, 0, nullptr, &options);
    exchange->SetProgress(Percent(index, blockCount));
}

void CSerialUpgradeJob::Exchange(CConfigExchange* base) {
    auto* exchange = static_cast<CDSSerialExchange*>(base);
    FirmwareImages images;
    ChooseFirmware(exchange, &images);

    // The loader calls for the first block with NAK once the device server is powered up
    // with its setup button held.
    exchange->SetProgressText(IDS_DS_POWER_UP_WITH_BUTTON);
    SerialLoaderLink link(exchange);
    switch (SendXmodemImage(link, images.file)) {
    case XmodemAnswer::Accepted:
        break;
    case XmodemAnswer::Unanswered:
        exchange->AskUser(RUNTIME_CLASS(CDSErrorDlg), const_cast<LPSTR>(""), IDS_DS_UPGRADE_FAILED,
                          {kAnswerClose});
        break;
    case XmodemAnswer::Refused:
    case XmodemAnswer::Aborted:
        exchange->CheckAbort();
        exchange->AskUser(nullptr, nullptr, IDS_DS_SERIAL_UPLOAD_FAILED, {kAnswerClose});
        break;
    }
    exchange->AskUser(RUNTIME_CLASS(CDSSimplePageDlg), nullptr, IDS_DS_SERIAL_UPGRADE_DONE,
                      {kAnswerOk});
}

void CNetworkUpgradeJob::Exchange(CConfigExchange* base) {
    auto* exchange = static_cast<CDSNetworkExchange*>(base);
    m_loaderReached = m_normalFirmware == 0;
    FirmwareImages images;
    ChooseFirmware(exchange, &images);
    CString version;
    exchange->SendCommand("V", &version, nullptr, FALSE);
    if (ParseFirmwareVersion(version, '.') < kTwoStepVersion)
        RunOldProcedure(exchange, m_normalFirmware, images, &m_loaderReached);
    else
        RunTwoStepProcedure(exchange, images, &m_loaderReached);
}
